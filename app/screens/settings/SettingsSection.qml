import QtQuick
import Lumivo

// A titled section of the settings page: its title in the accent colour over a card
// holding its lines. The card is one traversal group: the arrows go through a
// section's lines before they leave it.
Column {
    id: section
    property string title: ""
    default property alias lines: lineColumn.data

    spacing: Theme.scaled(8)

    LText {
        objectName: "sectionTitle"
        leftPadding: Theme.scaled(4)
        text: section.title
        textStyle: Theme.titleSmall
        color: Theme.primary
        lineHeight: 1
    }
    Rectangle {
        id: card
        width: section.width
        height: lineColumn.implicitHeight
        radius: 12
        color: Theme.surface
        Focus.group: true

        Column {
            id: lineColumn
            width: parent.width
        }
    }
}
