import QtQuick
import Lumivo

// One destination on the shell's rail: its icon (the filled one while selected) and
// its label, beside the icon on an extended rail and under it on a compact one.
LumivoFocusable {
    id: item
    property string name: ""
    property string icon: ""
    property string selectedIcon: ""
    property string label: ""
    property bool selected: false
    property bool extended: true

    objectName: "rail." + name
    focusScale: 1.0
    radius: extended ? 24 : 14
    semanticLabel: label
    implicitHeight: extended ? 48 : Math.max(64, compact.implicitHeight + 16)

    readonly property color accent: Theme.primary

    // The selection indicator: the whole row when extended, a pill behind the icon
    // when compact.
    Rectangle {
        visible: item.selected || item.hovered
        x: item.extended ? 0 : (item.width - width) / 2
        y: item.extended ? 0 : 4
        width: item.extended ? item.width : 56
        height: item.extended ? item.height : 32
        radius: item.extended ? item.radius : 16
        color: item.selected ? Qt.rgba(item.accent.r, item.accent.g, item.accent.b, 0.2)
                             : Theme.hover
    }

    Row {
        visible: item.extended
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14
        LIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: item.selected ? item.selectedIcon : item.icon
            size: 24
            color: item.selected ? item.accent : Theme.onSurface
        }
        LText {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 24 - parent.spacing
            text: item.label
            textStyle: Theme.labelLarge
            lineHeight: 1.0
            color: item.selected ? item.accent : Theme.onSurface
        }
    }

    Column {
        id: compact
        visible: !item.extended
        anchors.horizontalCenter: parent.horizontalCenter
        y: 8
        spacing: 6
        LIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: item.selected ? item.selectedIcon : item.icon
            size: 24
            color: item.selected ? item.accent : Theme.onSurface
        }
        LText {
            anchors.horizontalCenter: parent.horizontalCenter
            width: item.width - 4
            horizontalAlignment: Text.AlignHCenter
            text: item.label
            textStyle: Theme.labelLarge
            lineHeight: 1.0
            font.pixelSize: Theme.scaled(12)
            // "TV en directo" takes two lines under its icon.
            wrapMode: Text.WordWrap
            maximumLineCount: 2
            color: item.selected ? item.accent : Theme.onSurface
        }
    }
}
