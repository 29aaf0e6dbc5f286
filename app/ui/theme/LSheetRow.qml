import QtQuick
import Lumivo

// A row of a bottom sheet: a symbol and a text. A marked row (the track in use) shows
// both in the accent colour with a check mark at its end.
LumivoFocusable {
    id: row
    property string text: ""
    property string iconName: ""
    property bool marked: false

    width: parent ? parent.width : 0
    height: 52
    focusScale: 1.0
    radius: 10
    semanticLabel: text

    Rectangle {
        anchors.fill: parent
        radius: row.radius
        color: row.hovered || row.activeFocus ? Theme.hover : "transparent"
    }
    LIcon {
        id: symbol
        x: 14
        anchors.verticalCenter: parent.verticalCenter
        name: row.iconName
        size: 22
        color: row.marked ? Theme.primary : Theme.onSurface
    }
    LText {
        anchors.left: symbol.right
        anchors.leftMargin: 14
        anchors.right: check.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        text: row.text
        textStyle: Theme.bodyLarge
        lineHeight: 1
        color: row.marked ? Theme.primary : Theme.onSurface
        font.weight: row.marked ? Font.DemiBold : Font.Normal
    }
    LIcon {
        id: check
        objectName: "sheetCheck"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        visible: row.marked
        name: "check"
        size: 22
        color: Theme.primary
    }
}
