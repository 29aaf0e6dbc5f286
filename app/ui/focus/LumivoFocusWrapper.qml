import QtQuick
import Lumivo

// A focusable tile or button of the classic screens: select or Enter activates on
// key-down; keypad Enter, Space, key-up and key-repeat are left alone, and there is no
// long press. A click taps with an ink ripple. Focused, it shows an amber ring and glow,
// grows to `focusScale` (a transform: the layout does not move) and scrolls to the middle
// of its scrollables. Arrows are never taken: they move the focus.
//
// Grids make hundreds of these as they fill and scroll, so each one is kept small: the
// glow, the ring and the growth follow one eased value, and the ripple is made at the
// first click.
FocusableItem {
    id: root

    property real focusScale: 1.05
    property real radius: 12
    // A long press of the mouse or of a touch emits held() instead of a tap; keys never
    // hold (classic elements act on key-down).
    property bool holdEnabled: false
    signal held()
    default property alias content: contentArea.data

    // 0 without the focus, 1 with it; eased in between, and what the glow's opacity, the
    // ring's colour and the growth follow.
    property real focusShown: activeFocus ? 1 : 0
    Behavior on focusShown {
        NumberAnimation {
            duration: FocusMotion.factor * 200
            easing.type: Easing.Bezier
            // The usual "ease-out" curve.
            easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
        }
    }

    activation: FocusableItem.OnPress
    activeFocusOnTab: true
    z: activeFocus ? 1 : 0
    scale: 1 + (focusScale - 1) * focusShown

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: root.tapped()

    BoxShadow {
        anchors.fill: parent
        radius: root.radius
        blur: 15
        spread: 2
        color: Qt.rgba(1, 0.671, 0.251, 0.6) // #FFAB40 at 60 %
        opacity: root.focusShown
        visible: opacity > 0
    }

    RoundedClip {
        id: contentArea
        anchors.fill: parent
        radius: root.radius
    }

    Loader {
        id: ripple
        anchors.fill: parent
        active: false
        sourceComponent: InkRipple {
            radius: root.radius
        }
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        visible: root.focusShown > 0
        border.width: 3
        // #FFAB40, fading in with the focus.
        border.color: Qt.rgba(1, 171 / 255, 64 / 255, root.focusShown)
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        pressAndHoldInterval: 600
        onPressAndHold: (mouse) => {
            if (root.holdEnabled)
                root.held()
            else
                mouse.accepted = false
        }
        onClicked: (mouse) => {
            ripple.active = true
            ripple.item.play(Qt.point(mouse.x, mouse.y))
            root.tapped()
        }
    }
}
