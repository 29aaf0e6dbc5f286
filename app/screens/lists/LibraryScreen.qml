import QtQuick
import Lumivo

// "Mis listas": the catalog's lists as cards, the signed-in account's own server to
// import, and the dialogs that add and edit lists. Shown as the shell's lists
// destination or pushed on its own; either way it takes the account data map.
LPage {
    id: page
    objectName: "libraryScreen"
    property var accountData: ({})
    pageState: state

    LibraryState {
        id: state
        accountData: page.accountData
    }

    Component.onCompleted: state.start()

    // A dialog whose opener has gone (a deleted card) hands the focus to the add button.
    function restoreFocus() {
        addButton.forceActiveFocus()
    }

    Item {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors.leftMargin: Theme.pageInset
        anchors.rightMargin: Theme.pageInset
        height: Theme.scaled(88)

        LText {
            objectName: "libraryTitle"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            text: S.t.lists
            textStyle: Theme.headlineMedium
        }
        Row {
            anchors { right: parent.right; verticalCenter: parent.verticalCenter }
            spacing: Theme.scaled(12)
            visible: state.ready
            LButton {
                id: linkButton
                objectName: "linkButton"
                kind: "outlined"
                iconName: "qr"
                text: S.t.fromWeb
                onTapped: state.openLinking()
            }
            LButton {
                id: addButton
                objectName: "addButton"
                kind: "filled"
                iconName: "add"
                text: S.t.addList
                autofocus: true
                onTapped: state.openAdd()
            }
        }
    }

    LText {
        objectName: "libraryError"
        anchors.centerIn: parent
        visible: state.errorText !== ""
        text: state.errorText
        color: Theme.error
        textStyle: Theme.bodyLarge
    }
    LProgress {
        anchors.centerIn: parent
        visible: !state.ready && state.errorText === ""
    }

    Flickable {
        id: body
        objectName: "libraryBody"
        visible: state.ready
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        anchors.leftMargin: Theme.pageInset - 16
        anchors.rightMargin: Theme.pageInset - 16
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: 16
            y: 16
            width: body.width - 32
            spacing: Theme.scaled(16)

            LibraryImportCard {
                objectName: "importCard"
                width: parent.width
                visible: state.showImportCard
                onImportTapped: state.importAccount()
            }
            LText {
                objectName: "emptyText"
                width: parent.width
                visible: state.empty
                topPadding: Theme.scaled(48)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                textStyle: Theme.bodyLarge
                color: Theme.textSecondary
                text: "Todavía no has añadido ninguna lista. Lumivo no incluye canales: añade una cuenta Xtream Codes o una lista M3U sobre la que tengas derechos de acceso."
            }
            Repeater {
                model: state.cards
                delegate: LibrarySourceCard {
                    required property int index
                    objectName: "sourceCard" + index
                    width: column.width
                    onRefreshTapped: state.refreshList(sourceId)
                    onEditTapped: state.openEdit(sourceId)
                    onDeleteTapped: state.deleteList(sourceId)
                }
            }
        }
    }

    LibraryAddDialog {
        form: state.addForm
        onSubmit: state.submitAdd()
        onCancel: state.cancelAdd()
        onDismissed: page.restoreFocus()
    }
    LibraryEditDialog {
        form: state.editForm
        onSave: state.saveEdit()
        onCancel: state.cancelEdit()
        onDismissed: page.restoreFocus()
    }
}
