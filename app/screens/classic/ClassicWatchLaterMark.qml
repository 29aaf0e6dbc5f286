import QtQuick
import Lumivo

// The watch-later mark in a classic tile's corner: a filled amber clock while the item
// is in the list, an outlined grey one otherwise. The pointer toggles it (a click taps
// with the classic elements' ripple); the keys never single it out, the card's menu key
// toggles it, so it has no focus ring, glow or growth of its own. Every tile of a grid
// carries one: the ripple and the pointer's tip are made only when they show, and the
// round face needs no clip of its own (the ripple clips itself).
Item {
    id: mark
    property bool marked: false
    readonly property string tip: marked ? "Quitar de Ver mas tarde" : "Guardar para ver mas tarde"
    readonly property real radius: 16
    signal tapped()

    width: 32
    height: 32
    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.onPressAction: mark.tapped()

    // The face: a round shade under the clock.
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
    Loader {
        id: ripple
        anchors.fill: parent
        active: false
        sourceComponent: InkRipple {
            radius: mark.radius
        }
    }
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: (mouse) => {
            ripple.active = true
            ripple.item.play(Qt.point(mouse.x, mouse.y))
            mark.tapped()
        }
    }
    // The tip while the pointer rests on it, above the tiles around.
    PointerTip {
        text: mark.tip
    }
}
