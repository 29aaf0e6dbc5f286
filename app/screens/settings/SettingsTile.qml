import QtQuick
import Lumivo

// A settings line that does something when activated (OK, Enter, Space or a click):
// the whole line takes the focus.
LumivoFocusable {
    id: tile
    property alias icon: row.icon
    property alias iconColor: row.iconColor
    property alias title: row.title
    property alias titleColor: row.titleColor
    property alias subtitle: row.subtitle
    property alias trailing: row.trailing
    property alias chevron: row.chevron

    focusScale: 1.0
    radius: 12
    semanticLabel: row.title
    width: parent ? parent.width : implicitWidth
    implicitHeight: row.implicitHeight

    Rectangle {
        anchors.fill: parent
        color: tile.hovered ? Theme.hover : "transparent"
    }
    SettingsRow {
        id: row
        anchors.fill: parent
    }
}
