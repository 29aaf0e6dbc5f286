import QtQuick
import Lumivo

// The classic content home of one mode: the app bar, then a progress ring while a load
// reads the categories, the no-server panel, or the rows of the mode. ClassicHomeState
// decides everything; this file binds and calls.
LPage {
    id: page
    objectName: "homeScreen"
    // The main menu's copy of the account map, and "live", "vod" or "series".
    property var config: ({})
    property string mode: "live"
    pageState: home

    ClassicHomeState {
        id: home
        config: page.config
        mode: page.mode
    }
    Component.onCompleted: {
        home.start()
        Qt.callLater(() => topBar.focusFirst())
    }

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real textScale: compact ? 0.9 : 1
    readonly property real inset: compact ? 16 : 24
    readonly property bool showRows: !home.isLoading && home.hasServer

    function restoreFocus() { topBar.focusFirst() }

    // A reload shows the progress ring in place of the rows, and the focus leaves the
    // tile the user came back to for the bar; it returns to that tile once the rows show
    // again, unless the user moved on meanwhile.
    property Item bodyFocus: null
    property Item handedTo: null
    property bool movedDuringLoad: false
    function within(item, ancestor) {
        for (let i = item; i; i = i.parent)
            if (i === ancestor)
                return true
        return false
    }
    Connections {
        target: page.Window.window
        function onActiveFocusItemChanged() {
            const item = page.Window.activeFocusItem
            // Another page on top (the category the user opened) changes nothing here.
            if (!item || !page.within(item, page))
                return
            if (page.within(item, body)) {
                page.bodyFocus = item
                page.handedTo = null
                page.movedDuringLoad = false
            } else if (home.isLoading && page.bodyFocus) {
                if (page.handedTo === null)
                    page.handedTo = item
                else if (item !== page.handedTo)
                    page.movedDuringLoad = true
            } else if (!home.isLoading) {
                page.bodyFocus = null
            }
        }
    }
    Connections {
        target: home
        function onLoadingChanged() {
            if (home.isLoading)
                return
            Qt.callLater(() => {
                const tile = page.bodyFocus
                if (tile && page.handedTo && !page.movedDuringLoad && tile.visible &&
                        page.Window.activeFocusItem === page.handedTo)
                    tile.forceActiveFocus()
                page.handedTo = null
                page.movedDuringLoad = false
            })
        }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#101426" }
            GradientStop { position: 1.0; color: "#07080F" }
        }
    }

    HomeTopBar {
        id: topBar
        objectName: "homeTopBar"
        x: page.inset
        y: 12
        width: page.width - 2 * page.inset
        home: home
        textScale: page.textScale
        onBackRequested: Navigator.back()
    }

    Flickable {
        id: scroller
        objectName: "homeScroller"
        anchors.top: topBar.bottom
        anchors.topMargin: 8
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentWidth: width
        contentHeight: Math.max(height, body.height + 40)
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        LProgress {
            objectName: "homeLoading"
            visible: home.isLoading
            anchors.horizontalCenter: parent.horizontalCenter
            y: 48
        }

        NoServerPanel {
            objectName: "noServerOverlay"
            visible: !home.isLoading && !home.hasServer
            anchors.horizontalCenter: parent.horizontalCenter
            y: Math.max(24, (scroller.height - height) / 2 - 40)
            width: Math.min(520, scroller.width - 2 * page.inset)
            text: home.noServerText
            textScale: page.textScale
        }

        Column {
            id: body
            visible: page.showRows
            x: page.inset
            y: 8
            width: scroller.width - 2 * page.inset
            spacing: 28

            // Live: favourites, football.
            Column {
                objectName: "favoritesRow"
                width: parent.width
                visible: home.mode === "live" && home.favorites.length > 0
                spacing: 10
                HomeSectionTitle {
                    title: "Mis Favoritos"
                    subtitle: home.favorites.length + " canales"
                    editable: true
                    textScale: page.textScale
                    onEditRequested: home.openFavoritesManager()
                }
                ListView {
                    objectName: "favoritesList"
                    width: parent.width
                    height: 100 + 16
                    orientation: ListView.Horizontal
                    spacing: 15
                    clip: true
                    leftMargin: 6
                    rightMargin: 6
                    topMargin: 8
                    boundsBehavior: Flickable.StopAtBounds
                    keyNavigationEnabled: false
                    model: home.mode === "live" ? home.favorites : []
                    delegate: ClassicContentTile {
                        required property var modelData
                        required property int index
                        objectName: "favoriteTile_" + index
                        name: (modelData.name === undefined || modelData.name === null ? "" : String(modelData.name)).trim()
                        imageUrl: modelData.stream_icon ? String(modelData.stream_icon) : ""
                        icon: "tv"
                        textScale: page.textScale
                        onTapped: home.playFavorite(modelData)
                    }
                }
            }
            Column {
                objectName: "footballRow"
                width: parent.width
                visible: home.mode === "live" && home.footballChannels.length > 0
                spacing: 10
                HomeSectionTitle {
                    title: "Futbol"
                    subtitle: home.footballChannels.length + " canales"
                    textScale: page.textScale
                }
                Flow {
                    width: parent.width
                    spacing: 10
                    Repeater {
                        model: home.mode === "live" ? home.footballChannels : []
                        delegate: ClassicContentTile {
                            required property var modelData
                            objectName: "footballTile"
                            name: (modelData.name === undefined || modelData.name === null ? "" : String(modelData.name)).trim()
                            imageUrl: typeof modelData.stream_icon === "string" ? modelData.stream_icon : ""
                            icon: "football"
                            textScale: page.textScale
                            onTapped: home.playFootball(modelData)
                        }
                    }
                }
            }

            // Series and movies: what the user keeps.
            HomePosterRow {
                objectName: "watchLaterSeriesRow"
                title: "Ver mas tarde"
                subtitle: count + " pendientes"
                posters: home.mode === "series" ? home.watchLaterSeriesPosters : null
                series: true
                textScale: page.textScale
                onOpened: (index) => home.openPoster(posters, index)
            }
            HomePosterRow {
                objectName: "watchLaterMoviesRow"
                title: "Ver mas tarde"
                subtitle: count + " pendientes"
                posters: home.mode === "vod" ? home.watchLaterMoviesPosters : null
                textScale: page.textScale
                onOpened: (index) => home.openPoster(posters, index)
            }
            HomePosterRow {
                objectName: "continueWatchingRow"
                title: "Seguir viendo"
                subtitle: count + " en progreso"
                posters: home.mode === "vod" ? home.continueWatchingPosters : null
                textScale: page.textScale
                onOpened: (index) => home.openPoster(posters, index)
            }
            HomePosterRow {
                objectName: "yearMoviesRow"
                title: "Peliculas " + home.year + " en Espanol"
                subtitle: count + " titulos"
                posters: home.mode === "vod" ? home.yearMoviesPosters : null
                textScale: page.textScale
                onOpened: (index) => home.openPoster(posters, index)
            }

            HomeCategoryGrid {
                objectName: "categorySection"
                width: parent.width
                mode: home.mode
                home: home
                textScale: page.textScale
            }

            HomePosterRow {
                objectName: "latestMoviesRow"
                title: "Ultimas Peliculas"
                subtitle: "Novedades"
                posters: home.mode === "vod" ? home.latestMoviesPosters : null
                textScale: page.textScale
                onOpened: (index) => home.openPoster(posters, index)
            }
            HomePosterRow {
                objectName: "latestSeriesRow"
                title: "Ultimas Series"
                subtitle: "Novedades"
                posters: home.mode === "series" ? home.latestSeriesPosters : null
                series: true
                textScale: page.textScale
                onOpened: (index) => home.openPoster(posters, index)
            }
            HomePosterRow {
                objectName: "spanishSeriesRow"
                title: "Series en Espanol"
                subtitle: count + " titulos"
                posters: home.mode === "series" ? home.spanishSeriesPosters : null
                series: true
                textScale: page.textScale
                onOpened: (index) => home.openPoster(posters, index)
            }
        }
    }

    HomeServerSheet {
        anchors.fill: parent
        home: home
    }
    HomeBufferDialog {
        anchors.fill: parent
        home: home
    }
}
