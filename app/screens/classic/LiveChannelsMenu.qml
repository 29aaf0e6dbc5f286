import QtQuick
import Lumivo

// The menus of the live channels page as a bottom sheet: the page's own ("Restaurar
// canales eliminados") and a tile's ("Ocultar canal"). The focus goes back to where it
// was when it closes, or, after a hide, to the tile that took the hidden one's place.
Item {
    id: menu
    property LiveChannelsState live
    // The tile's row; -1 for the page's menu.
    property int row: -1
    property bool shown: false
    property Item returnTo: null
    // Where the focus waits while a hide is written: the channel's own tile.
    signal hiding(int row)

    anchors.fill: parent
    z: 1000

    function openFor(index) {
        returnTo = Window.activeFocusItem
        row = index
        shown = true
    }
    function close() {
        shown = false
        if (returnTo)
            returnTo.forceActiveFocus()
        returnTo = null
    }

    Loader {
        anchors.fill: parent
        active: menu.shown
        sourceComponent: LSheet {
            objectName: "liveMenuSheet"
            sheetWidth: 480
            initialFocus: menu.row >= 0 ? hideRow : restoreRow
            onRejected: menu.close()
            Component.onCompleted: open()

            LSheetHeader {
                text: menu.row >= 0 ? menu.live.channels.nameAt(menu.row) : menu.live.categoryName
            }
            LSheetRow {
                id: hideRow
                objectName: "menuHide"
                visible: menu.row >= 0
                text: "Ocultar canal"
                iconName: "close"
                onTapped: {
                    const row = menu.row
                    menu.returnTo = null
                    menu.close()
                    menu.hiding(row)
                    menu.live.hideChannel(row)
                }
            }
            LSheetRow {
                id: restoreRow
                objectName: "menuRestore"
                visible: menu.row < 0
                text: "Restaurar canales eliminados"
                iconName: "refresh"
                onTapped: {
                    menu.close()
                    menu.live.restoreChannels()
                }
            }
        }
    }
}
