import QtQuick
import Lumivo

// The content home's app bar: back, the logo, the server chip (it opens the server
// sheet), the clock in the middle of what is left, the network pill of the server in
// use, the buffer settings and the profile avatar.
Item {
    id: bar
    property ClassicHomeState home
    property real textScale: 1
    signal backRequested()

    function focusFirst() { chip.forceActiveFocus() }

    height: 64

    Row {
        id: left
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        ClassicIconButton {
            id: backButton
            objectName: "homeBack"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            tip: "Volver"
            onTapped: bar.backRequested()
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 38
            height: 38
            radius: 10
            color: Qt.rgba(1, 1, 1, 0.06)
            clip: true
            ProductLogo {
                anchors.centerIn: parent
                logoHeight: 30
                maxWidth: 34
            }
        }
        LumivoFocusWrapper {
            id: chip
            objectName: "serverChip"
            anchors.verticalCenter: parent.verticalCenter
            readonly property real labelRoom: Math.max(90, bar.width * 0.22 - 54)
            width: chipRow.implicitWidth + 28
            height: 40
            radius: 20
            focusScale: 1.05
            Accessible.name: "Servidor: " + bar.home.serverLabel
            onTapped: bar.home.openServerSelector()

            Rectangle {
                anchors.fill: parent
                color: Qt.rgba(1, 1, 1, 0.10)
                border.color: Qt.rgba(1, 1, 1, 0.18)
                border.width: 1
                radius: chip.radius
            }
            Row {
                id: chipRow
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                LIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "swap"
                    size: 18
                    color: "#FFB300"
                }
                LText {
                    objectName: "serverLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, chip.labelRoom)
                    text: bar.home.serverLabel
                    color: "#FFFFFF"
                    font.pixelSize: Math.round(15 * bar.textScale)
                    font.weight: Font.Bold
                }
            }
        }
    }

    // The clock, centred in the room between the two groups.
    Item {
        anchors.left: left.right
        anchors.right: right.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        Column {
            anchors.centerIn: parent
            visible: parent.width > 120
            LText {
                objectName: "homeClockTime"
                anchors.horizontalCenter: parent.horizontalCenter
                text: bar.home.clockTime
                color: "#FFFFFF"
                font.pixelSize: Math.round(24 * bar.textScale)
                font.weight: Font.Bold
            }
            LText {
                objectName: "homeClockDate"
                anchors.horizontalCenter: parent.horizontalCenter
                text: bar.home.clockDate
                color: Qt.rgba(1, 1, 1, 0.7)
                font.pixelSize: Math.round(12 * bar.textScale)
            }
        }
    }

    Row {
        id: right
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        NetworkStatusWidget {
            anchors.verticalCenter: parent.verticalCenter
            serverUrl: bar.home.currentServer.trim()
        }
        ClassicIconButton {
            objectName: "homeSettings"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "settings"
            tip: "Buffer de Video"
            onTapped: bar.home.openBufferDialog()
        }
        ClassicIconButton {
            objectName: "homeProfile"
            anchors.verticalCenter: parent.verticalCenter
            iconName: "person"
            tip: "Mi Cuenta"
            onTapped: bar.home.openProfile()
        }
    }
}
