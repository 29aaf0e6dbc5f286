import QtQuick
import Lumivo

// A 16:9 card (channels, continue watching): 1.6 poster widths wide. Over the surface
// colour the picture fills the box, or sits inside it with a 12 % margin when it is
// contained (channel logos); a live badge at the top left and a progress bar along the
// bottom when given. One title line and an optional subtitle below; the whole card is
// one mouse target. Height: CardMetrics.wideHeight.
FocusScope {
    id: card
    property string title: ""
    property string subtitle: ""
    property string imageUrl: ""
    // 0..1, or below 0 for no bar.
    property real progress: -1
    property bool live: false
    property string placeholderIcon: "movie"
    property string fit: "cover"
    readonly property alias picture: picture
    signal tapped()

    implicitWidth: CardMetrics.wideWidth(Theme.factor)
    implicitHeight: CardMetrics.wideHeight(width, Theme.factor)

    ListView.onReused: picture.reset()
    GridView.onReused: picture.reset()

    LumivoFocusable {
        id: face
        objectName: "wideFace"
        width: card.width
        height: CardMetrics.widePictureHeight(card.width)
        focus: true
        focusScale: CardMetrics.focusScale
        radius: 10
        semanticLabel: card.title
        onTapped: card.tapped()

        Rectangle {
            anchors.fill: parent
            color: Theme.surface
        }
        LumivoImage {
            id: picture
            anchors.fill: parent
            anchors.margins: card.fit === "contain" ? Math.round(card.width * 0.12) : 0
            url: card.imageUrl
            fit: card.fit
            placeholderIcon: card.placeholderIcon
        }
        Rectangle {
            objectName: "liveBadge"
            visible: card.live
            x: 6
            y: 6
            width: badgeText.implicitWidth + 12
            height: badgeText.implicitHeight + 4
            radius: 4
            color: Theme.liveBadge
            LText {
                id: badgeText
                anchors.centerIn: parent
                text: "EN DIRECTO"
                textStyle: Theme.labelSmall
                color: "#FFFFFF"
            }
        }
        Rectangle {
            objectName: "progressTrack"
            visible: card.progress >= 0
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 4
            color: Qt.rgba(0, 0, 0, 0.4)
            Rectangle {
                objectName: "progressFill"
                width: parent.width * Math.max(0, Math.min(1, card.progress))
                height: parent.height
                color: Theme.primary
            }
        }
    }

    CardText {
        anchors.top: face.bottom
        width: card.width
        title: card.title
        subtitle: card.subtitle
        titleLines: 1
        onTapped: card.tapped()
    }
}
