import QtQuick
import Lumivo

// The bar over a classic content page: the back arrow, the title (or what `middle`
// holds instead, the search field) and the page's buttons at the right end.
Item {
    id: bar
    property string title: ""
    property real textScale: 1
    property bool compact: false
    // Items laid out at the right end, left to right.
    default property alias actions: actionRow.data
    // Shown in the title's place when set (the search field).
    property Item middle: null
    readonly property alias backButton: back

    height: compact ? 56 : 68

    ClassicIconButton {
        id: back
        objectName: "classicBack"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        iconName: "back"
        tip: "Volver"
        onTapped: Navigator.back()
    }
    Item {
        id: middleArea
        anchors.left: back.right
        anchors.leftMargin: 16
        anchors.right: actionRow.left
        anchors.rightMargin: 16
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        LText {
            objectName: "classicBarTitle"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            visible: bar.middle === null
            text: bar.title
            color: "#FFFFFF"
            font.pixelSize: 22 * bar.textScale
            font.weight: Font.Bold
            lineHeight: 1
        }
    }
    onMiddleChanged: if (middle) {
        middle.parent = middleArea
        middle.anchors.verticalCenter = middleArea.verticalCenter
        middle.width = Qt.binding(() => middleArea.width)
    }
    Row {
        id: actionRow
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
    }
}
