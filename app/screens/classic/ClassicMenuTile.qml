import QtQuick
import Lumivo

// One tile of the classic menu: its picture (when the deployment names one) darkened
// over its own two-colour gradient, an icon, the title and the subtitle. `highlight`
// rings it in amber (the servers tile while no server is set).
LumivoFocusWrapper {
    id: tile
    property var tileData: ({})
    property bool hero: false
    readonly property bool highlighted: tileData.highlight === true

    radius: 16
    focusScale: 1.05

    // Rounded like the focus ring around it: square corners showed outside the ring.
    Rectangle {
        anchors.fill: parent
        radius: tile.radius
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: tile.tileData.colorA || "#37474F" }
            GradientStop { position: 1.0; color: tile.tileData.colorB || "#263238" }
        }
    }
    LumivoImage {
        anchors.fill: parent
        visible: (tile.tileData.image || "") !== ""
        url: tile.tileData.image || ""
        fit: "cover"
        placeholderIcon: ""
    }
    Rectangle {
        anchors.fill: parent
        visible: (tile.tileData.image || "") !== ""
        radius: tile.radius
        color: Qt.rgba(0, 0, 0, tile.hero ? 0.35 : 0.40)
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.radius
        color: "transparent"
        border.width: tile.highlighted ? 2 : 0
        border.color: "#FFB300"
    }

    Column {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: tile.hero ? 28 : 16
        spacing: tile.hero ? 6 : 3

        LIcon {
            name: tile.tileData.icon || ""
            size: tile.hero ? 56 : 28
            color: "#FFFFFF"
        }
        LText {
            width: parent.width
            text: tile.tileData.title || ""
            color: "#FFFFFF"
            font.pixelSize: tile.hero ? 30 : 20
            font.weight: Font.Bold
            elide: Text.ElideRight
        }
        LText {
            objectName: "tileSubtitle"
            width: parent.width
            text: tile.tileData.subtitle || ""
            color: tile.highlighted ? "#FFD54F" : Qt.rgba(1, 1, 1, 0.8)
            font.pixelSize: tile.hero ? 16 : 14
            elide: Text.ElideRight
        }
    }
}
