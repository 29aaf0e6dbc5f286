import QtQuick
import Lumivo

// The amber glow under a focused classic element, laid under its face and filling it.
// Elements make it only while the focus shows on them (through a Loader: a grid holds
// hundreds of elements and one of them is focused), its opacity following the focus.
BoxShadow {
    blur: 15
    spread: 2
    color: Qt.rgba(1, 0.671, 0.251, 0.6) // #FFAB40 at 60 %
}
