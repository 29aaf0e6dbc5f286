import QtQuick
import Lumivo

// One provider category of movies or series as a classic poster grid (MoviesScreen and
// SeriesScreen): the title bar with the search and, for movies, the sorts; the row of
// the watch-later list in the general categories; every tile with its watch-later mark.
// Every decision lives in ClassicCategoryState.
LPage {
    id: page
    property bool series: false
    property var credentials: ({})
    property string categoryId: ""
    property string categoryName: ""
    pageState: category

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real textScale: compact ? 0.9 : 1
    readonly property string placeholderIcon: series ? "tv" : "movie"

    ClassicCategoryState {
        id: category
        series: page.series
        credentials: page.credentials
        categoryId: page.categoryId
        categoryName: page.categoryName
        onLoadingChanged: if (!loading) Qt.callLater(page.restoreFocus)
    }
    Component.onCompleted: category.load()

    function restoreFocus() {
        if (category.loading)
            return
        if (grid.count > 0) {
            grid.positionViewAtBeginning()
            const first = grid.itemAtIndex(0)
            if (first) {
                first.card.forceActiveFocus()
                return
            }
        }
        titleBar.backButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: "#000000"
    }

    // While loading: the placeholder grid alone, no title bar.
    ClassicSkeletonGrid {
        objectName: "categorySkeleton"
        anchors.fill: parent
        anchors.margins: 24
        visible: category.loading
    }

    ClassicTitleBar {
        id: titleBar
        visible: !category.loading
        anchors { left: parent.left; right: parent.right; top: parent.top }
        compact: page.compact
        textScale: page.textScale
        title: category.categoryName
        middle: category.searching ? searchField : null

        ClassicIconButton {
            id: searchButton
            objectName: "categorySearch"
            visible: category.error === ""
            iconName: category.searching ? "close" : "search"
            tip: category.searching ? "Cerrar" : "Buscar"
            onTapped: {
                if (category.searching) {
                    category.closeSearch()
                    searchButton.forceActiveFocus()
                } else {
                    category.openSearch()
                    searchField.input.forceActiveFocus()
                }
            }
        }
        ClassicIconButton {
            id: sortButton
            objectName: "categorySort"
            visible: !page.series && category.error === ""
            iconName: "list"
            tip: "Ordenar"
            onTapped: sortSheet.openFrom(sortButton)
        }
    }
    LTextField {
        id: searchField
        objectName: "categorySearchField"
        visible: category.searching
        placeholderText: page.series ? "Buscar serie..." : "Buscar película..."
        // Each result shows from its start, the watch-later row included.
        input.onTextEdited: {
            category.setQuery(input.text)
            grid.positionViewAtBeginning()
        }
        Connections {
            target: category
            function onSearchingChanged() {
                if (!category.searching)
                    searchField.text = ""
            }
        }
    }

    LText {
        objectName: "categoryError"
        anchors.centerIn: parent
        width: Math.min(parent.width - 64, 720)
        visible: !category.loading && category.error !== ""
        text: category.error
        color: Qt.rgba(1, 1, 1, 0.85)
        font.pixelSize: 17 * page.textScale
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    LText {
        objectName: "categoryEmpty"
        anchors.centerIn: parent
        visible: !category.loading && category.error === "" && grid.count === 0
        text: "No hay contenido"
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: 18 * page.textScale
    }

    GridView {
        id: grid
        objectName: "categoryGrid"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        visible: !category.loading && category.error === "" && count > 0
        model: category.tiles
        clip: true
        keyNavigationEnabled: false
        reuseItems: true
        cacheBuffer: Math.max(0, 2 * height)
        boundsBehavior: Flickable.StopAtBounds
        readonly property real gap: 12
        readonly property int columns: Math.max(1, Math.ceil((width + gap) / (140 + gap)))
        readonly property real tileWidth: Math.floor(width / columns) - gap
        cellWidth: Math.floor(width / columns)
        cellHeight: Math.round(tileWidth / 0.65) + gap
        // The watch-later row scrolls with the grid as its header.
        header: category.showWatchLater ? watchLaterHeader : null

        Component {
            id: watchLaterHeader
            ClassicWatchLaterRow {
                objectName: "watchLaterRow"
                width: grid.width
                entries: category.watchLater
                placeholderIcon: page.placeholderIcon
                textScale: page.textScale
                onOpened: (index) => category.openWatchLater(index)
            }
        }

        // The card with its mark in the corner. The mark lies inside the card, where the
        // arrows cannot single it out: keys toggle it on the focused card with the menu
        // key, the pointer on the mark itself.
        delegate: Item {
            id: cell
            required property int index
            required property string title
            required property string image
            required property bool marked
            readonly property Item card: tile
            width: grid.tileWidth
            height: grid.cellHeight - grid.gap

            ClassicPosterCard {
                id: tile
                objectName: "tile" + cell.index
                anchors.fill: parent
                name: cell.title
                imageUrl: cell.image
                placeholderIcon: page.placeholderIcon
                textScale: page.textScale
                // A recycled cell, or one a search's result gave another item, shows the
                // placeholder until its new picture is in, never the last item's.
                keepsPicture: false
                onTapped: category.openTile(cell.index)
                Keys.onPressed: (event) => {
                    if (event.key === Qt.Key_Menu && !event.isAutoRepeat) {
                        event.accepted = true
                        category.toggleWatchLater(cell.index)
                    }
                }
            }
            ClassicWatchLaterMark {
                objectName: "mark" + cell.index
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 4
                z: tile.z + 1
                activeFocusOnTab: false
                marked: cell.marked
                onTapped: category.toggleWatchLater(cell.index)
            }
        }
    }

    ClassicSortSheet {
        id: sortSheet
        current: category.sortKey
        onChosen: (key) => category.sortBy(key)
    }
}
