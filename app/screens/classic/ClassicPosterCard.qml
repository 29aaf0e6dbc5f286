import QtQuick
import Lumivo

// The poster card of the classic screens' rows and grids: the picture, cropped to fill
// (`placeholderIcon` while there is none or it fails), above the name on up to two
// centred lines. Focused and activated by the classic rule (key-down, click or tap);
// the whole card is one target. Extras laid over the card (a watch-later mark) are its
// children.
LumivoFocusWrapper {
    id: card
    property string name: ""
    property string imageUrl: ""
    property string placeholderIcon: "movie"
    property int nameLines: 2
    // Scales the name (the compact page's 0.9).
    property real textScale: 1
    // As LumivoImage has it: false in a grid, whose cells are given other items.
    property bool keepsPicture: true
    readonly property alias picture: picture
    readonly property real nameHeight: nameText.lineHeightPx * nameLines + 8

    width: 110
    height: 180
    radius: 10
    focusScale: 1.06
    Accessible.name: name

    // Opaque under the name too: the focus glow lies under the card.
    Rectangle {
        anchors.fill: parent
        radius: card.radius
        color: "#141A28"
    }
    LumivoImage {
        id: picture
        objectName: "posterPicture"
        width: card.width
        height: Math.max(0, card.height - card.nameHeight)
        url: card.imageUrl
        fit: "cover"
        placeholderIcon: card.placeholderIcon
        keepsPicture: card.keepsPicture
    }
    LText {
        id: nameText
        objectName: "posterName"
        readonly property real lineHeightPx: Math.ceil(font.pixelSize * 1.25)
        x: 4
        y: picture.height + 5
        width: card.width - 8
        text: card.name
        color: "#FFFFFF"
        font.pixelSize: Math.round(12 * card.textScale)
        horizontalAlignment: Text.AlignHCenter
        lineHeightMode: Text.FixedHeight
        lineHeight: lineHeightPx
        wrapMode: card.nameLines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: card.nameLines
        elide: Text.ElideRight
    }
}
