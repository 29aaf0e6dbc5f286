import QtQuick
import Lumivo

// A network picture over its placeholder: a #202B3B box with an icon in the middle.
// Only http(s) addresses are loaded (anything else keeps the placeholder and asks
// nothing), through the app's image provider, decoded at the width shown times the
// display's pixel ratio. A new address keeps the old picture until the new one is in;
// a failed load shows the placeholder. Without a height of its own the box is as tall
// as its icon.
Item {
    id: root
    property string url: ""
    // "cover" fills the box and crops; "contain" fits the whole picture inside it.
    property string fit: "cover"
    property string placeholderIcon: "movie"
    readonly property url source: ImageCache.sourceFor(url)
    readonly property int decodeWidth: CardMetrics.decodeWidth(width, Screen.devicePixelRatio)
    // A picture is showing (not the placeholder).
    readonly property bool showing: shown >= 0
    property int shown: -1

    implicitHeight: width * 0.3

    // Drops the picture at once: a recycled card must not show its last item's picture.
    function reset() {
        shown = -1
        first.source = ""
        second.source = ""
        take()
    }

    // Loads the current source into the slot that is not showing.
    function take() {
        if (source.toString() === "") {
            shown = -1
            first.source = ""
            second.source = ""
            return
        }
        const showing = shown === 0 ? first : shown === 1 ? second : null
        if (showing && showing.source === source)
            return
        const spare = shown === 0 ? second : first
        spare.source = source
        settle(spare)
    }

    // A slot whose picture arrived takes over; a failure falls back to the placeholder.
    function settle(slot) {
        if (slot.source !== source)
            return
        if (slot.status === Image.Ready) {
            shown = slot === first ? 0 : 1
            const other = slot === first ? second : first
            other.source = ""
        } else if (slot.status === Image.Error) {
            shown = -1
            const other = slot === first ? second : first
            other.source = ""
        }
    }

    onSourceChanged: take()
    Component.onCompleted: take()

    Rectangle {
        anchors.fill: parent
        visible: !root.showing
        color: Theme.raised
        LIcon {
            anchors.centerIn: parent
            name: root.placeholderIcon
            color: Theme.placeholder
            size: Math.round((root.height > 0 ? root.height : root.width) * 0.3)
        }
    }

    Image {
        id: first
        anchors.fill: parent
        visible: root.shown === 0
        asynchronous: true
        fillMode: root.fit === "contain" ? Image.PreserveAspectFit : Image.PreserveAspectCrop
        sourceSize.width: root.decodeWidth
        smooth: true
        onStatusChanged: root.settle(first)
    }
    Image {
        id: second
        anchors.fill: parent
        visible: root.shown === 1
        asynchronous: true
        fillMode: first.fillMode
        sourceSize.width: root.decodeWidth
        smooth: true
        onStatusChanged: root.settle(second)
    }
}
