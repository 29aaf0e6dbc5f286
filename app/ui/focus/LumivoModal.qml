import QtQuick
import Lumivo

// The layer every dialog and sheet stands on: a modal focus group (`Focus.modal`: while
// it shows, arrows, Tab and Shift+Tab reach only its own elements) over the whole window,
// wherever its owner lies, so a page's dialog beside the shell's rail dims and shuts off
// the rail too. Its dimmed backdrop takes every click and hover behind it; Escape, the
// remote's back or, unless `closesOnOutsideClick` is false, a click there rejects it.
// What it shows goes in as its children.
FocusScope {
    id: layer
    // How dark the backdrop is.
    property real dim: 0.6
    // False: a click beside it answers nothing (only its own buttons, or Back).
    property bool closesOnOutsideClick: true
    signal rejected()

    z: 1000
    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    Focus.modal: true

    // The window's content item in the owner's coordinates. Again once shown and after
    // every resize: the owner may have moved (a page sliding in, the rail changing width).
    function cover() {
        const root = layer.Window.contentItem
        if (!root || !layer.parent)
            return
        const origin = layer.parent.mapFromItem(root, 0, 0)
        layer.x = origin.x
        layer.y = origin.y
        layer.width = root.width
        layer.height = root.height
    }
    onVisibleChanged: if (visible) { cover(); Qt.callLater(layer.cover) }
    onParentChanged: cover()
    // A Loader sizes what it loads after it is complete.
    Component.onCompleted: { cover(); Qt.callLater(layer.cover) }
    Connections {
        target: layer.Window.window
        // After the layout has followed the new size.
        function onWidthChanged() { Qt.callLater(layer.cover) }
        function onHeightChanged() { Qt.callLater(layer.cover) }
    }

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
            event.accepted = true
            layer.rejected()
        }
    }

    Rectangle {
        objectName: "modalBackdrop"
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, layer.dim)
        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            onClicked: if (layer.closesOnOutsideClick) layer.rejected()
        }
    }
}
