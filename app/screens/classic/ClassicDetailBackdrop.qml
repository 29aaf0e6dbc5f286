import QtQuick
import Qt5Compat.GraphicalEffects
import Lumivo

// The full-page background of a classic detail page: the backdrop picture, blurred once
// when it has loaded (a small decode, kept as a texture), under a dark veil; black
// without a picture or while it loads.
Item {
    id: backdrop
    property string url: ""

    Rectangle {
        anchors.fill: parent
        color: "#000000"
    }
    Image {
        id: picture
        anchors.fill: parent
        visible: false
        source: ImageCache.sourceFor(backdrop.url)
        asynchronous: true
        fillMode: Image.PreserveAspectCrop
        // A blurred picture needs no detail: a small decode blurs cheaply.
        sourceSize.width: 480
        cache: true
    }
    FastBlur {
        objectName: "detailBackdrop"
        anchors.fill: parent
        source: picture
        radius: 48
        // Drawn once into its own texture: the picture does not change.
        cached: true
        visible: picture.status === Image.Ready
    }
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.72)
    }
}
