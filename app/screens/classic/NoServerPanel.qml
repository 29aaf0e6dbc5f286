import QtQuick
import Lumivo

// The content home's panel while no server is set: where to add one. No control.
Rectangle {
    id: panel
    property string text: ""
    property real textScale: 1

    height: column.implicitHeight + 48
    radius: 18
    color: Qt.rgba(0x16 / 255, 0x1B / 255, 0x2B / 255, 0.95)
    border.color: Qt.rgba(1, 1, 1, 0.10)
    border.width: 1

    Column {
        id: column
        x: 24
        y: 24
        width: panel.width - 48
        spacing: 14
        LIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "info"
            size: 40
            color: "#FFB300"
        }
        LText {
            objectName: "noServerText"
            width: parent.width
            text: panel.text
            color: "#FFFFFF"
            font.pixelSize: Math.round(16 * panel.textScale)
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }
}
