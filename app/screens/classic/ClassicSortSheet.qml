import QtQuick
import Lumivo

// The sorts of a classic movie grid in the theme's bottom sheet; the focus goes back to
// the button that opened it.
Item {
    id: sorts
    property string current: ""
    property Item returnTo: null
    property bool shown: false
    signal chosen(string key)

    anchors.fill: parent
    z: 1000

    readonly property var choices: [
        { key: "name_asc", text: "Nombre A-Z" },
        { key: "name_desc", text: "Nombre Z-A" },
        { key: "added_newest", text: "Novedades" },
        { key: "added_oldest", text: "Más antiguas" }
    ]

    function openFrom(item) {
        returnTo = item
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
        active: sorts.shown
        sourceComponent: LSheet {
            objectName: "sortSheet"
            sheetWidth: 480
            onRejected: sorts.close()
            Component.onCompleted: {
                initialFocus = rows.itemAt(0)
                open()
            }

            LSheetHeader {
                text: "Ordenar por"
            }
            Repeater {
                id: rows
                model: sorts.choices
                LSheetRow {
                    required property var modelData
                    objectName: "sort_" + modelData.key
                    text: modelData.text
                    iconName: "list"
                    marked: sorts.current === modelData.key
                    onTapped: {
                        const key = modelData.key
                        sorts.close()
                        sorts.chosen(key)
                    }
                }
            }
        }
    }
}
