import QtQuick
import QtQuick.Controls.Basic as T
import Lumivo

// The tooltip of a badge or a button: shown while the mouse rests on its parent (or while
// `shown` says, for a parent that follows the pointer itself), above everything else in
// the window (rows of a list or tiles of a grid do not cover it, a clip does not cut it).
// The tip itself is made only while it shows, so rows of badges cost one hover handler
// each.
Item {
    id: tip
    property string text: ""
    property bool shown: hover.hovered
    anchors.fill: parent

    HoverHandler {
        id: hover
        // Not while an arrow key is held: the rows move under a resting pointer then.
        enabled: tip.text !== "" && !FocusMotion.keyHeld
    }

    Loader {
        objectName: "pointerTip"
        active: tip.shown && tip.text !== ""
        sourceComponent: T.ToolTip {
            parent: tip
            visible: true
            delay: 500
            text: tip.text
            y: -implicitHeight - 6
            padding: 8
            contentItem: LText {
                text: tip.text
                textStyle: Theme.bodySmall
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                width: Math.min(implicitWidth, 320)
            }
            background: Rectangle {
                radius: 8
                color: Theme.raised
                border.width: 1
                border.color: Theme.outline
            }
        }
    }
}
