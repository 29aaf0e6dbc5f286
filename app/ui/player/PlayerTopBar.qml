import QtQuick
import Lumivo

// The player's top bar: back, the live badge, the title, the channel panel and the
// technical information.
Rectangle {
    id: bar
    required property PlayerPageState player
    signal backTapped()

    implicitHeight: 72
    gradient: Gradient {
        GradientStop { position: 0; color: Qt.rgba(0, 0, 0, 0.75) }
        GradientStop { position: 1; color: "transparent" }
    }

    Row {
        id: leading
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        PlayerButton {
            objectName: "boton-volver"
            iconName: "back"
            tooltip: "Volver"
            onTapped: bar.backTapped()
        }
        Rectangle {
            visible: bar.player.isLive
            anchors.verticalCenter: parent.verticalCenter
            width: badge.implicitWidth + 16
            height: badge.implicitHeight + 6
            radius: 4
            color: Theme.liveBadge
            LText {
                id: badge
                anchors.centerIn: parent
                text: "EN DIRECTO"
                textStyle: Theme.labelMedium
                lineHeight: 1
                font.weight: Font.Bold
                color: "white"
            }
        }
    }

    LText {
        objectName: "playerTitle"
        anchors.left: leading.right
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: bar.player.title
        textStyle: Theme.titleMedium
        lineHeight: 1
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        PlayerButton {
            objectName: "boton-canales"
            visible: bar.player.canPick
            iconName: "list"
            tooltip: "Abrir panel de canales"
            onTapped: bar.player.openPicker()
        }
        PlayerButton {
            objectName: "boton-info"
            iconName: "info"
            tooltip: "Información técnica"
            accent: bar.player.infoShown
            onTapped: {
                bar.player.toggleInfo()
                bar.player.showControls()
            }
        }
    }
}
