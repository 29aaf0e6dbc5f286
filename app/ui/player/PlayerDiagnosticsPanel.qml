import QtQuick
import Lumivo

// The technical-information box over the top right of the picture: one plain line per
// fact of the session and its engine. It only shows; it never takes the focus.
Rectangle {
    id: panel
    required property PlayerPageState player
    width: 340
    height: lines.implicitHeight + 20
    radius: 10
    color: Qt.rgba(0, 0, 0, 0.75)

    Column {
        id: lines
        x: 12
        y: 10
        width: parent.width - 24
        spacing: 3
        Repeater {
            model: panel.player.diagnosticLines
            LText {
                required property string modelData
                width: lines.width
                text: modelData
                textStyle: Theme.bodySmall
                color: "white"
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
        }
    }
}
