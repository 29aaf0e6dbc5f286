import QtQuick
import Lumivo

// The player's bottom bar: the seek row of an on-demand item and the buttons, one
// traversal group. Every button shows the controls again after its action.
Rectangle {
    id: bar
    required property PlayerPageState player
    readonly property Item playButton: play

    implicitHeight: column.implicitHeight + 32
    gradient: Gradient {
        GradientStop { position: 0; color: "transparent" }
        GradientStop { position: 0.35; color: Qt.rgba(0, 0, 0, 0.6) }
        GradientStop { position: 1; color: Qt.rgba(0, 0, 0, 0.85) }
    }
    Focus.group: true

    function act(action) {
        action()
        bar.player.showControls()
    }

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        anchors.leftMargin: 24
        anchors.rightMargin: 24
        spacing: 8

        Row {
            id: seekRow
            objectName: "seekRow"
            visible: bar.player.seekable
            width: parent.width
            spacing: 12
            LText {
                id: position
                anchors.verticalCenter: parent.verticalCenter
                text: bar.player.formatMs(bar.player.positionMs)
                textStyle: Theme.labelLarge
                lineHeight: 1
            }
            PlayerSlider {
                objectName: "seekSlider"
                anchors.verticalCenter: parent.verticalCenter
                width: seekRow.width - position.width - length.width - 2 * seekRow.spacing
                from: 0
                to: Math.floor(bar.player.durationMs / 1000)
                value: Math.floor(bar.player.positionMs / 1000)
                onMoved: (v) => {
                    bar.player.seekToSecond(Math.round(v))
                    bar.player.showControls()
                }
            }
            LText {
                id: length
                anchors.verticalCenter: parent.verticalCenter
                text: bar.player.formatMs(bar.player.durationMs)
                textStyle: Theme.labelLarge
                lineHeight: 1
            }
        }

        Item {
            width: parent.width
            height: buttons.implicitHeight

            Row {
                id: buttons
                spacing: 8

                PlayerButton {
                    objectName: "boton-canal-anterior"
                    visible: bar.player.canZap
                    enabled: bar.player.canGoUp
                    iconName: "chevron_up"
                    tooltip: "Canal anterior en la lista"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.changeChannel(-1))
                }
                PlayerButton {
                    objectName: "boton-canal-siguiente"
                    visible: bar.player.canZap
                    enabled: bar.player.canGoDown
                    iconName: "chevron_down"
                    tooltip: "Canal siguiente"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.changeChannel(1))
                }
                PlayerButton {
                    objectName: "boton-ultimo-canal"
                    visible: bar.player.canZap
                    enabled: bar.player.hasPreviousChannel
                    iconName: "replay"
                    tooltip: "Volver al último canal"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.previousChannel())
                }
                PlayerButton {
                    objectName: "boton-retroceder"
                    visible: bar.player.seekable
                    iconName: "chevron_left"
                    tooltip: "Retroceder 10 s"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.seekBy(-10000))
                }
                PlayerButton {
                    id: play
                    objectName: "play"
                    iconName: bar.player.playing ? "pause" : "play"
                    tooltip: bar.player.playing ? "Pausar" : "Reproducir"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.togglePause())
                }
                PlayerButton {
                    objectName: "boton-avanzar"
                    visible: bar.player.seekable
                    iconName: "chevron_right"
                    tooltip: "Avanzar 10 s"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.seekBy(10000))
                }
                LIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: "volume"
                    size: 22
                    color: Theme.onSurface
                }
                PlayerSlider {
                    objectName: "volumeSlider"
                    anchors.verticalCenter: parent.verticalCenter
                    width: 120
                    from: 0
                    to: 100
                    value: bar.player.volume
                    onMoved: (v) => {
                        bar.player.setVolume(v)
                        bar.player.showControls()
                    }
                }
            }

            Row {
                anchors.right: parent.right
                spacing: 8

                PlayerButton {
                    objectName: "boton-guia"
                    visible: bar.player.guideAvailable
                    iconName: "tv"
                    tooltip: "Guía de programación"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.showEpg())
                }
                PlayerButton {
                    objectName: "boton-pistas"
                    iconName: "subtitles"
                    tooltip: "Audio y subtítulos"
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.showTracks())
                }
                PlayerButton {
                    objectName: "boton-imagen"
                    iconName: "fit"
                    tooltip: "Relación de aspecto: " + bar.player.fitLabel
                    tipAbove: true
                    onTapped: bar.act(() => bar.player.cycleFit())
                }
            }
        }
    }
}
