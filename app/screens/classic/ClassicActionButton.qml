import QtQuick
import Lumivo

// A labelled button of the classic screens: focused and activated by the classic rule,
// red for what deletes, a small progress ring instead of the label while it works.
LumivoFocusWrapper {
    id: button
    property string text: ""
    property bool danger: false
    property bool loading: false

    implicitWidth: Math.max(160, label.implicitWidth + 32)
    implicitHeight: 48
    width: implicitWidth
    height: implicitHeight
    radius: 10
    focusScale: 1.03
    opacity: enabled ? 1 : 0.45
    Accessible.name: text

    Rectangle {
        anchors.fill: parent
        radius: button.radius
        color: button.danger ? Qt.rgba(0.9, 0.2, 0.2, 0.18) : Qt.rgba(1, 1, 1, 0.1)
        border.width: 1
        border.color: button.danger ? "#E57373" : Qt.rgba(1, 1, 1, 0.25)
    }
    LText {
        id: label
        anchors.centerIn: parent
        visible: !button.loading
        text: button.text
        color: button.danger ? "#EF9A9A" : "#FFFFFF"
        font.pixelSize: 15
        font.weight: Font.DemiBold
        lineHeight: 1
    }
    LProgress {
        anchors.centerIn: parent
        visible: button.loading
        size: 22
        color: "#FFFFFF"
    }
}
