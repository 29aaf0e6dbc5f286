import QtQuick
import QtQuick.Controls.Basic as T
import Lumivo

// The tooltip of a badge: shown while the mouse rests on its parent, above everything
// else in the window (rows of a list do not cover it).
Item {
    id: tip
    property string text: ""
    anchors.fill: parent

    HoverHandler {
        id: hover
    }

    T.ToolTip {
        visible: hover.hovered && tip.text !== ""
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
