import QtQuick
import Lumivo

// The title line of a row of the content home: the title large and semi-bold, the
// subtitle under it in capitals, small and faint; `editable` adds "Editar" at the end.
Item {
    id: line
    property string title: ""
    property string subtitle: ""
    property bool editable: false
    property real textScale: 1
    signal editRequested()

    width: parent ? parent.width : 0
    height: Math.max(texts.implicitHeight, editButton.visible ? editButton.height : 0)

    Column {
        id: texts
        anchors.left: parent.left
        anchors.right: editButton.visible ? editButton.left : parent.right
        anchors.rightMargin: 12
        LText {
            objectName: "sectionTitle"
            width: parent.width
            text: line.title
            color: "#FFFFFF"
            font.pixelSize: Math.round(22 * line.textScale)
            font.weight: Font.DemiBold
        }
        LText {
            objectName: "sectionSubtitle"
            width: parent.width
            visible: line.subtitle !== ""
            text: line.subtitle.toUpperCase()
            color: Qt.rgba(1, 1, 1, 0.5)
            font.pixelSize: Math.round(12 * line.textScale)
            font.letterSpacing: 0.6
        }
    }
    LumivoFocusWrapper {
        id: editButton
        objectName: "editFavorites"
        visible: line.editable
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        width: editRow.implicitWidth + 24
        height: 36
        radius: 18
        Accessible.name: "Editar"
        onTapped: line.editRequested()
        Row {
            id: editRow
            anchors.centerIn: parent
            spacing: 6
            LIcon {
                anchors.verticalCenter: parent.verticalCenter
                name: "edit"
                size: 18
                color: "#FFB300"
            }
            LText {
                anchors.verticalCenter: parent.verticalCenter
                text: "Editar"
                color: "#FFB300"
                font.pixelSize: Math.round(14 * line.textScale)
                font.weight: Font.DemiBold
            }
        }
    }
}
