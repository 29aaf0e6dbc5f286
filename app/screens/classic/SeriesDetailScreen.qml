import QtQuick
import Lumivo

// One series of the account's Xtream server: the detail card (poster, title line,
// rating and genres, watch later, the HLS or MP4 chips, the synopsis) beside its seasons
// over the blurred backdrop. Every decision lives in ClassicDetailState.
LPage {
    id: page
    objectName: "seriesDetailScreen"
    property var credentials: ({})
    property string seriesId: ""
    property string name: ""
    property var cover: ""
    pageState: detail

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real rowWidth: width - 48
    readonly property bool narrow: rowWidth < 600
    readonly property real textScale: (compact ? 0.9 : 1) * (narrow ? 0.9 : 1)
    readonly property bool hasSeasons: detail.seasons.length > 0

    ClassicDetailState {
        id: detail
        series: true
        credentials: page.credentials
        itemId: page.seriesId
        name: page.name
        image: page.cover || ""
        onLoadingChanged: if (!loading) Qt.callLater(page.restoreFocus)
    }
    Component.onCompleted: detail.load()

    function restoreFocus() {
        if (detail.loading)
            return
        const first = seasonRepeater.itemAt(0)
        if (first)
            first.children[0].forceActiveFocus()
        else
            card.watchLaterButton.forceActiveFocus()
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

        Item {
            id: body
            anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
            anchors.leftMargin: 24
            anchors.rightMargin: 24
            readonly property real gap: 20
            readonly property real cardShare: page.narrow ? 3 / 5 : 4 / 7
            readonly property real cardWidth: (width - gap) * cardShare

            Flickable {
                id: cardScroller
                width: body.cardWidth
                x: page.hasSeasons ? 0 : (body.width - width) / 2
                height: body.height
                contentWidth: width
                contentHeight: Math.max(height, card.height + 32)
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                ClassicDetailCard {
                    id: card
                    detail: detail
                    compact: page.compact || page.narrow
                    textScale: page.textScale
                    width: cardScroller.width
                    height: implicitHeight
                    y: Math.max(8, (cardScroller.height - height) / 2)

                    Row {
                        spacing: 10
                        ClassicChoiceChip {
                            objectName: "chipHls"
                            text: "HLS (M3U8)"
                            selected: detail.selectedFormat === "m3u8"
                            textScale: page.textScale
                            onTapped: detail.chooseFormat("m3u8")
                        }
                        ClassicChoiceChip {
                            objectName: "chipMp4"
                            text: "MP4 (h.264)"
                            selected: detail.selectedFormat !== "m3u8"
                            textScale: page.textScale
                            onTapped: detail.chooseFormat("mp4")
                        }
                    }
                }
            }

            Rectangle {
                id: seasonsPanel
                objectName: "seasonsPanel"
                visible: page.hasSeasons
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: body.width - body.cardWidth - body.gap
                height: Math.min(page.height * 0.78, body.height - 8)
                radius: 20
                color: Qt.rgba(0.06, 0.07, 0.1, 0.78)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.08)

                LText {
                    id: seasonsTitle
                    x: 20
                    y: 16
                    text: "Temporadas"
                    color: "#FFFFFF"
                    font.pixelSize: 20 * page.textScale
                    font.weight: Font.Bold
                }
                LProgress {
                    anchors.right: parent.right
                    anchors.rightMargin: 20
                    anchors.verticalCenter: seasonsTitle.verticalCenter
                    visible: detail.resolving
                    size: 22
                    color: "#FFC107"
                }
                Flickable {
                    id: seasonsScroller
                    objectName: "seasonsScroller"
                    anchors { left: parent.left; right: parent.right; top: seasonsTitle.bottom; bottom: parent.bottom }
                    anchors.margins: 4
                    anchors.topMargin: 6
                    contentWidth: width
                    // Room around the entries for the focused one's ring and glow.
                    contentHeight: seasonColumn.implicitHeight + 28
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true

                    Column {
                        id: seasonColumn
                        x: 14
                        y: 14
                        width: seasonsScroller.width - 28
                        spacing: 8
                        Repeater {
                            id: seasonRepeater
                            model: detail.seasons
                            ClassicSeasonEntry {
                                required property var modelData
                                required property int index
                                width: seasonColumn.width
                                season: modelData
                                seasonIndex: index
                                narrow: page.narrow
                                textScale: page.textScale
                                onPlay: (episode) => detail.playEpisode(index, episode)
                            }
                        }
                    }
                }
            }
        }
    }
}
