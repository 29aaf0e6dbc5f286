import QtQuick
import Lumivo

// A modal bottom sheet: on the modal layer (the whole window dimmed, the focus kept
// inside, Escape, the remote's back or a click beside it rejecting it), a dark surface
// rising from the bottom edge, at most 75 % of the window's height, whose rows scroll
// when there are more. Rows are LSheetRow, LSheetHeader and LSheetNote (or any
// focusable of their own).
LumivoModal {
    id: sheet
    default property alias content: column.data
    property real sheetWidth: 720
    // The first row to take the focus when the sheet shows.
    property Item initialFocus: null

    dim: 0.45

    Rectangle {
        id: surface
        objectName: "sheetSurface"
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(sheet.sheetWidth, sheet.width)
        height: Math.min(column.implicitHeight + 40, sheet.height * 0.75)
        radius: 16
        color: Qt.rgba(0x0B / 255, 0x10 / 255, 0x1A / 255, 0.97)
        border.color: Theme.outline
        border.width: 1
        // Square bottom corners, flush with the edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        MouseArea { anchors.fill: parent } // clicks on the sheet stay in it

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            width: 40
            height: 4
            radius: 2
            color: Theme.outline
        }

        Flickable {
            id: flick
            objectName: "sheetScroll"
            anchors.fill: parent
            anchors.topMargin: 24
            anchors.bottomMargin: 16
            contentWidth: width
            contentHeight: column.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            Column {
                id: column
                x: 16
                width: flick.width - 32
                spacing: 2
            }
        }
    }

    function open() {
        forceActiveFocus()
        Qt.callLater(() => {
            if (sheet.initialFocus)
                sheet.initialFocus.forceActiveFocus()
        })
    }
}
