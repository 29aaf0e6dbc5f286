import QtQuick
import Lumivo

// The player page's own message line (the resume offer, the picture fit), with its
// action. It belongs to the page and goes with it.
Rectangle {
    id: line
    required property PlayerPageState player
    visible: player.message !== ""
    width: Math.min(row.implicitWidth + 40, parent ? parent.width - 48 : 600)
    height: row.implicitHeight + 20
    radius: 10
    color: Theme.raised
    border.color: Theme.outline
    border.width: 1

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 16
        LText {
            objectName: "playerMessage"
            anchors.verticalCenter: parent.verticalCenter
            text: line.player.message
            textStyle: Theme.bodyMedium
            lineHeight: 1
        }
        LButton {
            objectName: "playerMessageAction"
            anchors.verticalCenter: parent.verticalCenter
            visible: line.player.messageAction !== ""
            kind: "text"
            text: line.player.messageAction
            onTapped: line.player.activateMessage()
        }
    }
}
