import QtQuick
import Lumivo

// The face of a round classic icon button and its icon, as one picture: what
// ClassicIconButton draws, and what a grid cell shows in a button's place while the
// button is not made.
IconGlyph {
    property bool hovered: false
    backdrop: Qt.rgba(1, 1, 1, hovered ? 0.16 : 0.08)
    color: "#FFFFFF"
}
