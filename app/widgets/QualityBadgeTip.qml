import QtQuick
import QtQuick.Controls.Basic as T
import Lumivo

// The tooltip of a badge: shown while the mouse rests on its parent, above everything
// else in the window (rows of a list do not cover it). The tip itself is made only while
// the mouse is there, so rows of badges cost one hover handler each.
Item {
    id: tip
    property string text: ""
    anchors.fill: parent

    HoverHandler {
        id: hover
        enabled: tip.text !== ""
    }

    Loader {
        objectName: "badgeTip"
        active: hover.hovered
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
