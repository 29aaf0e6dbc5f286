import QtQuick
import Lumivo

// The network status pill of the classic screens' top bars: how quickly the device
// reaches the Internet and whether the IPTV server answers through Cloudflare, checked
// when it shows and every 10 s while it does.
Rectangle {
    id: pill
    objectName: "networkStatus"
    // The active Xtream server's address; empty probes the connectivity-trace endpoint.
    property string serverUrl: ""

    function toneColor(tone) {
        switch (tone) {
        case NetworkStatusState.Good: return Theme.success
        case NetworkStatusState.Warning: return Theme.warning
        case NetworkStatusState.Bad: return Theme.error
        default: return Theme.textSecondary
        }
    }

    NetworkStatusState {
        id: status
        serverUrl: pill.serverUrl
        active: pill.visible && pill.Window.window !== null
    }

    implicitWidth: row.implicitWidth + 2 * 10
    implicitHeight: row.implicitHeight + 2 * 6
    radius: 8
    color: Qt.rgba(0, 0, 0, 0.7)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.12)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 6
        LIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "wifi"
            size: 14
            color: pill.toneColor(status.networkTone)
        }
        LText {
            objectName: "networkText"
            anchors.verticalCenter: parent.verticalCenter
            text: status.networkText
            font.pixelSize: 10
            font.weight: Font.Bold
            lineHeight: 1
            color: pill.toneColor(status.networkTone)
        }
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 1
            height: 14
            color: Qt.rgba(1, 1, 1, 0.24)
        }
        LIcon {
            anchors.verticalCenter: parent.verticalCenter
            name: "shield"
            size: 14
            color: pill.toneColor(status.cloudflareTone)
        }
        LText {
            objectName: "cloudflareText"
            anchors.verticalCenter: parent.verticalCenter
            text: status.cloudflareText
            font.pixelSize: 10
            font.weight: Font.Bold
            lineHeight: 1
            color: pill.toneColor(status.cloudflareTone)
        }
    }
}
