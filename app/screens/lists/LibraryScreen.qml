import QtQuick
import Lumivo

// "Mis listas": the catalog's lists as cards, the signed-in account's own server to
// import, and the dialogs that add and edit lists. Shown as the shell's lists
// destination or pushed on its own; either way it takes the account data map.
LPage {
    id: page
    objectName: "libraryScreen"
    property var accountData: ({})
    pageState: library

    LibraryState {
        id: library
        accountData: page.accountData
    }

    Component.onCompleted: library.start()

    // A dialog whose opener has gone (a deleted card) hands the focus to the add button.
    function restoreFocus() {
        if (library.ready)
            addButton.forceActiveFocus()
    }
    // A card that goes leaves the focus on the page itself, where no key reaches
    // anything: it goes to the add button. (A button that turns disabled hands its focus
    // on by itself, to the one beside it.)
    readonly property Item focusNow: Window.activeFocusItem
    onFocusNowChanged: if (focusNow === page) Qt.callLater(page.focusOffPage)
    function focusOffPage() {
        if (Window.activeFocusItem === page)
            page.restoreFocus()
    }

    // A list added while the page shows (here, from the linking page, by an import) is
    // scrolled into view; the cards of the first reading are not.
    property bool cardsRead: false
    Connections {
        target: library
        function onReadyChanged() { if (library.ready) Qt.callLater(() => page.cardsRead = true) }
    }
    function reveal(item) {
        if (!item)
            return
        const top = item.mapToItem(column, 0, 0).y + column.y
        const bottom = top + item.height + 16
        if (bottom > body.contentY + body.height)
            body.contentY = Math.min(body.lastY, bottom - body.height)
        else if (top < body.contentY)
            body.contentY = Math.max(0, top - 16)
    }

    // The title bar and the cards are groups of their own: Down from the title bar goes
    // to the first card's first button, and Left from it leaves the page (for the rail).
    FocusScope {
        id: titleBar
        focus: true
        Focus.group: true
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors.leftMargin: Theme.pageInset
        anchors.rightMargin: Theme.pageInset
        height: Theme.scaled(88)

        LText {
            objectName: "libraryTitle"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            text: S.t.lists
            textStyle: Theme.headlineMedium
            // One line: the style's extra line height would lift it above the buttons.
            lineHeight: 1
        }
        Row {
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            spacing: Theme.scaled(12)
            visible: library.ready
            LButton {
                id: linkButton
                objectName: "linkButton"
                // Lists arrive from the web account only where the build names one.
                visible: library.linkingConfigured
                kind: "outlined"
                iconName: "qr"
                text: S.t.fromWeb
                onTapped: library.openLinking()
            }
            LButton {
                id: addButton
                objectName: "addButton"
                kind: "filled"
                iconName: "add"
                text: S.t.addList
                // The first focus of the page when it is pushed or entered, never taken from
                // elsewhere (a shell destination is built while the rail has the focus).
                focus: true
                onTapped: library.openAdd()
            }
        }
    }

    LText {
        objectName: "libraryError"
        anchors.centerIn: parent
        visible: library.errorText !== ""
        text: library.errorText
        color: Theme.error
        textStyle: Theme.bodyLarge
    }
    LumivoLoading {
        anchors.fill: parent
        visible: !library.ready && library.errorText === ""
    }

    Flickable {
        id: body
        objectName: "libraryBody"
        visible: library.ready
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        anchors.leftMargin: Theme.pageInset - 16
        anchors.rightMargin: Theme.pageInset - 16
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Never past the end: the focus can scroll towards a layout that then shrinks
        // (texts still being laid out, a card that goes).
        readonly property real lastY: Math.max(0, contentHeight - height)
        onLastYChanged: if (contentY > lastY) contentY = lastY
        onContentYChanged: if (!moving && contentY > lastY) contentY = lastY

        Column {
            id: column
            x: 16
            y: 16
            width: body.width - 32
            spacing: Theme.scaled(16)
            Focus.group: true
            Focus.enterFirst: true

            LibraryImportCard {
                objectName: "importCard"
                width: parent.width
                visible: library.showImportCard
                onImportTapped: library.importAccount()
            }
            LText {
                objectName: "emptyText"
                width: parent.width
                visible: library.empty
                topPadding: Theme.scaled(48)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                textStyle: Theme.bodyLarge
                color: Theme.textSecondary
                text: "Todavía no has añadido ninguna lista. Lumivo no incluye canales: añade una cuenta Xtream Codes o una lista M3U sobre la que tengas derechos de acceso."
            }
            Repeater {
                model: library.cards
                onItemAdded: (index, item) => {
                    if (page.cardsRead)
                        Qt.callLater(page.reveal, item)
                }
                delegate: LibrarySourceCard {
                    required property int index
                    objectName: "sourceCard" + index
                    width: column.width
                    onRefreshTapped: library.refreshList(sourceId)
                    onEditTapped: library.openEdit(sourceId)
                    onDeleteTapped: library.deleteList(sourceId)
                }
            }
        }
    }

    LibraryAddDialog {
        form: library.addForm
        onSubmit: library.submitAdd()
        onCancel: library.cancelAdd()
        onDismissed: page.restoreFocus()
    }
    LibraryEditDialog {
        form: library.editForm
        onSave: library.saveEdit()
        onCancel: library.cancelEdit()
        onDismissed: page.restoreFocus()
    }
}
