import QtQuick
import Lumivo

// A focusable tile or button of the classic screens: select or Enter activates on
// key-down; keypad Enter, Space, key-up and key-repeat are left alone, and there is no
// long press. A click taps with an ink ripple. Focused, it shows an amber ring and glow,
// grows to `focusScale` (a transform: the layout does not move) and scrolls to the middle
// of its scrollables. Arrows are never taken: they move the focus.
FocusableItem {
    id: root

    property real focusScale: 1.05
    property real radius: 12
    // A long press of the mouse or of a touch emits held() instead of a tap; keys never
    // hold (classic elements act on key-down).
    property bool holdEnabled: false
    signal held()
    default property alias content: contentArea.data

    readonly property var easeOut: [0, 0, 0.58, 1, 1, 1]

    activation: FocusableItem.OnPress
    activeFocusOnTab: true
    z: activeFocus ? 1 : 0
    scale: activeFocus ? focusScale : 1
    Behavior on scale {
        NumberAnimation {
            duration: FocusMotion.factor * 200
            easing.type: Easing.Bezier
            easing.bezierCurve: root.easeOut
        }
    }

    Accessible.role: Accessible.Button
    Accessible.focusable: true
    Accessible.onPressAction: root.tapped()

    BoxShadow {
        anchors.fill: parent
        radius: root.radius
        blur: 15
        spread: 2
        color: Qt.rgba(1, 0.671, 0.251, 0.6) // #FFAB40 at 60 %
        opacity: root.activeFocus ? 1 : 0
        visible: opacity > 0
        Behavior on opacity {
            NumberAnimation {
                duration: FocusMotion.factor * 200
                easing.type: Easing.Bezier
                easing.bezierCurve: root.easeOut
            }
        }
    }

    RoundedClip {
        id: contentArea
        anchors.fill: parent
        radius: root.radius
    }

    RoundedClip {
        anchors.fill: parent
        radius: root.radius

        Rectangle {
            id: ripple
            width: 0
            height: width
            radius: width / 2
            color: "#FFFFFF"
            opacity: 0
        }
        ParallelAnimation {
            id: rippleAnimation
            NumberAnimation {
                target: ripple
                property: "width"
                from: 0
                to: 2 * Math.hypot(root.width, root.height)
                duration: 450
                easing.type: Easing.OutCubic
            }
            NumberAnimation {
                target: ripple
                property: "opacity"
                from: 0.24
                to: 0
                duration: 450
                easing.type: Easing.InQuad
            }
        }
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 3
        border.color: root.activeFocus ? "#FFAB40" : "#00FFAB40"
        Behavior on border.color {
            ColorAnimation {
                duration: FocusMotion.factor * 200
                easing.type: Easing.Bezier
                easing.bezierCurve: root.easeOut
            }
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
            const at = Qt.point(mouse.x, mouse.y)
            ripple.x = Qt.binding(() => at.x - ripple.width / 2)
            ripple.y = Qt.binding(() => at.y - ripple.height / 2)
            rippleAnimation.restart()
            root.tapped()
        }
    }
}
