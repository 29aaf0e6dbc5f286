import QtQuick
import Lumivo

// The product logo at a given height, contained: its width follows the picture's
// proportions, and never passes maxWidth.
Image {
    property real logoHeight: 72
    property real maxWidth: 10000

    height: logoHeight
    width: Math.min(maxWidth, implicitWidth)
    source: "qrc:/Lumivo/assets/images/logo.png"
    sourceSize.height: logoHeight
    fillMode: Image.PreserveAspectFit
    // Drawn with the page's first frame, not a frame later.
    asynchronous: false
    // A small picture decoded again where it shows; a copy kept in the picture cache
    // outlived the window whose scene graph held its texture.
    cache: false
    smooth: true
}
