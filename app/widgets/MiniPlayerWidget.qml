import QtQuick
import Lumivo

// A small floating preview of what the one playback session plays, for the top layer of
// a screen: the picture, the title (a tap opens the full player) and pause and close.
// Without a session it is empty and takes no space.
Item {
    id: mini
    objectName: "miniPlayer"
    readonly property MiniPlayerState state: MiniPlayerState {}

    anchors.fill: parent
    visible: state.shown

    Component.onDestruction: state.close()

    BoxShadow {
        anchors.fill: box
        anchors.topMargin: 6
        anchors.bottomMargin: -6
        radius: box.radius
        blur: 20
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    Rectangle {
        id: box
        objectName: "miniPlayerBox"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        width: 240
        height: 140
        radius: 12
        color: Qt.rgba(0x0B / 255, 0x10 / 255, 0x1A / 255, 0.88)
        border.color: Qt.rgba(1, 1, 1, 0.22)
        border.width: 1
        Focus.group: true

        // The preview lies over the host's own elements (the grid's tiles): a click or a
        // hover anywhere on it is its own, never theirs.
        MouseArea {
            objectName: "miniPlayerSurface"
            anchors.fill: parent
            hoverEnabled: true
        }

        RoundedClip {
            anchors.fill: parent
            anchors.margins: 1
            anchors.bottomMargin: strip.height
            radius: box.radius - 1
            VideoSurface {
                objectName: "miniPlayerVideo"
                anchors.fill: parent
                engine: mini.state.shown ? mini.state.engine : null
            }
        }

        Item {
            id: strip
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 40

            LumivoFocusable {
                id: title
                objectName: "miniPlayerTitle"
                anchors.left: parent.left
                anchors.leftMargin: 4
                anchors.right: buttons.left
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                height: 32
                focusScale: 1.0
                radius: 8
                semanticLabel: mini.state.title
                onTapped: mini.state.reopen()
                LText {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.margins: 8
                    anchors.verticalCenter: parent.verticalCenter
                    text: mini.state.title
                    textStyle: Theme.labelLarge
                    lineHeight: 1
                }
            }
            Row {
                id: buttons
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                PlayerButton {
                    objectName: "miniPlayerPause"
                    width: 32
                    height: 32
                    iconName: mini.state.playing ? "pause" : "play"
                    tooltip: mini.state.playing ? "Pausar" : "Reproducir"
                    tipAbove: true
                    onTapped: mini.state.togglePause()
                }
                PlayerButton {
                    objectName: "miniPlayerClose"
                    width: 32
                    height: 32
                    iconName: "close"
                    tooltip: "Cerrar"
                    tipAbove: true
                    onTapped: mini.state.stop()
                }
            }
        }
    }
}
