import QtQuick
import Lumivo

// The live channels of one category as a grid of logo tiles, with the search by name or
// number, the favourite heart and the tile's menu, and the mini player on top.
// LiveChannelsState decides everything; this file binds and calls.
LPage {
    id: page
    objectName: "liveChannelsScreen"
    // The opener's AccountMap, or a plain account map of its own.
    property AccountMap account: null
    property var accountData: ({})
    property string categoryId: ""
    property string categoryName: ""
    pageState: live

    LiveChannelsState {
        id: live
        account: page.account
        accountData: page.accountData
        categoryId: page.categoryId
        categoryName: page.categoryName
    }
    Component.onCompleted: {
        live.start()
        Qt.callLater(page.restoreFocus)
    }

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real textScale: compact ? 0.9 : 1

    // A cell's heart or menu at rest: the button's face, drawn as the button draws it, in
    // its place over the tile; a touch acts on it as on the button.
    component CellFace: ClassicIconFace {
        id: face
        property rect geometry
        signal tapped()
        z: 2
        x: geometry.x
        y: geometry.y
        width: geometry.width
        height: geometry.height
        radius: geometry.width / 2
        TapHandler {
            // The tile under it never sees the touch.
            gesturePolicy: TapHandler.WithinBounds
            onTapped: face.tapped()
        }
    }
    // A cell's heart or menu while the cell is in use, in the same place.
    component CellButton: ClassicIconButton {
        property rect geometry
        x: geometry.x
        y: geometry.y
        width: geometry.width
        height: geometry.height
        radius: width / 2
    }
    readonly property bool showingGrid:
        !live.loading && live.errorText === "" && live.channels.count > 0
    // The channel of the tile that had the focus last, where it goes back to.
    property int lastTile: 0

    function restoreFocus() {
        if (live.searching)
            searchField.input.forceActiveFocus()
        else if (showingGrid)
            focusTile(lastTile)
        else
            backButton.forceActiveFocus()
    }
    // The tile at `row`, made first when the grid had not yet.
    function focusTile(row) {
        const count = live.channels.count
        if (count === 0) {
            backButton.forceActiveFocus()
            return
        }
        const at = Math.max(0, Math.min(row, count - 1))
        const lineIndex = Math.floor(at / body.columns)
        grid.positionViewAtIndex(lineIndex, ListView.Contain)
        const line = grid.itemAtIndex(lineIndex)
        const cell = line ? line.cellAt(at - lineIndex * body.columns) : null
        if (cell)
            cell.tile.forceActiveFocus()
    }

    // The first tile takes the focus when the channels arrive, unless the user is typing.
    Connections {
        target: live
        function onChannelHidden(row) { Qt.callLater(() => { if (page) page.focusTile(row) }) }
        function onLoadingChanged() {
            if (!live.loading && !live.searching)
                Qt.callLater(() => { if (page) page.focusTile(0) })
        }
        // The field takes the focus as it opens; closed, the focus stays in the bar.
        function onSearchingChanged() {
            if (live.searching && !searchField.input.activeFocus) {
                searchField.text = live.searchText
                searchField.input.forceActiveFocus()
            } else if (!live.searching && searchField.text !== "") {
                searchField.text = ""
            }
        }
    }

    PageBackdrop {
        // A dark diagonal: down the page, and a wash from the top left corner.
        anchors.fill: parent
        topColor: "#141A2E"
        bottomColor: "#05060B"
        washColor: Qt.rgba(0.16, 0.2, 0.36, 0.35)
    }

    Item {
        id: appBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64

        ClassicIconButton {
            id: backButton
            objectName: "liveBack"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            tip: "Volver"
            onTapped: Navigator.pop()
        }
        LText {
            objectName: "liveTitle"
            visible: !live.searching
            anchors.left: backButton.right
            anchors.leftMargin: 16
            anchors.right: searchButton.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: live.categoryName
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.pixelSize: 22 * page.textScale
            font.weight: Font.Bold
            lineHeight: 1
        }
        LTextField {
            id: searchField
            objectName: "liveSearch"
            visible: live.searching
            anchors.left: backButton.right
            anchors.leftMargin: 16
            anchors.right: searchButton.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            placeholderText: "Buscar canal..."
            inputMethodHints: Qt.ImhNoPredictiveText
            // Each result shows from its start.
            onTextChanged: {
                if (live.searching) {
                    live.setSearchText(text)
                    grid.positionViewAtBeginning()
                }
            }
            // Enter takes the user to the channels found.
            onAccepted: page.focusTile(0)
        }
        ClassicIconButton {
            id: searchButton
            objectName: "liveSearchToggle"
            anchors.right: menuButton.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            iconName: live.searching ? "close" : "search"
            tip: live.searching ? "Cerrar búsqueda" : "Buscar"
            onTapped: {
                const closing = live.searching
                live.toggleSearch()
                if (closing)
                    searchButton.forceActiveFocus()
            }
        }
        ClassicIconButton {
            id: menuButton
            objectName: "liveMenu"
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "more"
            tip: "Más opciones"
            onTapped: pageMenu.openFor(-1)
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: parent.bottom }

        // The grid's geometry: tiles at most 130 wide, square, 10 apart, 8 from the edges.
        readonly property real margin: 8
        readonly property real gap: 10
        readonly property int columns: Math.max(1, Math.ceil((width - 2 * margin + gap) / (130 + gap)))
        readonly property real tileSize: Math.floor((width - 2 * margin - (columns - 1) * gap) / columns)

        // While loading: placeholder tiles laid out as the channels will be.
        Grid {
            objectName: "liveSkeleton"
            visible: live.loading
            x: 16
            y: 16
            columns: Math.max(1, Math.ceil((body.width - 32 + body.gap) / (130 + body.gap)))
            spacing: body.gap
            readonly property real size: Math.floor((body.width - 32 - (columns - 1) * body.gap) / columns)
            Repeater {
                model: 12
                Rectangle {
                    width: parent.size
                    height: parent.size
                    radius: 12
                    color: Qt.rgba(1, 1, 1, 0.05)
                    border.color: Qt.rgba(1, 1, 1, 0.08)
                }
            }
        }

        LText {
            objectName: "liveError"
            visible: !live.loading && live.errorText !== ""
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 640)
            text: live.errorText
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.pixelSize: 16 * page.textScale
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        LText {
            objectName: "liveEmpty"
            visible: !live.loading && live.errorText === "" && live.channels.count === 0
            anchors.centerIn: parent
            text: "No hay canales aquí"
            color: "#B0B8C8"
            font.pixelSize: 16 * page.textScale
        }

        LText {
            id: countLine
            objectName: "liveCount"
            visible: page.showingGrid
            x: body.margin + 4
            y: 4
            text: live.countText
            color: "#8A93A6"
            font.pixelSize: 12 * page.textScale
        }

        // The grid as a list of lines of tiles: a list recycles the lines that scroll away
        // for the ones that come into view, where a grid view makes every tile anew as it
        // scrolls in and throws it away as it scrolls out.
        ListView {
            id: grid
            objectName: "liveGrid"
            // A cell: a tile and the space after it, across and down.
            readonly property real cellWidth: body.tileSize + body.gap
            readonly property real cellHeight: body.tileSize + body.gap
            visible: page.showingGrid
            // As wide as its cells: the last column's gap lies beyond the right margin.
            x: body.margin
            width: body.columns * cellWidth
            anchors { top: countLine.bottom; bottom: parent.bottom }
            anchors.topMargin: 4
            topMargin: body.margin
            bottomMargin: body.margin
            clip: true
            reuseItems: true
            cacheBuffer: Math.max(0, 2 * cellHeight)
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            model: GridLineModel {
                source: live.channels
                columns: body.columns
            }

            // A focus scope: the list hands the focus to its current line, which passes it
            // on to the tile (or button) focused in it.
            delegate: FocusScope {
                id: line
                required property var model
                // Each role is read once for the line's cells: every read of a role
                // makes a new script array of the line's values.
                readonly property var names: model.name
                readonly property var logos: model.logo
                readonly property var favorites: model.favorite
                width: grid.width
                height: grid.cellHeight
                function cellAt(column) { return cells.itemAt(column) }

                Repeater {
                    id: cells
                    model: body.columns
                    // A group: Right from the tile goes to its own heart before the next tile.
                    // A scope: the focus passing between the tile and its buttons stays in it.
                    delegate: FocusScope {
                        id: cell
                        required property int index
                        // The channel's place in the channels shown.
                        readonly property int channel: line.model.first + index
                        // The last line may be short: its cells past its channels stay empty.
                        readonly property bool filled: index < line.model.cells
                        // A line's values change one role after the other: its count of
                        // cells may be new while its names, logos and marks are not yet.
                        readonly property bool favorite:
                            filled && line.favorites[index] === true
                        readonly property alias tile: tile
                        // The heart and the menu are buttons while the cell is in use: the
                        // focus is in it (on the tile not while an arrow is held: the focus
                        // passes through then), the pointer is on it, or a button still
                        // eases its focus out. At rest each is its face only: the two buttons
                        // of each of the fifty cells a grid first shows were near a third of
                        // the time it took to make them.
                        readonly property bool inUse: filled &&
                            ((activeFocus && !(tile.activeFocus && FocusMotion.keyHeld))
                             || hover.hovered || buttonsFading)
                        property bool buttonsFading: false
                        readonly property string heartIcon:
                            favorite ? "favorite" : "favorite_outline"
                        readonly property color heartColor: favorite ? "#E53935" : "#FFFFFF"
                        // The heart and the menu stand out of the tile's right edge, so the
                        // arrows reach them from the tile (Right) and step between them (Up,
                        // Down); over the tile, also while it grows with the focus.
                        readonly property rect heartGeometry:
                            Qt.rect(body.tileSize - 30 + 6, 4, 30, 30)
                        // In the corner: a little further from the tile's middle than the
                        // heart, so Right from the tile lands on the heart.
                        readonly property rect menuGeometry:
                            Qt.rect(body.tileSize - 26 + 6, body.tileSize - 26 - 4, 26, 26)
                        x: index * grid.cellWidth
                        width: grid.cellWidth
                        height: grid.cellHeight
                        visible: filled
                        Focus.group: true

                        function toggleFavorite() { live.toggleFavorite(cell.channel) }
                        function openMenu() { pageMenu.openFor(cell.channel) }

                        HoverHandler {
                            id: hover
                            // Not while an arrow key is held: the grid moves under a resting
                            // pointer then.
                            enabled: !FocusMotion.keyHeld
                        }

                        ClassicContentTile {
                            id: tile
                            objectName: "channelTile_" + cell.channel
                            width: body.tileSize
                            height: body.tileSize
                            name: cell.filled ? line.names[cell.index] ?? "" : ""
                            imageUrl: cell.filled ? line.logos[cell.index] ?? "" : ""
                            icon: "tv"
                            textScale: page.textScale
                            // A recycled line, or one the filter gave other channels, shows
                            // the placeholder until its logo is in, never the last channel's.
                            keepsPicture: false
                            borderColor: cell.favorite ? "#E53935" : Qt.rgba(1, 1, 1, 0.12)
                            borderWidth: cell.favorite ? 1.5 : 1
                            onTapped: live.play(cell.channel)
                            onActiveFocusChanged: if (activeFocus) page.lastTile = cell.channel
                        }
                        // At rest (a pointer makes the buttons first).
                        CellFace {
                            objectName: "heartFace"
                            visible: !buttons.item
                            geometry: cell.heartGeometry
                            size: 18
                            name: cell.heartIcon
                            color: cell.heartColor
                            onTapped: cell.toggleFavorite()
                        }
                        CellFace {
                            objectName: "menuFace"
                            visible: !buttons.item
                            geometry: cell.menuGeometry
                            size: 16
                            name: "more"
                            onTapped: cell.openMenu()
                        }
                        Loader {
                            id: buttons
                            anchors.fill: parent
                            z: 2
                            active: cell.inUse
                            sourceComponent: Item {
                                Binding {
                                    target: cell
                                    property: "buttonsFading"
                                    value: heart.focusShown > 0 || menu.focusShown > 0
                                }
                                CellButton {
                                    id: heart
                                    objectName: "channelHeart_" + cell.channel
                                    geometry: cell.heartGeometry
                                    iconSize: 18
                                    iconName: cell.heartIcon
                                    iconColor: cell.heartColor
                                    tip: cell.favorite ? "Quitar de favoritos" : "Añadir a favoritos"
                                    onTapped: cell.toggleFavorite()
                                }
                                CellButton {
                                    id: menu
                                    objectName: "channelMenu_" + cell.channel
                                    geometry: cell.menuGeometry
                                    iconSize: 16
                                    iconName: "more"
                                    tip: "Opciones del canal"
                                    onTapped: cell.openMenu()
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // The grid and its bar as one area to draw again while an arrow key is held.
    HeldKeyRepaint {
        anchors.fill: parent
        z: 9
    }
    MiniPlayerWidget {
        z: 10
    }

    LiveChannelsMenu {
        id: pageMenu
        live: live
        onHiding: (row) => page.focusTile(row)
    }
}
