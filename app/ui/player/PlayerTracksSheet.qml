import QtQuick
import Lumivo

// The audio and subtitle sheet: the channel panel, the technical information, then the
// audio and the subtitle tracks, the one in use marked as it was when the sheet opened.
// The technical-information row has the first focus.
LSheet {
    id: sheet
    objectName: "tracksSheet"
    required property PlayerSheets sheets
    onRejected: sheets.close()

    Repeater {
        model: sheet.sheets.trackRows
        onItemAdded: (index, item) => {
            if (index === sheet.sheets.initialRow)
                sheet.initialFocus = item.row
        }
        Item {
            id: item
            required property int index
            required property var modelData
            readonly property Item row: choice
            width: parent ? parent.width : 0
            height: modelData.kind === "row" ? choice.height
                  : modelData.kind === "header" ? header.height : note.height

            LSheetRow {
                id: choice
                objectName: "sheetRow " + item.index
                visible: item.modelData.kind === "row"
                text: item.modelData.text
                iconName: item.modelData.icon || ""
                marked: item.modelData.marked === true
                onTapped: sheet.sheets.choose(item.index)
            }
            LSheetHeader {
                id: header
                visible: item.modelData.kind === "header"
                text: item.modelData.text
                divided: item.modelData.divided === true
            }
            LSheetNote {
                id: note
                visible: item.modelData.kind === "note"
                text: item.modelData.text
            }
        }
    }
}
