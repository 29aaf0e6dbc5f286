import QtQuick
import Lumivo

// The heading of a part of a bottom sheet, bold in the accent colour; with `divided` a
// line above separates it from the part before.
Item {
    id: header
    property string text: ""
    property bool divided: false

    width: parent ? parent.width : 0
    height: label.implicitHeight + (divided ? 29 : 16)

    Rectangle {
        visible: header.divided
        y: 6
        width: parent.width
        height: 1
        color: Theme.outline
    }
    LText {
        id: label
        x: 14
        width: parent.width - 28
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 6
        text: header.text
        textStyle: Theme.titleSmall
        font.weight: Font.Bold
        color: Theme.primary
    }
}
