import QtQuick
import Lumivo

// The placeholder of a classic poster grid while it loads: twelve empty tiles of the
// grid's own geometry.
Item {
    id: skeleton
    readonly property real gap: 12
    readonly property int columns: Math.max(1, Math.ceil((width + gap) / (140 + gap)))
    readonly property real tileWidth: Math.floor(width / columns) - gap

    Grid {
        columns: skeleton.columns
        spacing: skeleton.gap
        Repeater {
            model: 12
            Rectangle {
                width: skeleton.tileWidth
                height: Math.round(skeleton.tileWidth / 0.65)
                radius: 10
                color: Qt.rgba(1, 1, 1, 0.08)
            }
        }
    }
}
