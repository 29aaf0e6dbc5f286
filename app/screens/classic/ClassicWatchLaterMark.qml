import QtQuick
import Lumivo

// The watch-later mark in a classic tile's corner: a filled amber clock while the item
// is in the list, an outlined grey one otherwise.
LumivoFocusWrapper {
    id: mark
    property bool marked: false
    readonly property string tip: marked ? "Quitar de Ver mas tarde" : "Guardar para ver mas tarde"

    width: 32
    height: 32
    radius: 16
    focusScale: 1.15
    Accessible.name: tip

    Rectangle {
        anchors.fill: parent
        radius: mark.radius
        color: Qt.rgba(0, 0, 0, 0.6)
    }
    LIcon {
        anchors.centerIn: parent
        name: mark.marked ? "schedule_filled" : "schedule"
        size: 20
        color: mark.marked ? "#FFC107" : "#BDBDBD"
    }
    HoverHandler { id: hover }
    // Made only while the pointer is over the mark: every tile of a grid carries one.
    Loader {
        anchors.top: parent.bottom
        anchors.topMargin: 4
        anchors.right: parent.right
        active: hover.hovered
        sourceComponent: Rectangle {
            width: tipText.implicitWidth + 12
            height: tipText.implicitHeight + 6
            radius: 4
            color: "#E0303030"
            LText {
                id: tipText
                anchors.centerIn: parent
                text: mark.tip
                color: "#FFFFFF"
                font.pixelSize: 11
            }
        }
    }
}
