import QtQuick
import QtQuick.Layouts
import Lumivo

// A modal dialog: on the modal layer (the whole window dimmed, the focus kept inside,
// Escape, the remote's back or a click beside it, where `closesOnOutsideClick`, rejecting
// it), a surface card in the middle with a title, content and a row of buttons.
LumivoModal {
    id: dialog
    property string title: ""
    property real dialogWidth: 460
    default property alias content: body.data
    property alias buttons: buttonRow.data

    visible: false

    function open() { visible = true; forceActiveFocus() }
    function close() { visible = false }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: Math.min(dialog.dialogWidth, dialog.width - 48)
        height: column.implicitHeight + 48
        radius: 16
        color: Theme.surface
        MouseArea { anchors.fill: parent } // clicks on the card stay in it
        ColumnLayout {
            id: column
            anchors.fill: parent
            anchors.margins: 24
            spacing: 16
            LText {
                Layout.fillWidth: true
                visible: dialog.title !== ""
                text: dialog.title
                textStyle: Theme.headlineSmall
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Column {
                id: body
                Layout.fillWidth: true
                spacing: 12
            }
            Row {
                id: buttonRow
                Layout.alignment: Qt.AlignRight
                spacing: 12
            }
        }
    }
}
