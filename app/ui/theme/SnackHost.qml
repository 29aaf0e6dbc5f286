import QtQuick
import Lumivo

// The floating snack message at the bottom of the window.
Item {
    id: host
    anchors.fill: parent

    Rectangle {
        id: bubble
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Snackbar.visible ? 24 : -height
        width: Math.min(label.implicitWidth + 40, host.width - 48)
        height: label.implicitHeight + 28
        radius: 10
        color: Theme.raised
        border.color: Theme.outline
        border.width: 1
        visible: opacity > 0
        opacity: Snackbar.visible ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        Behavior on anchors.bottomMargin { NumberAnimation { duration: 150; easing.type: Easing.OutCubic } }

        LText {
            id: label
            anchors.centerIn: parent
            width: Math.min(implicitWidth, host.width - 88)
            text: Snackbar.text
            textStyle: Theme.bodyMedium
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        MouseArea { anchors.fill: parent; onClicked: Snackbar.dismiss() }
    }
}
