import QtQuick
import Lumivo

// "Ver más tarde" above a classic grid: the whole watch-later list as a row of posters.
Column {
    id: row
    property var entries: []
    property string placeholderIcon: "movie"
    property real textScale: 1
    signal opened(int index)

    spacing: 10
    bottomPadding: 16

    LText {
        text: "Ver más tarde"
        color: "#FFFFFF"
        font.pixelSize: 20 * row.textScale
        font.weight: Font.Bold
        topPadding: 4
    }
    ListView {
        id: list
        objectName: "watchLaterList"
        width: row.width
        height: 190
        orientation: ListView.Horizontal
        spacing: 14
        clip: true
        keyNavigationEnabled: false
        reuseItems: true
        boundsBehavior: Flickable.StopAtBounds
        model: row.entries
        delegate: ClassicPosterCard {
            required property var modelData
            required property int index
            objectName: "watchLater" + index
            width: 110
            height: 180
            y: 4
            name: modelData.title
            imageUrl: modelData.image
            placeholderIcon: row.placeholderIcon
            textScale: row.textScale
            onTapped: row.opened(index)
            // A recycled card shows its new item's placeholder, never the last one's picture.
            ListView.onReused: picture.reset()
        }
    }
}
