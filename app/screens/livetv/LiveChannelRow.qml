import QtQuick
import Lumivo

// One channel of the live TV page: logo, name, the guide line (with the programme's
// progress), the best-now mark, the quality badge, catch-up and the favourite star.
// A click plays, a long press toggles the favourite; keys reach the page state first
// (OK plays on release, held OK, F or the menu key toggle the favourite).
LumivoFocusable {
    id: row
    required property int index
    required property string name
    required property string logo
    required property string guideKind
    required property string guideText
    required property real guideProgress
    required property bool favorite
    required property bool best
    required property var badge
    required property var catchupDays
    required property LiveTvState liveState

    objectName: "channel_" + index
    height: liveState.rowExtent
    focusScale: 1.0
    longPressEnabled: true
    semanticLabel: name

    onTapped: liveState.play(index)
    onLongPressed: liveState.toggleFavorite(index)
    onActiveFocusChanged: if (activeFocus) liveState.focusedIndex = index
    Keys.onPressed: (event) => {
        event.accepted = row.liveState.keyPressed(row.index, event.key, event.isAutoRepeat)
    }
    Keys.onReleased: (event) => {
        event.accepted = row.liveState.keyReleased(row.index, event.key, event.isAutoRepeat)
    }

    Rectangle {
        anchors.fill: parent
        radius: row.radius
        color: row.activeFocus ? Qt.rgba(1, 0x78 / 255, 0x49 / 255, 0.4)
                               : (row.hovered ? Theme.hover : "transparent")
    }

    Rectangle {
        id: logoBox
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        width: 64
        height: 48
        radius: 6
        color: Theme.raised
        LumivoImage {
            objectName: "channelLogo"
            anchors.fill: parent
            anchors.margins: 2
            url: row.logo
            fit: "contain"
            placeholderIcon: "tv"
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10

        // Marks most rows do not carry are made only for the rows that do.
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            active: row.best
            visible: active
            sourceComponent: LiveBestBadge {}
        }
        QualityBadge {
            objectName: "qualityBadge"
            anchors.verticalCenter: parent.verticalCenter
            badge: row.badge
        }
        Loader {
            anchors.verticalCenter: parent.verticalCenter
            active: row.catchupDays > 0
            visible: active
            sourceComponent: Item {
                width: 22
                height: 22
                LIcon {
                    anchors.centerIn: parent
                    name: "replay"
                    size: 20
                    color: Theme.textSecondary
                }
                PointerTip {
                    text: "Catch-up: " + row.catchupDays + " días"
                }
            }
        }
        Item {
            objectName: "favoriteStar"
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: star.containsMouse ? Theme.hover : "transparent"
            }
            LIcon {
                anchors.centerIn: parent
                name: row.favorite ? "star" : "star_outline"
                size: 22
                color: row.favorite ? Theme.primary : Theme.textSecondary
            }
            MouseArea {
                id: star
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                onClicked: row.liveState.toggleFavorite(row.index)
            }
            PointerTip {
                text: row.favorite ? S.t.removeFav : S.t.addFav
            }
        }
    }

    Column {
        anchors.left: logoBox.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        LText {
            width: parent.width
            text: row.name
            textStyle: Theme.titleSmall
            font.weight: Font.DemiBold
        }
        LText {
            width: parent.width
            text: row.guideText
            textStyle: Theme.bodySmall
            color: Theme.textSecondary
        }
        LProgress {
            visible: row.guideKind === "now"
            width: Math.min(parent.width, 220)
            height: 2
            value: row.guideProgress
        }
    }
}
