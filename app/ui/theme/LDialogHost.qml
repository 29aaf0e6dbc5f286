import QtQuick
import Lumivo

// Shows the yes/no question a page's state object is waiting on. In a question whose
// yes destroys data the safe answer has the first focus. Once answered, the focus goes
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
        visible: host.dialog !== null
        title: host.dialog ? host.dialog.title : ""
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
                kind: "text"
                text: host.dialog ? host.dialog.noLabel : ""
                onTapped: if (host.dialog) host.dialog.answer(false)
            },
            LButton {
                id: yesButton
                kind: "filled"
                text: host.dialog ? host.dialog.yesLabel : ""
                onTapped: if (host.dialog) host.dialog.answer(true)
            }
        ]
    }
}
