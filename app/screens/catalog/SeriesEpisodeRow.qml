import QtQuick
import Lumivo

// One episode of the series page: its picture, "3. Title", the length, two lines of its
// plot and how far it was watched, or a check once it was watched to the end.
LumivoFocusable {
    id: row
    required property int index
    required property string label
    required property string title
    required property string heading
    required property string minutes
    required property string plot
    required property string imageUrl
    required property real fraction
    required property bool finished
    objectName: "episode." + index
    focusScale: 1.01
    radius: 12
    semanticLabel: label + " " + title
    implicitHeight: Math.max(picture.height, details.implicitHeight) + 24

    Rectangle {
        anchors.fill: parent
        radius: row.radius
        color: row.highlighted ? Theme.hover : Theme.surface
    }

    RoundedClip {
        id: picture
        x: 12
        y: 12
        width: 160
        height: 90
        radius: 8
        LumivoImage {
            anchors.fill: parent
            url: row.imageUrl
            fit: "cover"
            placeholderIcon: "play_circle"
        }
    }

    Column {
        id: details
        anchors.left: picture.right
        anchors.leftMargin: 16
        anchors.right: check.visible ? check.left : parent.right
        anchors.rightMargin: 12
        y: 12
        spacing: 4

        LText {
            width: parent.width
            text: row.heading
            textStyle: Theme.titleMedium
            maximumLineCount: 1
        }
        LText {
            width: parent.width
            visible: row.minutes !== ""
            text: row.minutes
            textStyle: Theme.bodySmall
            color: Theme.textSecondary
        }
        LText {
            width: parent.width
            visible: row.plot !== ""
            text: row.plot
            textStyle: Theme.bodyMedium
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            maximumLineCount: 2
        }
        Item { width: 1; height: 4; visible: episodeProgress.visible }
        LProgress {
            id: episodeProgress
            objectName: "episodeProgress"
            width: parent.width
            height: 3
            visible: row.fraction >= 0
            value: Math.max(0, row.fraction)
        }
    }

    LIcon {
        id: check
        objectName: "episodeFinished"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        visible: row.finished
        name: "check_circle"
        size: 28
        color: "#43A047"
    }
}
