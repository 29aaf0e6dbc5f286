import QtQuick
import Lumivo

// The theme's buttons: "filled" (the accent), "outlined", "text" and "icon". Activated
// like every new-style element (on release of OK, Enter or Space; a click).
LumivoFocusable {
    id: button
    property string text: ""
    property string kind: "filled"
    property string iconName: ""
    // The label's colour comes from the kind unless the button asks for its own (a
    // destructive action in the error colour, say); the icon follows the label unless a
    // state of the button gives it a colour of its own.
    property color textColor: filled ? (enabled ? Theme.onPrimary : Theme.textSecondary)
                                     : (kind === "text" ? Theme.primary : Theme.onSurface)
    property color iconColor: label.color
    readonly property bool filled: kind === "filled"
    readonly property real padH: Theme.scaled(kind === "outlined" ? 18 : (kind === "icon" ? 10 : 20))
    readonly property real padV: Theme.scaled(kind === "icon" ? 10 : 12)

    focusScale: 1.0
    radius: 10
    semanticLabel: text
    // Whole pixels: a fractional width puts the next button, and this one's border, between pixels.
    implicitWidth: Math.ceil(row.implicitWidth + 2 * padH)
    implicitHeight: Math.max(row.implicitHeight + 2 * padV, 40)
    // A disabled filled button is drawn in its own colours (the raised surface, the
    // secondary text); the others are dimmed.
    opacity: enabled || filled ? 1 : 0.6

    Rectangle {
        objectName: "buttonBackground"
        anchors.fill: parent
        radius: button.radius
        color: button.filled ? (button.enabled ? Theme.primary : Theme.raised)
                             : (button.hovered ? Theme.hover : "transparent")
        border.width: button.kind === "outlined" && !button.activeFocus ? 1 : 0
        border.color: Theme.outline
    }
    Row {
        id: row
        anchors.centerIn: parent
        spacing: Theme.scaled(8)
        LIcon {
            visible: button.iconName !== ""
            name: button.iconName
            size: 20
            color: button.iconColor
            anchors.verticalCenter: parent.verticalCenter
        }
        LText {
            id: label
            visible: button.text !== ""
            text: button.text
            textStyle: Theme.labelLarge
            // One line: Qt puts a line's extra height under it, which would lift the label.
            lineHeight: 1
            color: button.textColor
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
