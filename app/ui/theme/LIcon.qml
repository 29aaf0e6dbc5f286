import QtQuick
import QtQuick.Shapes
import Lumivo

// One icon of our set (IconTable), drawn in `color` at `size` × `size`. Names the set
// does not have draw nothing.
Item {
    id: icon
    property string name: ""
    property color color: Theme.onSurface
    property real size: 24
    readonly property var layers: IconTable.layers(name)

    implicitWidth: size
    implicitHeight: size

    Shape {
        width: 24
        height: 24
        scale: icon.size / 24
        transformOrigin: Item.TopLeft
        antialiasing: true
        // Shapes are not smoothed by the hardware renderers without multisampling.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software
        layer.samples: 4
        layer.smooth: true
        layer.textureSize: Qt.size(Math.ceil(icon.size * Theme.pixelRatio),
                                   Math.ceil(icon.size * Theme.pixelRatio))

        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.layers.stroke }
        }
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 2
            fillColor: icon.color
            fillRule: ShapePath.OddEvenFill
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: icon.layers.solid }
        }
        ShapePath {
            strokeColor: "transparent"
            strokeWidth: -1
            fillColor: icon.color
            fillRule: ShapePath.OddEvenFill
            PathSvg { path: icon.layers.fill }
        }
    }
}
