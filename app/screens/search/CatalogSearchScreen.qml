import QtQuick
import Lumivo

// The search over every list: the field in the top bar, the kind chips with the count
// and time of the last search, and the results, each with its logo, name, kind, year and
// list. Every decision lives in CatalogSearchState; this file binds and calls.
LPage {
    id: page
    objectName: "page.search"
    pageState: search

    CatalogSearchState {
        id: search
    }
    Component.onCompleted: search.start()

    Connections {
        target: search
        function onEditRequested() {
            field.input.deselect()
            field.input.cursorPosition = field.input.text.length
            field.input.forceActiveFocus()
        }
    }

    Item {
        id: topBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors.leftMargin: Theme.pageInset
        anchors.rightMargin: Theme.pageInset
        height: Theme.scaled(88)

        LTextField {
            id: field
            objectName: "searchField"
            // Over the chips rather than the whole page, so that down from it goes to them.
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            width: Math.min(parent.width, Theme.scaled(640))
            placeholderText: "Buscar canales, películas y series"
            // The page's first focus when it is pushed or entered, never taken from
            // elsewhere (a shell destination is built while the rail has the focus).
            input.objectName: "searchInput"
            input.focus: true
            onTextChanged: search.text = text
            onAccepted: search.submit()
        }
    }

    Flow {
        id: filters
        objectName: "searchFilters"
        anchors { left: parent.left; right: parent.right; top: topBar.bottom }
        anchors.leftMargin: Theme.pageInset
        anchors.rightMargin: Theme.pageInset
        spacing: 8

        Repeater {
            model: search.chips
            delegate: LChip {
                required property var modelData
                objectName: "chip." + modelData.kind
                text: modelData.label
                selected: search.selectedKinds.indexOf(modelData.kind) >= 0
                onTapped: search.toggleKind(modelData.kind)
            }
        }
        LText {
            objectName: "searchSummary"
            height: Math.max(implicitHeight, 36)
            visible: text !== ""
            verticalAlignment: Text.AlignVCenter
            leftPadding: 8
            text: search.summary
            textStyle: Theme.bodySmall
            color: Theme.textSecondary
        }
    }

    Item {
        id: body
        anchors { left: parent.left; right: parent.right; top: filters.bottom; bottom: parent.bottom }
        anchors.topMargin: 12

        LProgress {
            objectName: "searchLoading"
            anchors.centerIn: parent
            visible: !search.ready && search.failure === ""
            color: Theme.primary
        }

        LumivoMessage {
            objectName: "searchFailure"
            anchors.fill: parent
            visible: search.failure !== ""
            icon: "error"
            isError: true
            title: search.failure
        }

        Column {
            objectName: "searchEmpty"
            anchors.centerIn: parent
            width: Math.min(520, parent.width - 2 * Theme.pageInset)
            spacing: 16
            visible: search.ready && search.emptyText !== ""

            LText {
                objectName: "searchEmptyText"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                elide: Text.ElideNone
                text: search.emptyText
                color: Theme.textSecondary
            }
            LButton {
                objectName: "editQuery"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: search.canEditQuery
                kind: "outlined"
                iconName: "edit"
                text: "Editar búsqueda"
                onTapped: search.editQuery()
            }
        }

        ListView {
            id: resultList
            objectName: "searchResults"
            anchors.fill: parent
            visible: search.ready && search.resultCount > 0
            clip: true
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            reuseItems: true
            cacheBuffer: 64 * 6
            model: search.results
            Focus.group: true
            Focus.restoreLast: true

            delegate: SearchResultRow {
                width: ListView.view.width - 2 * Theme.pageInset
                x: Theme.pageInset
                onTapped: search.open(index)
            }
        }
    }
}
