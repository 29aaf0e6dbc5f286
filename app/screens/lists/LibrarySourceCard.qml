import QtQuick
import QtQuick.Layouts
import Lumivo

// One list of the list manager: its kind, name and address, the refresh state, the
// counts and guide chips, and the buttons that refresh, edit and delete it. Everything
// it shows comes worked out from the list manager's state.
LCard {
    id: card
    required property real sourceId
    required property bool m3u
    required property string name
    required property string subtitle
    required property bool refreshing
    required property bool deleting
    required property string statusLine
    required property bool statusIsError
    required property string liveChip
    required property string movieChip
    required property string seriesChip
    required property string guideChip
    signal refreshTapped()
    signal editTapped()
    signal deleteTapped()

    implicitHeight: content.implicitHeight + 2 * content.anchors.margins

    // A chip that only shows a value: never focused.
    component InfoChip: Rectangle {
        id: chip
        property string iconName
        property string text
        implicitWidth: chipRow.implicitWidth + 20
        implicitHeight: 30
        radius: 8
        color: Theme.raised
        Row {
            id: chipRow
            anchors.centerIn: parent
            spacing: 6
            LIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: chip.iconName
                size: 16
                color: Theme.textSecondary
            }
            LText {
                anchors.verticalCenter: parent.verticalCenter
                text: chip.text
                textStyle: Theme.labelMedium
                lineHeight: 1
            }
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            spacing: 12
            LIcon {
                name: card.m3u ? "list" : "tv"
                size: 28
                color: Theme.primary
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                LText {
                    objectName: "cardName"
                    Layout.fillWidth: true
                    text: card.name
                    font.pixelSize: Theme.scaled(16)
                    font.weight: Font.DemiBold
                }
                LText {
                    objectName: "cardSubtitle"
                    Layout.fillWidth: true
                    text: card.subtitle
                    textStyle: Theme.bodySmall
                    color: Theme.textSecondary
                }
            }
            LProgress {
                visible: card.refreshing || card.deleting
                size: 20
            }
        }

        LText {
            objectName: "cardStatus"
            Layout.fillWidth: true
            text: card.statusLine
            font.pixelSize: Theme.scaled(12)
            color: card.statusIsError ? Theme.error : Theme.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 3
        }

        Flow {
            Layout.fillWidth: true
            spacing: 8
            InfoChip { iconName: "live"; text: card.liveChip }
            InfoChip { iconName: "movie"; text: card.movieChip }
            InfoChip { iconName: "series"; text: card.seriesChip }
            InfoChip { objectName: "guideChip"; iconName: "info"; text: card.guideChip }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            LButton {
                objectName: "refreshButton"
                kind: "outlined"
                iconName: "refresh"
                text: "Actualizar"
                enabled: !card.refreshing && !card.deleting
                onTapped: card.refreshTapped()
            }
            LButton {
                objectName: "editButton"
                kind: "outlined"
                iconName: "edit"
                text: "Editar"
                enabled: !card.refreshing && !card.deleting
                onTapped: card.editTapped()
            }
            Item { Layout.fillWidth: true }
            LButton {
                id: deleteButton
                objectName: "deleteButton"
                kind: "text"
                iconName: "delete"
                text: "Eliminar"
                textColor: Theme.error
                iconColor: Theme.error
                // Only a delete already under way waits; a refreshing list can go.
                enabled: !card.deleting
                onTapped: card.deleteTapped()
            }
        }
    }
}
