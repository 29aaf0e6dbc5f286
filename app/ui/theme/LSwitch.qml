import QtQuick
import Lumivo

// The theme's on/off switch: a rounded track with a knob, in the accent while on.
// Activated like every new-style element (on release of OK, Enter or Space; a click).
// It shows `checked` and asks for the other value with toggled(); whoever owns the
// value decides, so a change that fails leaves the switch as it was.
LumivoFocusable {
    id: control
    property bool checked: false
    signal toggled(bool on)

    focusScale: 1.0
    radius: height / 2
    implicitWidth: 52
    implicitHeight: 32
    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    onTapped: control.toggled(!control.checked)

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: control.checked ? Theme.primary : (control.hovered ? Theme.hover : Theme.raised)
        border.width: control.checked ? 0 : 1
        border.color: Theme.outline
        Behavior on color { ColorAnimation { duration: FocusMotion.factor * 120 } }
    }
    Rectangle {
        objectName: "switchKnob"
        width: control.height - 10
        height: width
        radius: width / 2
        anchors.verticalCenter: parent.verticalCenter
        x: control.checked ? control.width - width - 5 : 5
        color: control.checked ? Theme.onPrimary : Theme.textSecondary
        Behavior on x { NumberAnimation { duration: FocusMotion.factor * 120; easing.type: Easing.OutCubic } }
    }
}
