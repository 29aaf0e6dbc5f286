import QtQuick
import Lumivo

// One season of a classic series: a header that opens and closes it, with the number of
// episodes, and its episodes, each with its thumbnail and a play icon.
Column {
    id: entry
    property var season: ({})
    property int seasonIndex: 0
    property bool narrow: false
    property real textScale: 1
    property bool expanded: false
    signal play(int episode)

    spacing: 6

    LumivoFocusWrapper {
        id: header
        objectName: "season" + entry.seasonIndex
        width: entry.width
        height: 60
        radius: 12
        focusScale: 1.02
        Accessible.name: title.text
        onTapped: entry.expanded = !entry.expanded
        Rectangle {
            anchors.fill: parent
            radius: header.radius
            color: Qt.rgba(1, 1, 1, entry.expanded ? 0.12 : 0.07)
        }
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: chevron.left
            anchors.verticalCenter: parent.verticalCenter
            LText {
                id: title
                width: parent.width
                text: (entry.narrow ? "Temp. " : "Temporada ") + (entry.season.key || "")
                color: "#FFFFFF"
                font.pixelSize: 16 * entry.textScale
                font.weight: Font.Bold
            }
            LText {
                width: parent.width
                text: (entry.season.count || 0) + " episodios"
                color: Qt.rgba(1, 1, 1, 0.6)
                font.pixelSize: 13 * entry.textScale
            }
        }
        LIcon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            name: entry.expanded ? "chevron_up" : "chevron_down"
            size: 20
            color: "#FFFFFF"
        }
    }

    Repeater {
        model: entry.expanded ? (entry.season.episodes || []) : []
        LumivoFocusWrapper {
            id: row
            required property var modelData
            required property int index
            objectName: "episode" + entry.seasonIndex + "_" + index
            width: entry.width
            height: 64
            radius: 10
            focusScale: 1.02
            Accessible.name: modelData.text
            onTapped: entry.play(index)
            Rectangle {
                anchors.fill: parent
                radius: row.radius
                color: Qt.rgba(1, 1, 1, 0.04)
            }
            RoundedClip {
                id: thumb
                x: 8
                anchors.verticalCenter: parent.verticalCenter
                width: 85
                height: 48
                radius: 6
                LumivoImage {
                    anchors.fill: parent
                    url: row.modelData.thumbnail
                    fit: "cover"
                    placeholderIcon: "tv"
                }
            }
            LText {
                anchors.left: thumb.right
                anchors.leftMargin: 12
                anchors.right: playIcon.left
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: row.modelData.text
                color: "#FFFFFF"
                font.pixelSize: 14 * entry.textScale
            }
            LIcon {
                id: playIcon
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                name: "play_circle"
                size: 26
                color: "#FFC107"
            }
        }
    }
}
