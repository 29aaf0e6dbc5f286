import QtQuick
import Lumivo

// The text under a card's picture: 6 px below it, the title in title small (cut with
// an ellipsis after `titleLines`), then the subtitle in body small on one line. Lines
// are exactly as tall as CardMetrics counts them. A click here is a click on the card.
Item {
    id: block
    property string title: ""
    property string subtitle: ""
    property int titleLines: 1
    property bool longPressEnabled: false
    signal tapped()
    signal longPressed()

    height: CardMetrics.textGap + titleLines * CardMetrics.titleLine(Theme.factor)
            + CardMetrics.subtitleLine(Theme.factor)

    LText {
        id: titleText
        objectName: "cardTitle"
        y: CardMetrics.textGap
        width: block.width
        text: block.title
        textStyle: Theme.titleSmall
        lineHeightMode: Text.FixedHeight
        lineHeight: CardMetrics.titleLine(Theme.factor)
        wrapMode: block.titleLines > 1 ? Text.Wrap : Text.NoWrap
        maximumLineCount: block.titleLines
    }
    LText {
        objectName: "cardSubtitle"
        anchors.top: titleText.bottom
        width: block.width
        visible: block.subtitle !== ""
        text: block.subtitle
        textStyle: Theme.bodySmall
        lineHeightMode: Text.FixedHeight
        lineHeight: CardMetrics.subtitleLine(Theme.factor)
    }
    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: block.tapped()
        onPressAndHold: (mouse) => {
            if (block.longPressEnabled)
                block.longPressed()
            else
                mouse.accepted = false
        }
    }
}
