import QtQuick
import QtQuick.Layouts
import Lumivo

// A modal dialog over the page: a dimmed backdrop and a surface card with a title,
// content and a row of buttons. It holds the focus while open; Escape (or the remote's
// back) rejects it, and so does a click on the backdrop unless `closesOnOutsideClick`
// is false.
FocusScope {
    id: dialog
    property string title: ""
    property real dialogWidth: 460
    property bool closesOnOutsideClick: true
    default property alias content: body.data
    property alias buttons: buttonRow.data
    signal rejected()

    visible: false
    anchors.fill: parent
    z: 1000

    function open() { visible = true; forceActiveFocus() }
    function close() { visible = false }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            dialog.rejected()
        }
    }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.6)
        MouseArea {
            anchors.fill: parent
            onClicked: if (dialog.closesOnOutsideClick) dialog.rejected()
        }
    }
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
