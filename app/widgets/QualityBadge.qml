import QtQuick
import Lumivo

// The quality verdict of one channel: a small coloured chip ("FHD 50", "Sin señal"),
// a warning mark when the video chip refuses the format, and the record's description
// as tooltip; a dim "···" when there is no record. `badge` is the view form of
// QualityBadge (text, background, foreground, placeholder, warning, warningColor,
// tooltip).
Item {
    id: root
    property var badge: ({ placeholder: true, text: "···" })
    readonly property bool placeholder: !!badge.placeholder

    implicitWidth: row.implicitWidth
    implicitHeight: 22

    Row {
        id: row
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Rectangle {
            visible: !root.placeholder
            anchors.verticalCenter: parent.verticalCenter
            width: label.implicitWidth + 12
            height: 20
            radius: 6
            color: root.badge.background || "transparent"
            LText {
                lineHeight: 1
                id: label
                anchors.centerIn: parent
                text: root.badge.text || ""
                textStyle: Theme.labelSmall
                font.weight: Font.DemiBold
                color: root.badge.foreground || Theme.onSurface
            }
        }
        LText {
            lineHeight: 1
            visible: root.placeholder
            anchors.verticalCenter: parent.verticalCenter
            text: "···"
            textStyle: Theme.labelLarge
            color: root.badge.foreground || Theme.placeholder
        }
        Loader {
            active: !!root.badge.warning
            visible: active
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: LIcon {
                name: "error"
                size: 16
                color: root.badge.warningColor || Theme.error
            }
        }
    }

    PointerTip {
        text: root.placeholder ? "" : (root.badge.tooltip || "")
    }
}
