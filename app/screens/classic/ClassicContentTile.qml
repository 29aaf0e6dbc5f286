import QtQuick
import Lumivo

// The tile of the classic screens' channel and category rows and grids, focused and
// activated by the classic rule (key-down, click or tap). Two faces:
// - a picture (`imageUrl`, fitted inside by default; `icon` on the placeholder while
//   there is none or it fails) over a bar with the name on `nameLines` lines;
// - `centred`: the icon and the name in the middle of the tile, no picture (category
//   tiles).
// Extras a screen lays over the tile (a favourite button, a menu) are its children.
LumivoFocusWrapper {
    id: tile
    property string name: ""
    property string imageUrl: ""
    property string icon: "live"
    // "contain" or "cover", as LumivoImage takes it.
    property string fit: "contain"
    property bool centred: false
    property int nameLines: 1
    // Scales the name and the icon (the compact page's 0.9).
    property real textScale: 1
    // As LumivoImage has it: false in a grid, whose cells are given other channels.
    property bool keepsPicture: true
    // Opaque: the focus glow lies under the tile.
    property color faceColor: "#1A2131"
    property color borderColor: Qt.rgba(1, 1, 1, 0.12)
    property real borderWidth: 1
    readonly property alias picture: picture
    readonly property real nameBarHeight: nameText.lineHeightPx * nameLines + 10

    width: 100
    height: 100
    radius: 12
    focusScale: 1.08
    Accessible.name: name

    Rectangle {
        anchors.fill: parent
        radius: tile.radius
        color: tile.faceColor
    }
    LumivoImage {
        id: picture
        objectName: "tilePicture"
        visible: !tile.centred
        x: 6
        y: 6
        width: tile.width - 12
        height: Math.max(0, tile.height - tile.nameBarHeight - 6)
        url: tile.centred ? "" : tile.imageUrl
        fit: tile.fit
        placeholderIcon: tile.icon
        keepsPicture: tile.keepsPicture
    }
    // The centred face's icon, made only for that face (grids of pictures make many tiles).
    Loader {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.verticalCenter
        anchors.bottomMargin: 2
        active: tile.centred
        sourceComponent: LIcon {
            name: tile.icon
            size: Math.round(Math.min(tile.height * 0.3, 36) * tile.textScale)
            color: "#FFFFFF"
        }
    }
    LText {
        id: nameText
        objectName: "tileName"
        readonly property real lineHeightPx: Math.ceil(font.pixelSize * 1.25)
        x: 6
        width: tile.width - 12
        y: tile.centred ? tile.height / 2 + 6
                        : tile.height - tile.nameBarHeight + (tile.nameBarHeight - height) / 2
        text: tile.name
        color: "#FFFFFF"
        font.pixelSize: Math.round(13 * tile.textScale)
        font.weight: tile.centred ? Font.DemiBold : Font.Normal
        horizontalAlignment: Text.AlignHCenter
        lineHeightMode: Text.FixedHeight
        lineHeight: lineHeightPx
        wrapMode: tile.nameLines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: tile.nameLines
        elide: Text.ElideRight
    }
    Rectangle {
        anchors.fill: parent
        radius: tile.radius
        color: "transparent"
        border.width: tile.borderWidth
        border.color: tile.borderColor
    }
}
