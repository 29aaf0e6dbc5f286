import QtQuick
import Lumivo

// One favourite of the manager: the logo, the name, the buttons that move it one place
// up or down and the red one that removes it. The row itself is dragged (by the mouse
// or a finger) to a new place; on release it tells where it was dropped.
Item {
    id: row
    required property int index
    required property string name
    required property string logo
    property real textScale: 1
    // Distance from one row's top to the next one's.
    property real pitch: height
    property int listCount: 0
    property bool last: false
    readonly property alias removeButton: removeButton
    z: dragArea.drag.active ? 10 : 0
    signal moveTo(int from, int to, string button)
    // `gap`: the number of rows above the place it was dropped on, the row itself counted
    // while it lay above it.
    signal dropped(int from, int gap)
    signal remove(int row)

    // Focuses one of the row's buttons by role ("up", "down", "remove"), or the next one
    // that can take it when that one is disabled (up on the first row).
    function focusButton(button) {
        if (button === "up" && upButton.enabled)
            upButton.forceActiveFocus()
        else if ((button === "up" || button === "down") && downButton.enabled)
            downButton.forceActiveFocus()
        else if (button === "down" && upButton.enabled)
            upButton.forceActiveFocus()
        else
            removeButton.forceActiveFocus()
    }

    Rectangle {
        id: surface
        objectName: "favoriteRow_" + row.index
        width: row.width
        height: row.height
        radius: 12
        color: dragArea.drag.active ? "#2A2A2A" : "#1C1C1C"
        border.color: dragArea.drag.active ? "#FFD54F" : "transparent"
        z: dragArea.drag.active ? 10 : 0

        MouseArea {
            id: dragArea
            anchors.fill: parent
            cursorShape: Qt.OpenHandCursor
            drag.target: surface
            drag.axis: Drag.YAxis
            drag.threshold: 6
            onReleased: {
                if (surface.y === 0)
                    return
                const centre = row.y + surface.y + surface.height / 2
                const gap = Math.max(0, Math.min(row.listCount,
                                                 Math.floor(centre / row.pitch - 0.5) + 1))
                surface.y = 0
                row.dropped(row.index, gap)
            }
        }

        Rectangle {
            id: logoBox
            x: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 50
            height: 50
            radius: 8
            color: "#101010"
            LumivoImage {
                anchors.fill: parent
                anchors.margins: 3
                url: row.logo
                fit: "contain"
                placeholderIcon: "tv"
            }
        }
        LText {
            objectName: "favoriteName"
            anchors.left: logoBox.right
            anchors.leftMargin: 12
            anchors.right: buttons.left
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            text: row.name
            textFormat: Text.PlainText
            color: "#FFFFFF"
            font.pixelSize: 16 * row.textScale
            lineHeight: 1
        }
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 8
            ClassicIconButton {
                id: upButton
                objectName: "favoriteUp_" + row.index
                iconName: "chevron_up"
                tip: "Subir"
                enabled: row.index > 0
                onTapped: row.moveTo(row.index, row.index - 1, "up")
            }
            ClassicIconButton {
                id: downButton
                objectName: "favoriteDown_" + row.index
                iconName: "chevron_down"
                tip: "Bajar"
                enabled: !row.last
                onTapped: row.moveTo(row.index, row.index + 1, "down")
            }
            ClassicIconButton {
                id: removeButton
                objectName: "favoriteRemove_" + row.index
                iconName: "delete"
                iconColor: "#FF5252"
                tip: "Quitar de favoritos"
                onTapped: row.remove(row.index)
            }
        }
    }
}
