import QtQuick
import Lumivo

// The centred card of a classic detail page: the poster beside the title line, the
// rating (and a series' genres), the watch-later button, the page's format choice
// (`formats`) and the synopsis.
Rectangle {
    id: card
    property ClassicDetailState detail
    property real textScale: 1
    property bool compact: false
    default property alias formats: formatArea.data
    readonly property alias watchLaterButton: watchLater
    readonly property real innerWidth: width - 2 * padding
    readonly property real padding: compact ? 16 : 28

    implicitHeight: Math.max(posterBox.height, info.implicitHeight) + 2 * padding
    radius: 20
    color: Qt.rgba(0.06, 0.07, 0.1, 0.78)
    border.width: 1
    border.color: Qt.rgba(1, 1, 1, 0.08)

    RoundedClip {
        id: posterBox
        x: card.padding
        y: card.padding
        radius: 12
        width: card.compact ? 120 : Math.min(220, card.innerWidth * 0.28)
        height: Math.round(width * 1.5)
        LumivoImage {
            objectName: "detailPoster"
            anchors.fill: parent
            url: card.detail.poster
            fit: "cover"
            placeholderIcon: card.detail.series ? "tv" : "movie"
        }
    }

    Column {
        id: info
        anchors.left: posterBox.right
        anchors.leftMargin: card.compact ? 16 : 28
        anchors.right: parent.right
        anchors.rightMargin: card.padding
        y: card.padding
        spacing: card.compact ? 10 : 14

        LText {
            objectName: "detailTitleLine"
            width: parent.width
            text: card.detail.titleLine
            color: "#FFFFFF"
            font.pixelSize: (card.compact ? 22 : 30) * card.textScale
            font.weight: Font.Bold
            wrapMode: Text.Wrap
            maximumLineCount: 3
        }
        LText {
            objectName: "detailRating"
            width: parent.width
            text: "★ " + card.detail.rating
                  + (card.detail.genres !== "" ? "   " + card.detail.genres : "")
            color: card.detail.hasRating ? "#FFC107" : Qt.rgba(1, 1, 1, 0.5)
            font.pixelSize: 16 * card.textScale
            font.weight: Font.DemiBold
            wrapMode: Text.Wrap
            maximumLineCount: 2
        }
        LumivoFocusWrapper {
            id: watchLater
            objectName: "detailWatchLater"
            width: watchLaterRow.implicitWidth + 32
            height: 44
            radius: 10
            focusScale: 1.03
            Accessible.name: card.detail.watchLaterLabel
            onTapped: card.detail.toggleWatchLater()
            Rectangle {
                anchors.fill: parent
                radius: watchLater.radius
                color: Qt.rgba(1, 1, 1, 0.1)
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.25)
            }
            Row {
                id: watchLaterRow
                anchors.centerIn: parent
                spacing: 8
                LIcon {
                    anchors.verticalCenter: parent.verticalCenter
                    name: card.detail.inWatchLater ? "check" : "schedule"
                    size: 20
                    color: card.detail.inWatchLater ? "#FFC107" : "#FFFFFF"
                }
                LText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: card.detail.watchLaterLabel
                    color: "#FFFFFF"
                    font.pixelSize: 14 * card.textScale
                    font.weight: Font.DemiBold
                    lineHeight: 1
                }
            }
        }
        Item {
            id: formatArea
            width: parent.width
            height: childrenRect.height
        }
        LText {
            objectName: "detailSynopsis"
            width: parent.width
            text: card.detail.synopsis
            color: Qt.rgba(1, 1, 1, 0.82)
            font.pixelSize: 15 * card.textScale
            lineHeight: 1.3
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
    }
}
