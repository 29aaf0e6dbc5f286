import QtQuick
import Lumivo

// The ink ripple of a click on a classic element, inside its rounded shape: a white wave
// grows from the point clicked and fades. Elements make it at their first click.
RoundedClip {
    id: clip

    function play(at) {
        wave.x = Qt.binding(() => at.x - wave.width / 2)
        wave.y = Qt.binding(() => at.y - wave.height / 2)
        waveAnimation.restart()
    }

    Rectangle {
        id: wave
        width: 0
        height: width
        radius: width / 2
        color: "#FFFFFF"
        opacity: 0
    }
    ParallelAnimation {
        id: waveAnimation
        NumberAnimation {
            target: wave
            property: "width"
            from: 0
            to: 2 * Math.hypot(clip.width, clip.height)
            duration: 450
            easing.type: Easing.OutCubic
        }
        NumberAnimation {
            target: wave
            property: "opacity"
            from: 0.24
            to: 0
            duration: 450
            easing.type: Easing.InQuad
        }
    }
}
