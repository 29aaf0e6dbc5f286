import QtQuick
import Lumivo

// A row of posters of the content home: its title line over a horizontal list of
// cards 110 wide, 15 apart. `posters` is the row's model (a row may hold thousands of
// titles; a card reads only its own); a card opens by its place in the row.
Column {
    id: row
    property string title: ""
    property string subtitle: ""
    property ClassicPosterModel posters: null
    property bool series: false
    property real textScale: 1
    readonly property int count: posters ? posters.count : 0
    signal opened(int index)

    width: parent ? parent.width : 0
    visible: count > 0
    spacing: 10

    HomeSectionTitle {
        title: row.title
        subtitle: row.subtitle
        textScale: row.textScale
    }
    ListView {
        id: list
        objectName: "posterList"
        width: row.width
        height: 180 + 16
        orientation: ListView.Horizontal
        spacing: 15
        clip: true
        leftMargin: 4
        rightMargin: 4
        topMargin: 8
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        cacheBuffer: 440
        reuseItems: true
        model: row.posters
        delegate: ClassicPosterCard {
            required property int index
            required property string title
            required property string image
            objectName: "posterCard"
            name: title
            imageUrl: image
            placeholderIcon: row.series ? "series" : "movie"
            textScale: row.textScale
            onTapped: row.opened(index)
            // A recycled card shows its new item's placeholder, never the last one's picture.
            ListView.onReused: picture.reset()
        }
    }
}
