import QtQuick
import Lumivo

// A titled horizontal row of cards: the heading inset by the page inset, then a
// recycling list (only the cards on screen and about a screen around them exist, so
// only their pictures load) that a mouse drag scrolls. The row is one traversal group:
// the arrows move between its cards first and leave it at its ends or up and down.
// It is exactly as tall as its cards (`cardHeight`, from CardMetrics) plus its heading.
// Cards that scroll past the row's ends are cut there, so they never paint over what
// stands beside the row, while a focused card's growth and shadow spill over its top
// and bottom.
FocusScope {
    id: row
    property string title: ""
    property alias model: list.model
    property alias delegate: list.delegate
    property real cardHeight: CardMetrics.posterHeight(Theme.posterWidth, Theme.factor)
    // More room on the right (beside a side panel).
    property real trailingInset: 0
    readonly property alias list: list

    Focus.group: true
    implicitHeight: CardMetrics.rowHeight(cardHeight, Theme.factor)

    LText {
        id: heading
        objectName: "rowHeading"
        x: Theme.pageInset
        y: CardMetrics.headingAbove
        width: row.width - 2 * Theme.pageInset
        text: row.title
        textStyle: Theme.titleLarge
        lineHeightMode: Text.FixedHeight
        lineHeight: CardMetrics.headingLine(Theme.factor)
    }

    Item {
        id: window
        readonly property real spill: 32
        y: heading.y + heading.height + CardMetrics.headingBelow + CardMetrics.listPadding - spill
        width: row.width
        height: row.cardHeight + 2 * spill
        clip: true

        ListView {
            id: list
            objectName: "rowList"
            y: window.spill
            width: row.width
            height: row.cardHeight
            focus: true
            orientation: ListView.Horizontal
            spacing: CardMetrics.cardSpacing
            leftMargin: Theme.pageInset
            rightMargin: Theme.pageInset + row.trailingInset
            reuseItems: true
            cacheBuffer: Math.max(0, Math.round(row.width))
            keyNavigationEnabled: false
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.HorizontalFlick
        }
    }
}
