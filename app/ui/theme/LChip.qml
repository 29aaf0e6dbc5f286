import QtQuick
import Lumivo

// A filter chip: raised surface, the accent at 33 % while selected.
LumivoFocusable {
    id: chip
    property string text: ""
    property bool selected: false
    focusScale: 1.0
    radius: 10
    semanticLabel: text
    implicitWidth: label.implicitWidth + Theme.scaled(28)
    implicitHeight: Math.max(label.implicitHeight + Theme.scaled(14), 36)

    Rectangle {
        anchors.fill: parent
        radius: chip.radius
        color: chip.selected ? Qt.rgba(1, 0x78 / 255, 0x49 / 255, 0.33) : Theme.raised
    }
    LText {
        id: label
        anchors.centerIn: parent
        text: chip.text
        textStyle: Theme.labelLarge
        // One line: Qt puts a line's extra height under it, which would lift the label.
        lineHeight: 1
    }
}
