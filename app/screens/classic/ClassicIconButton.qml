import QtQuick
import Lumivo

// A round icon button of the classic screens' bars and tiles: focused and activated by
// the classic rule (key-down, click or tap) and drawn with the classic focus wrapper's
// own glow, ring and ripple (ClassicFocusGlow, ClassicFocusLayer) and its growth; `busy`
// shows a small progress ring instead of the icon.
//
// Grids carry two of these in every cell, so a button at rest is only its picture (its
// face and icon as one) and its mouse area: the glow, the ring and their easing are made
// while the focus shows on it (fading in and out), the ring of `busy` and the tip while
// they show, the ripple from the first click on.
FocusableItem {
    id: button
    property string iconName: ""
    property string tip: ""
    property bool busy: false
    property color iconColor: "#FFFFFF"
    property int iconSize: 22
    property real radius: 22
    property real focusScale: 1.1
    readonly property bool hovered: pointer.containsMouse

    // 0 without the focus, 1 with it; eased in between (by the extras below, made as the
    // focus comes), and what the glow's opacity, the ring's colour and the growth follow.
    property real focusShown: 0

    width: 44
    height: 44
    activation: FocusableItem.OnPress
    activeFocusOnTab: true
    z: activeFocus ? 1 : 0
    scale: 1 + (focusScale - 1) * focusShown
    opacity: enabled ? 1 : 0.45

    Accessible.role: Accessible.Button
    Accessible.name: tip
    Accessible.focusable: true
    Accessible.onPressAction: button.tapped()

    Loader {
        anchors.fill: parent
        active: button.focusShown > 0
        sourceComponent: ClassicFocusGlow {
            radius: button.radius
            opacity: button.focusShown
        }
    }
    ClassicIconFace {
        anchors.fill: parent
        hovered: button.hovered
        radius: button.radius
        name: button.busy ? "" : button.iconName
        size: button.iconSize
        color: button.iconColor
    }
    // What shows only now and then, made while it does: the progress ring, the ripple
    // from the first click on, the focus ring over the face and the easing of
    // `focusShown` while the focus comes or goes.
    Loader {
        id: extras
        anchors.fill: parent
        property bool clicked: false
        active: button.busy || clicked || button.activeFocus || button.focusShown > 0
        sourceComponent: Item {
            function play(at) {
                layer.play(at)
            }

            NumberAnimation {
                id: glide
                target: button
                property: "focusShown"
                to: button.activeFocus ? 1 : 0
                duration: FocusMotion.factor * 200
                easing.type: Easing.Bezier
                // The usual "ease-out" curve.
                easing.bezierCurve: [0, 0, 0.58, 1, 1, 1]
            }
            // From where it stands to where the focus says, the whole time each time.
            Connections {
                target: button
                function onActiveFocusChanged() { glide.restart() }
            }
            Component.onCompleted: glide.restart()

            Loader {
                anchors.centerIn: parent
                active: button.busy
                sourceComponent: LProgress {
                    size: 22
                    color: "#FFFFFF"
                }
            }
            ClassicFocusLayer {
                id: layer
                anchors.fill: parent
                shown: button.focusShown
                radius: button.radius
            }
        }
    }

    MouseArea {
        id: pointer
        anchors.fill: parent
        // Not while an arrow key is held: the grid moves under a resting pointer then.
        hoverEnabled: !FocusMotion.keyHeld
        cursorShape: Qt.PointingHandCursor
        // No long press: a held click is an ordinary click.
        onPressAndHold: (mouse) => { mouse.accepted = false }
        onClicked: (mouse) => {
            extras.clicked = true
            extras.item.play(Qt.point(mouse.x, mouse.y))
            button.tapped()
        }
    }
    // The tip while the pointer rests on it, above the tiles around (keys have the
    // accessible name); made only then.
    Loader {
        objectName: "pointerTip"
        anchors.fill: parent
        active: pointer.containsMouse && button.tip !== ""
        sourceComponent: PointerTip {
            text: button.tip
            shown: true
        }
    }
}
