import QtQuick
import Lumivo

// A slider that only the pointer moves: it never takes the keyboard focus, so the keys
// of the player and the focus traversal never land on it.
Item {
    id: slider
    property real from: 0
    property real to: 1
    property real value: 0
    // Emitted while the pointer drags or clicks, with the new value.
    signal moved(real value)

    implicitHeight: 24
    activeFocusOnTab: false
    readonly property real fraction: to > from ? Math.max(0, Math.min(1, (value - from) / (to - from))) : 0

    Rectangle {
        id: track
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        height: 4
        radius: 2
        color: Qt.rgba(1, 1, 1, 0.25)
        Rectangle {
            width: track.width * slider.fraction
            height: parent.height
            radius: parent.radius
            color: Theme.primary
        }
    }
    Rectangle {
        width: 14
        height: 14
        radius: 7
        color: Theme.onSurface
        anchors.verticalCenter: parent.verticalCenter
        x: track.width * slider.fraction - width / 2
    }
    MouseArea {
        anchors.fill: parent
        function valueAt(x) {
            const f = Math.max(0, Math.min(1, x / width))
            return slider.from + f * (slider.to - slider.from)
        }
        onPressed: (mouse) => slider.moved(valueAt(mouse.x))
        onPositionChanged: (mouse) => { if (pressed) slider.moved(valueAt(mouse.x)) }
    }
}
