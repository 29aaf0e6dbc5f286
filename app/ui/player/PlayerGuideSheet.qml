import QtQuick
import Lumivo

// The programme guide of the channel it was asked for: a programme a row, its start
// and, below it in the accent colour, its end; its title and two lines of description.
LSheet {
    id: sheet
    objectName: "guideSheet"
    required property PlayerSheets sheets
    onRejected: sheets.close()

    LSheetHeader {
        objectName: "guideTitle"
        text: sheet.sheets.guideTitle
    }

    Repeater {
        model: sheet.sheets.listings
        onItemAdded: (index, item) => {
            if (index === 0)
                sheet.initialFocus = item
        }
        LumivoFocusable {
            id: programme
            required property int index
            required property var modelData
            objectName: "programa " + index
            width: parent ? parent.width : 0
            height: Math.max(times.implicitHeight, texts.implicitHeight) + 20
            focusScale: 1.0
            radius: 10
            semanticLabel: modelData.start + " " + modelData.title

            Rectangle {
                anchors.fill: parent
                radius: programme.radius
                color: programme.hovered || programme.activeFocus ? Theme.hover : "transparent"
            }
            Column {
                id: times
                x: 14
                y: 10
                width: 64
                spacing: 2
                LText {
                    text: programme.modelData.start
                    textStyle: Theme.titleSmall
                    lineHeight: 1
                }
                LText {
                    text: programme.modelData.end
                    textStyle: Theme.bodySmall
                    lineHeight: 1
                    color: Theme.primary
                }
            }
            Column {
                id: texts
                anchors.left: times.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 14
                y: 10
                spacing: 4
                LText {
                    width: parent.width
                    text: programme.modelData.title
                    textStyle: Theme.titleSmall
                }
                LText {
                    width: parent.width
                    visible: text !== ""
                    text: programme.modelData.description
                    textStyle: Theme.bodySmall
                    color: Theme.textSecondary
                    wrapMode: Text.Wrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                }
            }
        }
    }
}
