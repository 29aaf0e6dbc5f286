import QtQuick
import Lumivo

// "Gestionar Favoritos": the favourite channels in the user's order, dragged into a new
// order or moved one place with the row's arrows, and removed with its red button.
// FavoritesManagerState decides and stores everything; this file binds and calls.
LPage {
    id: page
    objectName: "favoritesManagerScreen"
    pageState: manager

    FavoritesManagerState { id: manager }
    Component.onCompleted: {
        manager.start()
        Qt.callLater(page.restoreFocus)
    }

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real textScale: compact ? 0.9 : 1

    function restoreFocus() {
        const row = list.itemAtIndex(Math.max(0, list.currentIndex))
        if (row)
            row.removeButton.forceActiveFocus()
        else
            backButton.forceActiveFocus()
    }
    // The row at `index`, or the back arrow when the list is empty.
    function focusRow(index, button) {
        if (list.count === 0) {
            backButton.forceActiveFocus()
            return
        }
        const at = Math.max(0, Math.min(index, list.count - 1))
        list.positionViewAtIndex(at, ListView.Contain)
        const row = list.itemAtIndex(at)
        if (row)
            row.focusButton(button)
    }

    Connections {
        target: manager
        function onLoadingChanged() {
            if (!manager.loading)
                Qt.callLater(() => { if (page) page.restoreFocus() })
        }
    }
    Connections {
        target: manager.favorites
        // A removed row's place goes to the row after it (or before, at the end).
        function onRowsRemoved(parent, first, last) {
            Qt.callLater(() => { if (page) page.focusRow(first, "remove") })
        }
    }

    Rectangle {
        anchors.fill: parent
        color: "#000000"
    }

    Rectangle {
        id: appBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64
        color: "#161616"

        ClassicIconButton {
            id: backButton
            objectName: "favoritesBack"
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            tip: "Volver"
            // The back arrow answers true; Escape and the remote's back leave without one.
            onTapped: Navigator.pop(true)
        }
        LText {
            anchors.left: backButton.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Gestionar Favoritos"
            color: "#FFFFFF"
            font.pixelSize: 22 * page.textScale
            font.weight: Font.Bold
            lineHeight: 1
        }
    }

    Item {
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: parent.bottom }

        LProgress {
            anchors.centerIn: parent
            visible: manager.loading
            size: 40
            color: "#FFFFFF"
        }
        LText {
            objectName: "favoritesEmpty"
            visible: !manager.loading && manager.favorites.count === 0
            anchors.centerIn: parent
            text: "No tienes favoritos aún"
            color: "#9E9E9E"
            font.pixelSize: 16 * page.textScale
        }

        ListView {
            id: list
            objectName: "favoritesList"
            visible: !manager.loading && manager.favorites.count > 0
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            clip: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            model: manager.favorites
            readonly property real rowHeight: 66
            readonly property real pitch: rowHeight + spacing

            // The star is drawn as the theme's icon: the fonts at hand may lack U+2B50.
            header: Item {
                width: list.width
                height: headerText.implicitHeight + 14
                Accessible.role: Accessible.StaticText
                Accessible.name: "Arrastra para ordenar tus canales ⭐"
                LText {
                    id: headerText
                    objectName: "favoritesHint"
                    text: "Arrastra para ordenar tus canales"
                    color: "#FFD54F"
                    font.pixelSize: 14 * page.textScale
                    lineHeight: 1
                }
                LIcon {
                    anchors.left: headerText.right
                    anchors.leftMargin: 6
                    anchors.verticalCenter: headerText.verticalCenter
                    name: "star"
                    size: Math.round(16 * page.textScale)
                    color: "#FFD54F"
                }
            }
            // Rows slide to their new places.
            move: Transition { NumberAnimation { properties: "y"; duration: FocusMotion.factor * 150 } }
            displaced: Transition { NumberAnimation { properties: "y"; duration: FocusMotion.factor * 150 } }

            delegate: FavoriteChannelRow {
                width: list.width
                height: list.rowHeight
                textScale: page.textScale
                pitch: list.pitch
                last: index === list.count - 1
                onMoveTo: (from, to, button) => {
                    manager.move(from, to)
                    Qt.callLater(() => { if (page) page.focusRow(to, button) })
                }
                onDropped: (from, gap) => manager.drop(from, gap)
                onRemove: (row) => manager.remove(row)
                listCount: list.count
            }
        }
    }
}
