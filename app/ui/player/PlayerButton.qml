import QtQuick
import Lumivo

// An icon button of the player's bars with its tooltip, shown while hovered or focused.
// Without an action it is dimmed and cannot be chosen.
LButton {
    id: button
    property string tooltip: ""
    // Drawn in the accent colour (a panel it opens is shown).
    property bool accent: false
    // Bars at the bottom of the screen show their tips above the button.
    property bool tipAbove: false
    kind: "icon"
    semanticLabel: tooltip
    opacity: enabled ? 1 : 0.35

    Rectangle {
        visible: button.accent
        anchors.fill: parent
        radius: button.radius
        color: Qt.rgba(1, 0x78 / 255, 0x49 / 255, 0.25)
        border.width: 2
        border.color: Theme.primary
    }

    Rectangle {
        visible: button.tooltip !== "" && (button.hovered || button.activeFocus)
        anchors.horizontalCenter: parent.horizontalCenter
        y: button.tipAbove ? -height - 8 : parent.height + 8
        width: tipText.implicitWidth + 20
        height: tipText.implicitHeight + 10
        radius: 6
        color: Qt.rgba(0, 0, 0, 0.85)
        z: 10
        LText {
            id: tipText
            anchors.centerIn: parent
            text: button.tooltip
            textStyle: Theme.labelMedium
            lineHeight: 1
        }
    }
}
