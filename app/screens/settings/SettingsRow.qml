import QtQuick
import Lumivo

// One line of a settings section as it is drawn: an optional icon, the title with its
// subtitle below, then a trailing value or a control (a drop-down, a switch) at the
// right. The row itself takes no focus; its control does, or the tile around it.
Item {
    id: row
    property string icon: ""
    property color iconColor: Theme.onSurface
    property string title: ""
    property color titleColor: Theme.onSurface
    property string subtitle: ""
    property string trailing: ""
    property bool chevron: false
    // The control at the right end.
    default property alias control: controlSlot.data

    width: parent ? parent.width : implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, controlSlot.childrenRect.height,
                             Theme.scaled(40)) + 2 * Theme.scaled(14)

    LIcon {
        id: leading
        visible: row.icon !== ""
        anchors.left: parent.left
        anchors.leftMargin: Theme.scaled(16)
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon
        size: 24
        color: row.iconColor
    }
    Column {
        id: texts
        anchors.left: leading.visible ? leading.right : parent.left
        anchors.leftMargin: Theme.scaled(16)
        anchors.right: end.left
        anchors.rightMargin: Theme.scaled(16)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.scaled(4)
        LText {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textStyle: Theme.titleSmall
            color: row.titleColor
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        LText {
            objectName: "rowSubtitle"
            width: parent.width
            visible: row.subtitle !== ""
            text: row.subtitle
            textStyle: Theme.bodySmall
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }
    Row {
        id: end
        anchors.right: parent.right
        anchors.rightMargin: Theme.scaled(16)
        anchors.verticalCenter: parent.verticalCenter
        spacing: Theme.scaled(12)
        LText {
            objectName: "rowTrailing"
            visible: row.trailing !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: row.trailing
            textStyle: Theme.labelLarge
            color: Theme.textSecondary
            lineHeight: 1
        }
        Item {
            id: controlSlot
            visible: children.length > 0
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
        LIcon {
            visible: row.chevron
            anchors.verticalCenter: parent.verticalCenter
            name: "chevron_right"
            size: 20
            color: Theme.textSecondary
        }
    }
}
