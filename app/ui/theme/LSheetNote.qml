import QtQuick
import Lumivo

// A small grey note of a bottom sheet (there is nothing to choose here, and why).
Item {
    id: note
    property string text: ""

    width: parent ? parent.width : 0
    height: label.implicitHeight + 16

    LText {
        id: label
        x: 14
        width: parent.width - 28
        anchors.verticalCenter: parent.verticalCenter
        text: note.text
        textStyle: Theme.bodySmall
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
}
