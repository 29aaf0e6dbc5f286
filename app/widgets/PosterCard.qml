import QtQuick
import Lumivo

// A 2:3 poster card: the picture takes the focus (grown to 1.04 with a white ring
// while focused); the title (up to two lines) and an optional subtitle sit under it.
// The whole card, text included, is one mouse target. Width: the form factor's poster
// width unless given; height: CardMetrics.posterHeight, so every card of a row is as
// tall and a row can be laid out before its cards exist.
FocusScope {
    id: card
    property string title: ""
    property string imageUrl: ""
    property string subtitle: ""
    property bool longPressEnabled: false
    property bool autofocus: false
    readonly property alias picture: picture
    signal tapped()
    signal longPressed()

    implicitWidth: Theme.posterWidth
    implicitHeight: CardMetrics.posterHeight(width, Theme.factor)

    // A recycled delegate shows its new item's placeholder, never the last one's picture.
    ListView.onReused: picture.reset()
    GridView.onReused: picture.reset()

    LumivoFocusable {
        id: face
        objectName: "posterFace"
        width: card.width
        height: card.width * 1.5
        focus: true
        focusScale: CardMetrics.focusScale
        radius: 10
        semanticLabel: card.title
        longPressEnabled: card.longPressEnabled
        autofocus: card.autofocus
        onTapped: card.tapped()
        onLongPressed: card.longPressed()

        LumivoImage {
            id: picture
            anchors.fill: parent
            url: card.imageUrl
            fit: "cover"
            placeholderIcon: "movie"
        }
    }

    CardText {
        anchors.top: face.bottom
        width: card.width
        title: card.title
        subtitle: card.subtitle
        titleLines: 2
        longPressEnabled: card.longPressEnabled
        onTapped: card.tapped()
        onLongPressed: card.longPressed()
    }
}
