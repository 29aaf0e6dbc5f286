import QtQuick
import Lumivo

// A network picture over its placeholder: a #202B3B box with an icon in the middle.
// Only http(s) addresses are loaded (anything else keeps the placeholder and asks
// nothing), through the app's image provider, decoded at the width shown times the
// display's pixel ratio. A new address keeps the old picture until the new one is in
// (unless `keepsPicture` is false); a failed load shows the placeholder. Without a height of its own the box is as tall
// as its icon.
Item {
    id: root
    property string url: ""
    // "cover" fills the box and crops; "contain" fits the whole picture inside it.
    property string fit: "cover"
    property string placeholderIcon: "movie"
    readonly property url source: ImageCache.sourceFor(url)
    // Sources are compared as urls, this one included: each reading of a url as text
    // makes a new script string, and a grid scrolling through its logos made so many that
    // the script engine collected its garbage several times a second.
    readonly property url none: ""
    readonly property int decodeWidth: CardMetrics.decodeWidth(width, Theme.pixelRatio)
    // A picture is showing (not the placeholder).
    readonly property bool showing: shown >= 0
    property int shown: -1
    // False where a new address means another item (a grid's cell given another row): the
    // placeholder shows at once until the new picture is in, never the last item's.
    property bool keepsPicture: true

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
        if (source === none) {
            shown = -1
            first.source = ""
            second.source = ""
            return
        }
        const showing = shown === 0 ? first : shown === 1 ? second : null
        if (showing && showing.picture === source)
            return
        load(shown === 0 ? second : first)
    }

    // A picture still in memory loads at once, without a round through the provider's
    // threads; any other asynchronously.
    function load(slot) {
        const cached = ImageCache.cachedSourceFor(url, decodeWidth)
        slot.picture = source
        slot.asynchronous = cached === none
        slot.source = slot.asynchronous ? source : cached
        settle(slot)
    }

    // A slot whose picture arrived takes over; a failure falls back to the placeholder.
    function settle(slot) {
        if (slot.picture !== source || slot.source === none)
            return
        const other = slot === first ? second : first
        if (slot.status === Image.Ready) {
            shown = slot === first ? 0 : 1
            other.source = ""
        } else if (slot.status === Image.Error) {
            // Dropped from memory since it was looked up: from the network after all.
            if (!slot.asynchronous) {
                slot.asynchronous = true
                slot.source = source
                return
            }
            shown = -1
            other.source = ""
        }
    }

    onSourceChanged: keepsPicture ? take() : reset()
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
        // The network source the slot stands for (its own may be the cached one).
        property url picture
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
        property url picture
        anchors.fill: parent
        visible: root.shown === 1
        asynchronous: true
        fillMode: first.fillMode
        sourceSize.width: root.decodeWidth
        smooth: true
        onStatusChanged: root.settle(second)
    }
}
