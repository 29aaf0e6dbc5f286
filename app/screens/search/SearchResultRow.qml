import QtQuick
import Lumivo

// One result of the search: the logo (or the kind's icon), the name and the line with
// the kind, year and list, highlighted in the accent while focused.
LumivoFocusable {
    id: row
    required property int index
    required property string name
    required property string subtitle
    required property string logo
    required property string icon

    objectName: "result_" + index
    height: 64
    focusScale: 1.0
    semanticLabel: name

    ListView.onReused: picture.reset()

    Rectangle {
        anchors.fill: parent
        radius: row.radius
        color: row.activeFocus ? Qt.rgba(1, 0x78 / 255, 0x49 / 255, 0.25)
                               : (row.hovered ? Theme.hover : "transparent")
    }

    Item {
        id: logoBox
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 56
        height: 48

        LumivoImage {
            id: picture
            objectName: "resultLogo"
            anchors.fill: parent
            visible: row.logo !== ""
            url: row.logo
            fit: "contain"
            placeholderIcon: row.icon
        }
        LIcon {
            anchors.centerIn: parent
            visible: row.logo === ""
            name: row.icon
            size: 28
            color: Theme.textSecondary
        }
    }

    Column {
        anchors.left: logoBox.right
        anchors.leftMargin: 16
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        LText {
            objectName: "resultName"
            width: parent.width
            text: row.name
            textStyle: Theme.titleSmall
        }
        LText {
            objectName: "resultSubtitle"
            width: parent.width
            text: row.subtitle
            textStyle: Theme.bodySmall
            color: Theme.textSecondary
        }
    }
}
