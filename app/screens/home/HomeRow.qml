import QtQuick
import Lumivo

// One content row of the home page: its cards, wide (16:9) or posters, as the page
// state's model of that row gives them. A card opens its item; the card that takes the
// focus is told to the page state, which follows it across rebuilds.
SectionRow {
    id: row
    required property HomeState home
    // HomeState.Row of this row.
    required property int rowId
    required property string name
    required property HomeRowModel cards
    property bool wide: false
    property bool live: false
    property string placeholderIcon: "movie"
    property string fit: "cover"

    objectName: "row." + name
    visible: cards.count > 0
    model: cards
    cardHeight: wide ? CardMetrics.wideHeight(CardMetrics.wideWidth(Theme.factor), Theme.factor)
                     : CardMetrics.posterHeight(Theme.posterWidth, Theme.factor)
    delegate: wide ? wideCard : posterCard

    // The card at `index` takes the focus, scrolled into the row.
    function focusCard(index) {
        list.positionViewAtIndex(index, ListView.Contain)
        const card = list.itemAtIndex(index)
        if (card && !card.activeFocus)
            card.forceActiveFocus()
    }

    Component {
        id: wideCard
        WideCard {
            objectName: "card." + row.name + "." + index
            width: CardMetrics.wideWidth(Theme.factor)
            title: model.title
            subtitle: model.subtitle
            imageUrl: model.imageUrl
            progress: model.progress
            live: row.live
            placeholderIcon: row.placeholderIcon
            fit: row.fit
            onTapped: row.home.open(row.rowId, index)
            onActiveFocusChanged: if (activeFocus) row.home.noteFocus(row.rowId, index)
        }
    }
    Component {
        id: posterCard
        PosterCard {
            objectName: "card." + row.name + "." + index
            width: Theme.posterWidth
            title: model.title
            subtitle: model.subtitle
            imageUrl: model.imageUrl
            onTapped: row.home.open(row.rowId, index)
            onActiveFocusChanged: if (activeFocus) row.home.noteFocus(row.rowId, index)
        }
    }
}
