import QtQuick
import Lumivo

// A focusable tile or button of the classic screens: select or Enter activates on
// key-down; keypad Enter, Space, key-up and key-repeat are left alone, and there is no
// long press. A click taps with an ink ripple. Focused, it shows an amber ring and glow,
// grows to `focusScale` (a transform: the layout does not move) and scrolls to the middle
// of its scrollables. Arrows are never taken: they move the focus.
//
// Grids make hundreds of these as they fill and scroll and one has the focus, so at rest
// one is its content's clip and its mouse area: the glow and the ring are made while the
// focus shows on it (the growth, the glow and the ring follow one eased value), the
// ripple from the first click on.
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

    Loader {
        anchors.fill: parent
        active: root.focusShown > 0
        sourceComponent: ClassicFocusGlow {
            radius: root.radius
            opacity: root.focusShown
        }
    }

    RoundedClip {
        id: contentArea
        anchors.fill: parent
        radius: root.radius
    }

    // The ring and the ripple over the content, from the first focus or click on.
    Loader {
        id: overlay
        property bool clicked: false
        anchors.fill: parent
        active: clicked || root.focusShown > 0
        sourceComponent: ClassicFocusLayer {
            shown: root.focusShown
            radius: root.radius
        }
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
            overlay.clicked = true
            overlay.item.play(Qt.point(mouse.x, mouse.y))
            root.tapped()
        }
    }
}
