import QtQuick
import Lumivo

// One icon of our set (IconTable), drawn in `color` at `size` × `size`. Names the set
// does not have draw nothing. The drawing is one shared picture per name, size and
// colour (IconGlyph).
IconGlyph {
    color: Theme.onSurface
    implicitWidth: size
    implicitHeight: size
}
