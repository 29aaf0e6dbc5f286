import QtQuick
import Lumivo

// Shows the yes/no question a page's state object is waiting on. In a question whose
// yes destroys data the safe answer has the first focus and yes is red. Once answered, the focus goes
// back to where it was (a hidden button would otherwise keep it); when that element has
// gone or cannot take it, `focusLost` lets the page choose.
Item {
    id: host
    property PendingDialog dialog: null
    // Where the focus was when the question came.
    property Item returnFocus: null
    signal focusLost()
    visible: dialog !== null

    LDialog {
        id: box
        objectName: "questionDialog"
        visible: host.dialog !== null
        title: host.dialog ? host.dialog.title : ""
        closesOnOutsideClick: host.dialog ? host.dialog.outsideClickAnswers : true
        onRejected: if (host.dialog) host.dialog.answer(false)
        onVisibleChanged: {
            if (!visible) {
                const back = host.returnFocus
                host.returnFocus = null
                if (back && back.visible && back.enabled)
                    back.forceActiveFocus()
                else
                    host.focusLost()
                return
            }
            host.returnFocus = Window.activeFocusItem
            Qt.callLater(function() {
                if (!host.dialog) return
                if (host.dialog.destructive) noButton.forceActiveFocus()
                else yesButton.forceActiveFocus()
            })
        }

        LText {
            objectName: "dialogSubject"
            width: parent.width
            visible: text !== ""
            text: host.dialog ? host.dialog.subject : ""
            textStyle: Theme.titleLarge
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        LText {
            objectName: "dialogSummary"
            width: parent.width
            visible: text !== ""
            text: host.dialog ? host.dialog.summary : ""
            textStyle: Theme.bodyMedium
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        LText {
            objectName: "dialogMessage"
            width: parent.width
            visible: text !== ""
            text: host.dialog ? host.dialog.message : ""
            textStyle: Theme.bodyMedium
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        buttons: [
            LButton {
                id: noButton
                objectName: "dialogNo"
                kind: "text"
                text: host.dialog ? host.dialog.noLabel : ""
                onTapped: if (host.dialog) host.dialog.answer(false)
            },
            LButton {
                id: yesButton
                objectName: "dialogYes"
                readonly property bool destroys: host.dialog !== null && host.dialog.destructive
                kind: destroys ? "text" : "filled"
                textColor: destroys ? Theme.error : (enabled ? Theme.onPrimary : Theme.textSecondary)
                text: host.dialog ? host.dialog.yesLabel : ""
                onTapped: if (host.dialog) host.dialog.answer(true)
            }
        ]
    }
}
