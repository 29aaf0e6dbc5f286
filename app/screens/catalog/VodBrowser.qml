import QtQuick
import Lumivo

// The movies or the series destination: a header with the list drop-down (from two
// lists on), the chips (all, favourites, the categories) and the grid of posters, which
// asks for the next page as it nears its end. Every decision lives in VodBrowserState;
// this file binds and calls.
LPage {
    id: page
    // "vod" or "series".
    property string kind: "vod"
    readonly property bool series: kind === "series"
    // The way to the list manager, for the message shown without lists.
    signal openLists()
    objectName: series ? "seriesBrowser" : "moviesBrowser"
    pageState: browser

    function handleBack() {
        if (listChoice.opened) {
            listChoice.close()
            return true
        }
        return false
    }

    VodBrowserState {
        id: browser
        kind: page.kind
        // Another list or chip: the grid starts again at its top, and coming down from the
        // chips lands in its first row, not where a poster of the last grid was.
        onScrollToTopRequested: {
            grid.positionViewAtBeginning()
            grid.Focus.lastFocused = null
        }
    }
    // The first page comes in once the page has its size: a grid filled while it has no
    // height yet (the shell sizes its pages after making them) scrolls itself past its
    // first rows.
    readonly property bool sized: width > 0 && height > 0
    onSizedChanged: if (sized) browser.start()
    Component.onCompleted: if (sized) browser.start()

    LumivoLoading {
        anchors.fill: parent
        visible: browser.phase === VodBrowserState.Loading
    }

    LumivoMessage {
        objectName: "vodNoLists"
        anchors.fill: parent
        readonly property bool failed: browser.phase === VodBrowserState.Failed
        visible: failed || browser.phase === VodBrowserState.NoLists
        focus: visible
        icon: failed ? "error" : page.series ? "series_outline" : "movie_outline"
        isError: failed
        title: failed ? browser.failure : S.t.empty
        message: failed ? "" : S.t.noListsMsg
        actionLabel: failed ? "" : S.t.lists
        onAction: page.openLists()
    }

    Item {
        id: content
        anchors.fill: parent
        visible: browser.phase === VodBrowserState.Ready

        Item {
            id: header
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 64

            LText {
                objectName: "vodTitle"
                anchors.left: parent.left
                anchors.leftMargin: Theme.pageInset
                anchors.right: listChoice.visible ? listChoice.left : parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                text: page.series ? S.t.series : S.t.movies
                textStyle: Theme.headlineSmall
            }
            LiveChoice {
                id: listChoice
                objectName: "vodListChoice"
                anchors.right: parent.right
                anchors.rightMargin: Theme.pageInset
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 320)
                overlay: page
                visible: browser.sourceCount >= 2
                model: browser.sources
                currentLabel: browser.sourceName
                onChosen: (key) => browser.selectSource(Number(key))
            }
        }

        ListView {
            id: chips
            objectName: "vodChips"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: header.bottom
            height: 56
            orientation: ListView.Horizontal
            spacing: 8
            leftMargin: Theme.pageInset
            rightMargin: Theme.pageInset
            clip: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            Focus.group: true
            Focus.restoreLast: true
            model: browser.filters
            delegate: Item {
                required property string key
                required property string label
                required property bool selected
                width: chip.width
                height: ListView.view.height
                LChip {
                    id: chip
                    objectName: "chip." + (parent.key === "" ? "all" : parent.key)
                    anchors.verticalCenter: parent.verticalCenter
                    text: parent.key === "" ? S.t.all : parent.label
                    selected: parent.selected
                    onTapped: browser.selectFilter(parent.key)
                }
            }
        }

        // The grid's cards grow when focused; the window around it lets that growth show
        // at its sides and cuts the rows that scroll past its top and bottom.
        Item {
            id: gridWindow
            readonly property real spill: 12
            readonly property real spacing: CardMetrics.cardSpacing
            readonly property real room: Math.max(0, width - 2 * Theme.pageInset)
            readonly property int columns:
                Math.max(1, Math.ceil(room / (Theme.posterWidth + 16 + spacing)))
            readonly property real cardWidth:
                Math.floor((room - spacing * (columns - 1)) / columns)
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: chips.bottom
            anchors.bottom: parent.bottom
            clip: true

            // The grid as a list of lines of posters: a list recycles the lines that
            // scroll away for the ones that come into view, where a grid view makes every
            // poster anew as it scrolls in and throws it away as it scrolls out.
            ListView {
                id: grid
                objectName: "vodGrid"
                // A cell: a card and the space after it, across and down.
                readonly property real cellWidth: gridWindow.cardWidth + gridWindow.spacing
                readonly property real cellHeight:
                    CardMetrics.posterHeight(gridWindow.cardWidth, Theme.factor) + gridWindow.spacing
                x: Theme.pageInset
                // A pixel to spare, so rounding never costs the view a column.
                width: gridWindow.columns * cellWidth + 1
                height: parent.height
                topMargin: gridWindow.spill
                bottomMargin: gridWindow.spill
                reuseItems: true
                cacheBuffer: Math.round(cellHeight * 2)
                keyNavigationEnabled: false
                boundsBehavior: Flickable.StopAtBounds
                Focus.group: true
                Focus.restoreLast: true
                // The first poster takes the focus when the grid first fills, not again: a
                // chip or a list chosen keeps the focus where it was.
                property bool entered: false
                onActiveFocusChanged: if (activeFocus) entered = true
                model: GridLineModel {
                    source: browser.items
                    columns: gridWindow.columns
                }
                // Near the end, the next page comes in.
                onContentYChanged: {
                    if (contentY - originY + height > contentHeight - 800)
                        browser.more()
                }
                // A focus scope: the list hands the focus to its current line, which passes
                // it on to the poster focused in it.
                delegate: FocusScope {
                    id: line
                    required property var model
                    width: grid.width
                    height: grid.cellHeight
                    // A line given to other posters shows their placeholders until their
                    // pictures are in, never the last posters' pictures.
                    ListView.onReused: {
                        for (let i = 0; i < cards.count; ++i)
                            cards.itemAt(i).picture.reset()
                    }

                    Repeater {
                        id: cards
                        model: gridWindow.columns
                        delegate: PosterCard {
                            required property int index
                            // The poster's place in the whole list.
                            readonly property int item: line.model.first + index
                            // The last line may be short: its cells past its posters stay empty.
                            readonly property bool filled: index < line.model.cells
                            objectName: "poster." + item
                            x: index * grid.cellWidth
                            visible: filled
                            // A line's values change one role after the other: its count of
                            // cells may be new while its titles are not yet.
                            title: filled ? line.model.title[index] ?? "" : ""
                            imageUrl: filled ? line.model.imageUrl[index] ?? "" : ""
                            subtitle: filled ? line.model.subtitle[index] ?? "" : ""
                            width: gridWindow.cardWidth
                            longPressEnabled: true
                            autofocus: item === 0 && !grid.entered
                            onTapped: browser.open(item)
                            onLongPressed: browser.toggleFavorite(item)
                        }
                    }
                }
            }
        }

        LumivoMessage {
            objectName: "vodEmpty"
            anchors.fill: gridWindow
            visible: grid.count === 0
            icon: "inbox"
            title: S.t.empty
        }
    }
}
