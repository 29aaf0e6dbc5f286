import QtQuick
import Lumivo

// The home destination: the header with the lists' refresh state, a banner for lists
// whose last import failed, the rows of what is being watched and what is new, and the
// shortcuts to the other destinations; without any list, the way to add the first one.
// Every decision lives in HomeState; this file binds and calls.
LPage {
    id: page
    objectName: "page.home"
    // The shell whose destinations the shortcuts switch to.
    property ShellState shell: null
    pageState: homeState

    HomeState {
        id: homeState
        shell: page.shell
    }
    Component.onCompleted: homeState.start()

    // A rebuild moved the focused card (its item went elsewhere in the row): the focus
    // follows it, once the row has laid its cards out.
    Connections {
        target: homeState
        function onFocusCardRequested(row, index) {
            Qt.callLater(page.followCard, row, index)
        }
    }
    function followCard(row, index) {
        if (!page.activeFocus)
            return
        const target = rows.itemAt(row)
        if (target && target.visible)
            target.focusCard(index)
    }

    LumivoLoading {
        objectName: "homeLoading"
        anchors.fill: parent
        visible: !homeState.ready && homeState.failure === ""
    }

    LumivoMessage {
        objectName: "homeFailure"
        anchors.fill: parent
        visible: homeState.failure !== ""
        icon: "error"
        isError: true
        title: homeState.failure
    }

    LumivoMessage {
        objectName: "homeNoLists"
        anchors.fill: parent
        visible: homeState.ready && !homeState.hasLists
        focus: visible
        icon: "lists"
        title: S.t.noLists
        message: S.t.noListsMsg
        actionLabel: Theme.television ? S.t.addFromPhone : S.t.addList
        secondaryLabel: Theme.television ? S.t.addWithRemote
                                         : (homeState.linkingConfigured ? S.t.fromWeb : "")
        secondaryIcon: Theme.television ? "edit" : ""
        onAction: Theme.television ? homeState.openLinking() : homeState.go("lists")
        onSecondary: Theme.television ? homeState.go("lists") : homeState.openLinking()
    }

    Flickable {
        id: scroller
        objectName: "homeScroller"
        anchors.fill: parent
        visible: homeState.ready && homeState.hasLists
        contentWidth: width
        contentHeight: content.height + 24
        boundsBehavior: Flickable.StopAtBounds
        flickableDirection: Flickable.VerticalFlick
        clip: true

        Column {
            id: content
            width: scroller.width

            Item {
                objectName: "homeHeader"
                width: parent.width
                height: Theme.scaled(88)

                LText {
                    id: heading
                    objectName: "homeTitle"
                    anchors.left: parent.left
                    anchors.leftMargin: Theme.pageInset
                    anchors.verticalCenter: parent.verticalCenter
                    text: S.t.home
                    textStyle: Theme.headlineMedium
                    lineHeight: 1
                }
                Row {
                    objectName: "homeStatus"
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.pageInset
                    anchors.left: heading.right
                    anchors.leftMargin: 24
                    anchors.verticalCenter: parent.verticalCenter
                    layoutDirection: Qt.RightToLeft
                    spacing: 8

                    LText {
                        objectName: "homeStatusText"
                        width: Math.min(implicitWidth, parent.width - (spinner.visible ? spinner.width + 8 : 0))
                        anchors.verticalCenter: parent.verticalCenter
                        visible: text !== ""
                        text: homeState.refreshing ? S.t.updating
                              : (homeState.updatedAt !== "" ? S.t.updatedAgo + " " + homeState.updatedAt : "")
                        textStyle: Theme.bodyMedium
                        color: Theme.textSecondary
                    }
                    LProgress {
                        id: spinner
                        objectName: "homeSpinner"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: homeState.refreshing
                        size: 18
                    }
                }
            }

            Item {
                objectName: "homeBanner"
                width: parent.width
                height: visible ? banner.height + 8 : 0
                visible: homeState.failedTitle !== ""

                Rectangle {
                    id: banner
                    x: Theme.pageInset
                    width: parent.width - 2 * Theme.pageInset
                    height: Math.max(bannerText.implicitHeight, bannerButton.height) + 24
                    radius: 12
                    color: Qt.rgba(Theme.error.r, Theme.error.g, Theme.error.b, 0.15)

                    LIcon {
                        id: bannerIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        name: "error"
                        size: 24
                        color: Theme.error
                    }
                    Column {
                        id: bannerText
                        anchors.left: bannerIcon.right
                        anchors.leftMargin: 12
                        anchors.right: bannerButton.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        LText {
                            objectName: "homeBannerTitle"
                            width: parent.width
                            text: homeState.failedTitle
                            textStyle: Theme.titleSmall
                        }
                        LText {
                            objectName: "homeBannerMessage"
                            width: parent.width
                            visible: text !== ""
                            text: homeState.failedMessage
                            textStyle: Theme.bodySmall
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            maximumLineCount: 2
                        }
                    }
                    LButton {
                        id: bannerButton
                        objectName: "homeBannerLists"
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        kind: "text"
                        text: S.t.lists
                        onTapped: homeState.go("lists")
                        onActiveFocusChanged: if (activeFocus) homeState.clearFocus()
                    }
                }
            }

            Repeater {
                id: rows
                model: [
                    { rowId: HomeState.Continue, name: "continue", cards: homeState.continueRow,
                      wide: true, live: false, icon: "movie", fit: "cover" },
                    { rowId: HomeState.Favorites, name: "favChannels", cards: homeState.favoritesRow,
                      wide: true, live: true, icon: "live", fit: "contain" },
                    { rowId: HomeState.Recents, name: "recentChannels", cards: homeState.recentsRow,
                      wide: true, live: false, icon: "live", fit: "contain" },
                    { rowId: HomeState.Movies, name: "newMovies", cards: homeState.moviesRow,
                      wide: false, live: false, icon: "movie", fit: "cover" },
                    { rowId: HomeState.Series, name: "newSeries", cards: homeState.seriesRow,
                      wide: false, live: false, icon: "movie", fit: "cover" }
                ]
                delegate: HomeRow {
                    required property var modelData
                    width: content.width
                    home: homeState
                    rowId: modelData.rowId
                    name: modelData.name
                    cards: modelData.cards
                    title: S.t[modelData.name] || ""
                    wide: modelData.wide
                    live: modelData.live
                    placeholderIcon: modelData.icon
                    fit: modelData.fit
                    // With content, the first row's first card is where the page starts.
                    focus: homeState.startRow === modelData.rowId
                }
            }

            SectionRow {
                id: quick
                objectName: "row.quick"
                width: content.width
                title: S.t.quick
                cardHeight: 64
                trailingInset: 0
                // Without content rows, the first shortcut is where the page starts.
                focus: homeState.startRow < 0
                model: [
                    { destination: "live", icon: "live_outline" },
                    { destination: "movies", icon: "movie_outline" },
                    { destination: "series", icon: "series_outline" },
                    { destination: "search", icon: "search" },
                    { destination: "lists", icon: "lists_outline" }
                ]
                delegate: FocusScope {
                    required property var modelData
                    required property int index
                    width: shortcut.width
                    height: 64
                    LButton {
                        id: shortcut
                        objectName: "quick." + modelData.destination
                        anchors.verticalCenter: parent.verticalCenter
                        focus: true
                        kind: "outlined"
                        iconName: modelData.icon
                        text: S.t[modelData.destination] || ""
                        onTapped: homeState.go(modelData.destination)
                        onActiveFocusChanged: if (activeFocus) homeState.clearFocus()
                    }
                }
            }
        }
    }
}
