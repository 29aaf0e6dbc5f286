import QtQuick
import Lumivo

// One series: the cover beside the title, facts, the play button for the next episode
// to watch and the favourite, the plot, then the season chips and the episodes of the
// chosen season with what was watched of them. Every decision lives in
// SeriesDetailState; this file binds and calls.
LPage {
    id: page
    objectName: "seriesDetailPage"
    // The series' catalog item, as the catalog actions push the page.
    property var item
    pageState: series

    SeriesDetailState {
        id: series
        item: page.item
    }
    Component.onCompleted: series.load()

    // The first focus: the play button when there is an episode to play, else the
    // favourite. The play button shows with the episodes, after the favourite may have
    // taken the focus (a copy read, a reply still on its way); the focus moves on to it
    // unless the user took it elsewhere. Decided once the bindings of a change are all
    // in, whatever order they ran in.
    readonly property Item firstButton: !series.ready ? null
                                        : series.hasNext ? playButton : favoriteButton
    onFirstButtonChanged: Qt.callLater(page.placeFirstFocus)
    function placeFirstFocus() {
        if (!page.visible || !firstButton || !firstButton.visible || firstButton.activeFocus)
            return
        // Still on the page itself or on one of the two buttons: the user has not moved.
        const focused = Window.activeFocusItem
        if (!focused || focused === page || focused === favoriteButton || focused === playButton)
            firstButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    LumivoLoading {
        objectName: "seriesLoading"
        anchors.fill: parent
        visible: !series.ready && series.failure === ""
    }

    LumivoMessage {
        objectName: "seriesFailure"
        anchors.fill: parent
        visible: series.failure !== ""
        icon: "error"
        isError: true
        title: series.failure
    }

    Item {
        id: content
        anchors.fill: parent
        visible: series.ready

        Item {
            id: topBar
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 56
            LButton {
                id: backButton
                objectName: "seriesBack"
                anchors.left: parent.left
                anchors.leftMargin: Theme.pageInset / 2
                anchors.verticalCenter: parent.verticalCenter
                kind: "icon"
                iconName: "back"
                semanticLabel: "Volver"
                onTapped: Navigator.back()
            }
            LText {
                objectName: "seriesBarTitle"
                anchors.left: backButton.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: Theme.pageInset
                anchors.verticalCenter: parent.verticalCenter
                text: series.title
                textStyle: Theme.titleLarge
            }
        }

        Flickable {
            id: scroller
            objectName: "seriesScroller"
            anchors.top: topBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            contentWidth: width
            contentHeight: body.implicitHeight + 2 * Theme.pageInset
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            // The play button takes the focus while the page has no size yet, and centring
            // it then aims past the content's end; the content never rests beyond it.
            readonly property real lastY: Math.max(0, contentHeight - height)
            onContentYChanged: if (contentY > lastY) contentY = lastY
            onLastYChanged: if (contentY > lastY) contentY = lastY

            Column {
                id: body
                x: Theme.pageInset
                y: Theme.pageInset
                width: scroller.width - 2 * Theme.pageInset
                spacing: 24

                Row {
                    id: header
                    width: parent.width
                    spacing: 24

                    RoundedClip {
                        id: coverBox
                        radius: 12
                        width: Theme.posterWidth
                        height: Math.round(1.5 * Theme.posterWidth)
                        LumivoImage {
                            objectName: "seriesCover"
                            anchors.fill: parent
                            url: series.cover
                            fit: "cover"
                            placeholderIcon: "series_outline"
                        }
                    }

                    Column {
                        width: header.width - coverBox.width - header.spacing
                        spacing: 16

                        LText {
                            objectName: "seriesTitle"
                            width: parent.width
                            text: series.title
                            textStyle: Theme.headlineMedium
                            wrapMode: Text.Wrap
                            maximumLineCount: 3
                        }
                        LText {
                            objectName: "seriesFacts"
                            width: parent.width
                            visible: series.facts !== ""
                            text: series.facts
                            textStyle: Theme.bodyLarge
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                        }
                        Flow {
                            width: parent.width
                            spacing: 12

                            LButton {
                                id: playButton
                                objectName: "seriesPlay"
                                visible: series.hasNext
                                kind: "filled"
                                iconName: "play"
                                text: (series.nextStarted ? S.t.resume : S.t.play) + " "
                                      + series.nextLabel
                                onTapped: series.playNext()
                            }
                            LButton {
                                id: favoriteButton
                                objectName: "seriesFavorite"
                                kind: "outlined"
                                iconName: series.favorite ? "favorite" : "favorite_outline"
                                iconColor: series.favorite ? Theme.primary : Theme.onSurface
                                text: series.favorite ? S.t.removeFav : S.t.addFav
                                onTapped: series.toggleFavorite()
                            }
                        }
                        LText {
                            objectName: "seriesPlot"
                            width: parent.width
                            text: series.hasInfo ? (series.plot !== "" ? series.plot : S.t.noInfo)
                                                 : ""
                            textStyle: Theme.bodyLarge
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            elide: Text.ElideNone
                        }
                    }
                }

                LumivoMessage {
                    objectName: "seriesMessage"
                    width: parent.width
                    visible: !series.hasInfo && series.message !== ""
                    icon: "info"
                    title: series.message
                }
                LProgress {
                    objectName: "seriesSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !series.hasInfo && series.message === ""
                    size: 32
                }

                Flow {
                    id: seasonChips
                    objectName: "seasonChips"
                    width: parent.width
                    visible: series.hasInfo && seasonRepeater.count > 0
                    spacing: 8
                    Focus.group: true
                    Focus.restoreLast: true
                    Repeater {
                        id: seasonRepeater
                        model: series.seasons
                        delegate: LChip {
                            required property var model
                            objectName: "season." + model.key
                            text: S.t.season + " " + model.label
                            selected: model.selected
                            onTapped: series.selectSeason(Number(model.key))
                        }
                    }
                }

                Column {
                    id: episodeList
                    objectName: "episodes"
                    width: parent.width
                    visible: series.hasInfo
                    spacing: 12
                    Focus.group: true
                    Focus.restoreLast: true
                    Repeater {
                        model: series.episodes
                        delegate: SeriesEpisodeRow {
                            width: episodeList.width
                            onTapped: series.play(index)
                        }
                    }
                }
            }
        }
    }
}
