import QtQuick
import Lumivo

// A row of posters of the content home: its title line over a horizontal list of
// cards 110 wide, 15 apart. `series` picks the series' picture and detail page.
Column {
    id: row
    property string title: ""
    property string subtitle: ""
    property var items: []
    property bool series: false
    property ClassicHomeState home
    property real textScale: 1
    signal opened(var item)

    width: parent ? parent.width : 0
    visible: items.length > 0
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
        model: row.items
        delegate: ClassicPosterCard {
            required property var modelData
            objectName: "posterCard"
            name: row.home.displayName(modelData, "name")
            imageUrl: row.home.posterImage(modelData, row.series)
            placeholderIcon: row.series ? "series" : "movie"
            textScale: row.textScale
            onTapped: row.opened(modelData)
        }
    }
}
