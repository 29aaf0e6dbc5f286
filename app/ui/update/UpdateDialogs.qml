import QtQuick
import Lumivo

// The update prompt's three dialogs over a page: the offer ("Actualizar" has the first
// focus; anything else but "Actualizar" answers no), the download's progress (nothing
// closes it but the download's end) and the result ("Aceptar"). A page puts one over
// itself and hands `prompt` to whatever checks for updates.
Item {
    id: dialogs
    // The page's state: the dialogs count as shown while it is open.
    property PageState page: null
    readonly property UpdateDialogsState prompt: promptState
    // Where the focus was before a dialog took it.
    property Item returnFocus: null

    UpdateDialogsState {
        id: promptState
        page: dialogs.page
    }

    function contains(item) {
        for (let p = item; p; p = p.parent)
            if (p === dialogs)
                return true
        return false
    }
    // Opens a dialog with the focus on `target`, remembering where the focus was.
    function show(dialog, target) {
        const focused = dialogs.Window.activeFocusItem
        if (!dialogs.returnFocus && focused && !dialogs.contains(focused))
            dialogs.returnFocus = focused
        dialog.open()
        Qt.callLater(function() { target.forceActiveFocus() })
    }
    function giveBack() {
        if (promptState.offerVisible || promptState.progressVisible || promptState.resultVisible)
            return
        if (dialogs.returnFocus && dialogs.returnFocus.visible)
            dialogs.returnFocus.forceActiveFocus()
        dialogs.returnFocus = null
    }

    LDialog {
        id: offer
        objectName: "updateOffer"
        title: promptState.offerTitle
        dialogWidth: 520
        onRejected: promptState.answerOffer(false)

        Flickable {
            id: notes
            width: parent.width
            height: Math.min(contentHeight, Math.max(120, dialogs.height * 0.5))
            contentHeight: offerText.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            LText {
                id: offerText
                width: notes.width
                text: promptState.offerContent
                textStyle: Theme.bodyMedium
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
        }
        buttons: [
            LButton {
                objectName: "updateLater"
                kind: "text"
                text: "Más tarde"
                onTapped: promptState.answerOffer(false)
            },
            LButton {
                id: updateButton
                objectName: "updateNow"
                kind: "filled"
                text: "Actualizar"
                onTapped: promptState.answerOffer(true)
            }
        ]
        // Long notes scroll with the page keys; the arrows keep moving the focus.
        Keys.onPressed: (event) => {
            const step = notes.height * 0.8
            if (event.key === Qt.Key_PageDown)
                notes.contentY = Math.min(notes.contentY + step,
                                          Math.max(0, notes.contentHeight - notes.height))
            else if (event.key === Qt.Key_PageUp)
                notes.contentY = Math.max(0, notes.contentY - step)
            else
                return
            event.accepted = true
        }
    }

    LDialog {
        id: progressDialog
        objectName: "updateProgress"
        title: promptState.progressTitle
        // The user cannot close it: Back and a tap outside do nothing.
        onRejected: {}

        Item {
            id: bar
            width: parent.width
            height: 6
            clip: true
            Rectangle {
                anchors.fill: parent
                radius: height / 2
                color: Qt.rgba(1, 1, 1, 0.2)
            }
            Rectangle {
                visible: promptState.progress > 0
                width: parent.width * promptState.progress
                height: parent.height
                radius: height / 2
                color: Theme.primary
            }
            // No value yet: a segment runs along the track.
            Rectangle {
                id: runner
                visible: promptState.progress === 0
                width: parent.width * 0.3
                height: parent.height
                radius: height / 2
                color: Theme.primary
                NumberAnimation on x {
                    running: runner.visible && progressDialog.visible
                    from: -runner.width
                    to: bar.width
                    duration: 1200
                    loops: Animation.Infinite
                }
            }
        }
        LText {
            objectName: "updateProgressText"
            text: promptState.progressText
            textStyle: Theme.bodyMedium
        }
    }

    LDialog {
        id: result
        objectName: "updateResult"
        title: promptState.resultTitle
        onRejected: promptState.closeResult()

        LText {
            width: parent.width
            text: promptState.resultMessage
            textStyle: Theme.bodyMedium
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        buttons: [
            LButton {
                id: acceptButton
                objectName: "updateAccept"
                kind: "filled"
                text: "Aceptar"
                onTapped: promptState.closeResult()
            }
        ]
    }

    Connections {
        target: promptState
        function onOfferChanged() {
            if (promptState.offerVisible) dialogs.show(offer, updateButton)
            else { offer.close(); dialogs.giveBack() }
        }
        function onProgressChanged() {
            if (promptState.progressVisible && !progressDialog.visible) {
                dialogs.show(progressDialog, progressDialog)
            } else if (!promptState.progressVisible && progressDialog.visible) {
                progressDialog.close(); dialogs.giveBack()
            }
        }
        function onResultChanged() {
            if (promptState.resultVisible) dialogs.show(result, acceptButton)
            else { result.close(); dialogs.giveBack() }
        }
    }
}
