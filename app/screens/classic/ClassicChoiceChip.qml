import QtQuick
import Lumivo

// A choice chip of the classic screens: amber while selected, focused and activated by
// the classic rule.
LumivoFocusWrapper {
    id: chip
    property string text: ""
    property bool selected: false
    property real textScale: 1

    implicitWidth: label.implicitWidth + 32
    implicitHeight: 40
    width: implicitWidth
    height: implicitHeight
    radius: 20
    focusScale: 1.05
    Accessible.name: text
    Accessible.checked: selected

    Rectangle {
        anchors.fill: parent
        radius: chip.radius
        color: chip.selected ? Qt.rgba(1, 0.757, 0.027, 0.22) : Qt.rgba(1, 1, 1, 0.08)
        border.width: 1
        border.color: chip.selected ? "#FFC107" : Qt.rgba(1, 1, 1, 0.25)
    }
    LText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        color: chip.selected ? "#FFD54F" : "#FFFFFF"
        font.pixelSize: 14 * chip.textScale
        font.weight: Font.DemiBold
        lineHeight: 1
    }
}
