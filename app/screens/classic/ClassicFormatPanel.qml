import QtQuick
import Lumivo

// One delivery choice of a classic movie: its name, what it is good for and the button
// that plays with it; ringed in amber while it is the selected format.
Rectangle {
    id: panel
    property string title: ""
    property string subtitle: ""
    property bool highlighted: false
    property real textScale: 1
    property bool busy: false
    readonly property alias button: play
    signal play()

    implicitHeight: column.implicitHeight + 32
    radius: 14
    color: highlighted ? Qt.rgba(1, 0.757, 0.027, 0.12) : Qt.rgba(1, 1, 1, 0.06)
    border.width: highlighted ? 2 : 1
    border.color: highlighted ? "#FFC107" : Qt.rgba(1, 1, 1, 0.18)

    Column {
        id: column
        x: 16
        y: 16
        width: panel.width - 32
        spacing: 6
        LText {
            width: parent.width
            text: panel.title
            color: "#FFFFFF"
            font.pixelSize: 17 * panel.textScale
            font.weight: Font.Bold
        }
        LText {
            width: parent.width
            text: panel.subtitle
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 13 * panel.textScale
        }
        Item { width: 1; height: 4 }
        ClassicActionButton {
            id: play
            objectName: panel.objectName + "Play"
            text: "Ver pelicula"
            loading: panel.busy
            onTapped: panel.play()
        }
    }
}
