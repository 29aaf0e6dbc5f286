import QtQuick
import Lumivo

// What a classic element lays over its face once it shows: the amber focus ring while
// `shown` is above 0 (its colour fading with it) and the ink ripple of a click, made at
// the first click. Elements make the layer itself (through a Loader) only from their
// first focus or click on.
Item {
    id: layer
    property real shown: 0
    property real radius: 12

    function play(at) {
        ripple.active = true
        ripple.item.play(at)
    }

    Loader {
        id: ripple
        anchors.fill: parent
        active: false
        sourceComponent: InkRipple {
            radius: layer.radius
        }
    }
    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: layer.radius
        color: "transparent"
        visible: layer.shown > 0
        border.width: 3
        // #FFAB40, fading in with the focus.
        border.color: Qt.rgba(1, 171 / 255, 64 / 255, layer.shown)
    }
}
