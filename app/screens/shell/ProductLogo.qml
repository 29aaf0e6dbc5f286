import QtQuick
import Lumivo

// The product logo at a given height, its width following the picture. Until the
// picture is in the application's resources the product name stands in for it.
Item {
    id: logo
    property real logoHeight: 72
    // The widest it may be; the name shrinks to fit.
    property real maxWidth: 10000
    readonly property bool pictureShown: picture.status === Image.Ready

    implicitHeight: logoHeight
    height: logoHeight

    ProductLogoSource { id: where }
    implicitWidth: Math.min(maxWidth, pictureShown ? picture.paintedWidth : name.implicitWidth)

    Image {
        id: picture
        anchors.centerIn: parent
        height: logo.logoHeight
        width: Math.min(implicitWidth, logo.maxWidth)
        source: where.source
        sourceSize.height: logo.logoHeight
        fillMode: Image.PreserveAspectFit
        asynchronous: false // drawn with the page's first frame
        smooth: true
        visible: logo.pictureShown
    }
    LText {
        id: name
        anchors.centerIn: parent
        visible: !logo.pictureShown
        text: "Lumivo"
        color: "#FFFFFF"
        width: Math.min(implicitWidth, logo.maxWidth)
        fontSizeMode: Text.HorizontalFit
        minimumPixelSize: 10
        elide: Text.ElideNone
        font.pixelSize: Math.round(logo.logoHeight * 0.5)
        font.weight: Font.Black
        font.letterSpacing: 1
    }
}
