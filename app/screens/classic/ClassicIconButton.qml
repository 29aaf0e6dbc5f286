import QtQuick
import Lumivo

// A round icon button of the classic screens' bars: focused and activated by the classic
// rule; `busy` shows a small progress ring instead of the icon. Grid delegates carry
// these too, so the ring and the pointer's tip are made only while they show.
LumivoFocusWrapper {
    id: button
    property string iconName: ""
    property string tip: ""
    property bool busy: false
    property color iconColor: "#FFFFFF"
    property int iconSize: 22

    width: 44
    height: 44
    radius: 22
    focusScale: 1.1
    opacity: enabled ? 1 : 0.45
    Accessible.name: tip

    Rectangle {
        anchors.fill: parent
        radius: button.radius
        color: Qt.rgba(1, 1, 1, hover.hovered ? 0.16 : 0.08)
    }
    LIcon {
        anchors.centerIn: parent
        visible: !button.busy
        name: button.iconName
        size: button.iconSize
        color: button.iconColor
    }
    Loader {
        anchors.centerIn: parent
        active: button.busy
        sourceComponent: LProgress {
            size: 22
            color: "#FFFFFF"
        }
    }
    HoverHandler { id: hover }
    // The tip shows under the pointer's button only: keys have the accessible name.
    Loader {
        anchors.top: parent.bottom
        anchors.topMargin: 6
        anchors.horizontalCenter: parent.horizontalCenter
        active: hover.hovered && button.tip !== ""
        sourceComponent: Rectangle {
            width: tipText.implicitWidth + 16
            height: tipText.implicitHeight + 8
            radius: 4
            color: "#E0303030"
            LText {
                id: tipText
                anchors.centerIn: parent
                text: button.tip
                color: "#FFFFFF"
                font.pixelSize: 12
            }
        }
    }
}
