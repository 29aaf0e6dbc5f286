import QtQuick
import Lumivo

// A titled card of the profile page; its children stack under the title.
Rectangle {
    id: card
    property string title: ""
    default property alias content: column.data

    height: column.implicitHeight + 32
    radius: 16
    color: Qt.rgba(1, 1, 1, 0.05)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.1)

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12
        LText {
            text: card.title
            color: "#FFFFFF"
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }
}
