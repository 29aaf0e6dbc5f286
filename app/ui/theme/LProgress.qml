import QtQuick
import QtQuick.Shapes
import Lumivo

// The theme's progress indicator: a turning arc, or a bar when `value` is given
// (0..1), in the accent colour on a faint white track. `turning: false` holds the arc
// where it is; it turns on from there when set again.
Item {
    id: progress
    property real value: -1
    property bool turning: true
    property color color: Theme.primary
    property real size: 40
    readonly property bool bar: value >= 0
    implicitWidth: bar ? 200 : size
    implicitHeight: bar ? 4 : size

    Rectangle {
        visible: progress.bar
        anchors.fill: parent
        radius: height / 2
        color: Qt.rgba(1, 1, 1, 0.2)
        Rectangle {
            width: parent.width * Math.max(0, Math.min(1, progress.value))
            height: parent.height
            radius: parent.radius
            color: progress.color
        }
    }
    Shape {
        visible: !progress.bar
        anchors.fill: parent
        ShapePath {
            strokeColor: Qt.rgba(1, 1, 1, 0.2)
            strokeWidth: 4
            fillColor: "transparent"
            PathAngleArc {
                centerX: progress.size / 2; centerY: progress.size / 2
                radiusX: progress.size / 2 - 3; radiusY: progress.size / 2 - 3
                startAngle: 0; sweepAngle: 360
            }
        }
        ShapePath {
            strokeColor: progress.color
            strokeWidth: 4
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: progress.size / 2; centerY: progress.size / 2
                radiusX: progress.size / 2 - 3; radiusY: progress.size / 2 - 3
                startAngle: -90; sweepAngle: 100
            }
        }
        // Every turn redraws the window, so nothing turns unseen.
        RotationAnimator on rotation {
            running: !progress.bar && progress.visible && progress.opacity > 0
            paused: running && !progress.turning
            from: 0; to: 360; duration: 1000
            loops: Animation.Infinite
        }
    }
}
