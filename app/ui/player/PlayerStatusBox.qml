import QtQuick
import Lumivo

// The box over the picture for the session's phase: a progress indicator or a symbol,
// the title, the detail and the buttons the state gives for it.
Item {
    id: box
    required property PlayerPageState player
    readonly property var overlay: player.overlay
    readonly property bool shown: overlay.kind !== "none"

    visible: shown
    implicitHeight: card.height

    // The large pause symbol of a paused item with hidden controls: no box around it.
    LIcon {
        anchors.centerIn: parent
        visible: box.overlay.kind === "pause"
        name: "pause"
        size: 96
        color: Qt.rgba(1, 1, 1, 0.85)
    }

    Rectangle {
        id: card
        visible: box.overlay.kind !== "pause"
        anchors.centerIn: parent
        width: box.width
        height: content.implicitHeight + 48
        radius: 16
        color: Qt.rgba(0x15 / 255, 0x1E / 255, 0x2B / 255, 0.92)
        border.color: Theme.outline
        border.width: 1

        Column {
            id: content
            anchors.centerIn: parent
            width: parent.width - 40
            spacing: 12

            LProgress {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: box.overlay.kind === "progress"
                // Its redraws would compete with the decoding of the picture that comes.
                turning: !box.player.pictureComing
                size: 44
            }
            LIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: box.overlay.kind === "failed" || box.overlay.kind === "ended"
                name: box.overlay.kind === "failed" ? "error"
                                                   : (box.player.hasNextUp ? "skip_next" : "check")
                size: 44
                color: box.overlay.kind === "failed" ? Theme.error : Theme.primary
            }
            LText {
                objectName: "statusTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: box.overlay.title
                textStyle: Theme.titleMedium
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            LText {
                objectName: "statusDetail"
                width: parent.width
                visible: text !== ""
                horizontalAlignment: Text.AlignHCenter
                text: box.overlay.detail
                textStyle: Theme.bodyMedium
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: box.overlay.buttons.length > 0
                spacing: 10
                Focus.group: true

                Repeater {
                    model: box.overlay.buttons
                    LButton {
                        required property var modelData
                        required property int index
                        objectName: modelData.label.toLowerCase()
                        text: modelData.label
                        kind: index === 0 ? "filled" : "outlined"
                        onTapped: box.player.overlayAction(modelData.action)
                    }
                }
            }
        }
    }
}
