import QtQuick
import Lumivo

// One movie of the account's Xtream server: poster, title line, rating, watch later,
// the choice between HLS and the MP4 file and the synopsis over the blurred backdrop.
// Every decision lives in ClassicDetailState; this file binds and calls.
LPage {
    id: page
    objectName: "movieDetailScreen"
    // The account map (a plain map or the opener's AccountMap), the provider's id, the
    // name to show and the picture for when the details have none.
    property var credentials: ({})
    property string streamId: ""
    property string name: ""
    property var streamIcon: ""
    pageState: detail

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real textScale: compact ? 0.9 : 1

    ClassicDetailState {
        id: detail
        series: false
        credentials: page.credentials
        itemId: page.streamId
        name: page.name
        image: page.streamIcon || ""
        onLoadingChanged: if (!loading) Qt.callLater(page.restoreFocus)
    }
    Component.onCompleted: detail.load()

    function restoreFocus() {
        if (detail.loading)
            return
        const panel = detail.selectedFormat === "mp4" ? mp4Panel : hlsPanel
        panel.button.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: "#000000"
    }
    LProgress {
        objectName: "detailLoading"
        anchors.centerIn: parent
        visible: detail.loading
        color: "#FFC107"
    }

    Item {
        anchors.fill: parent
        visible: !detail.loading

        ClassicDetailBackdrop {
            anchors.fill: parent
            url: detail.backdrop
        }
        ClassicTitleBar {
            id: titleBar
            anchors { left: parent.left; right: parent.right; top: parent.top }
            compact: page.compact
            textScale: page.textScale
            title: detail.barTitle
        }
        Flickable {
            id: scroller
            anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
            contentWidth: width
            contentHeight: Math.max(height, card.height + 48)
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            ClassicDetailCard {
                id: card
                detail: detail
                compact: page.compact
                textScale: page.textScale
                width: Math.min(scroller.width - 48, 1180)
                x: (scroller.width - width) / 2
                y: Math.max(16, (scroller.height - height) / 2)
                height: implicitHeight

                Grid {
                    id: panels
                    readonly property bool sideBySide: card.innerWidth > 900
                    width: parent.width
                    columns: sideBySide ? 2 : 1
                    spacing: 14
                    readonly property real cellWidth: sideBySide ? (width - spacing) / 2 : width
                    ClassicFormatPanel {
                        id: hlsPanel
                        objectName: "formatHls"
                        width: panels.cellWidth
                        title: "HLS (M3U8)"
                        subtitle: "Reproducción en streaming adaptativo"
                        highlighted: detail.selectedFormat === "m3u8"
                        busy: detail.resolving && detail.selectedFormat === "m3u8"
                        textScale: page.textScale
                        onPlay: detail.playMovie("m3u8")
                    }
                    ClassicFormatPanel {
                        id: mp4Panel
                        objectName: "formatMp4"
                        width: panels.cellWidth
                        title: "MP4 (h.264)"
                        subtitle: "Compatibilidad amplia"
                        highlighted: detail.selectedFormat === "mp4"
                        busy: detail.resolving && detail.selectedFormat === "mp4"
                        textScale: page.textScale
                        onPlay: detail.playMovie("mp4")
                    }
                }
            }
        }
    }
}
