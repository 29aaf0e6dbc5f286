import QtQuick
import Lumivo

// A focusable surface of the new-style pages (cards, episode rows). Remote and keyboard:
// select, Enter, keypad Enter or Space activate on release; held 600 ms, or the
// context-menu key, they are a long press when `longPressEnabled`. Mouse: a click taps,
// press-and-hold is a long press, hovering shows a grey ring. Focused, it shows a white
// ring and a shadow, grows to `focusScale` and scrolls to the middle of its rows.
// Arrows are never taken: they move the focus.
FocusableItem {
    id: root

    property real focusScale: 1.04
    property real radius: 10
    property string semanticLabel
    readonly property bool hovered: pointer.containsMouse
    readonly property bool highlighted: activeFocus || hovered
    default property alias content: contentArea.data

    activation: FocusableItem.OnRelease
    activeFocusOnTab: true
    // Above its neighbours while grown, so its ring and shadow are not covered.
    z: activeFocus ? 1 : 0
    scale: activeFocus ? focusScale : 1
    Behavior on scale {
        NumberAnimation { duration: FocusMotion.factor * 120; easing.type: Easing.OutCubic }
    }

    Accessible.role: Accessible.Button
    Accessible.name: semanticLabel
    Accessible.focusable: true
    Accessible.onPressAction: root.tapped()

    // Under the content: a control inside it with a mouse area of its own (a row's
    // favourite star) takes its own clicks and shows its own tooltip.
    MouseArea {
        id: pointer
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.tapped()
        // Without a long press a held click is an ordinary click.
        onPressAndHold: (mouse) => {
            if (root.longPressEnabled)
                root.longPressed()
            else
                mouse.accepted = false
        }
    }

    BoxShadow {
        anchors.fill: parent
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        radius: root.radius
        blur: 18
        color: Qt.rgba(0, 0, 0, 0.4)
        opacity: root.activeFocus ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: FocusMotion.factor * 120 } }
    }

    RoundedClip {
        id: contentArea
        anchors.fill: parent
        radius: root.radius
    }

    Rectangle {
        objectName: "focusRing"
        anchors.fill: parent
        radius: root.radius
        color: "transparent"
        border.width: 3
        border.color: root.activeFocus ? "#FFFFFF" : root.hovered ? "#2A3647" : "#002A3647"
        Behavior on border.color { ColorAnimation { duration: FocusMotion.factor * 120 } }
    }
}
