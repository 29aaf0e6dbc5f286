import QtQuick
import Lumivo

// The full-screen player: the session's picture, its state over it, and the controls.
// Everything it decides lives in PlayerPageState; this file binds and calls.
LPage {
    id: page
    objectName: "playerPage"
    property playerRequest request
    pageState: state

    function handleBack() { return state.handleBack() }

    PlayerPageState {
        id: state
        request: page.request
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    VideoSurface {
        id: video
        objectName: "playerVideo"
        anchors.fill: parent
        engine: state.engine
    }

    // The page itself: it has the focus while no control has it and takes the keys of
    // the player.
    Item {
        id: playerNode
        objectName: "player"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => {
            event.accepted = state.handleKey(event.key, event.isAutoRepeat)
        }
    }

    LProgress {
        anchors.centerIn: parent
        visible: !state.hasSession || state.phase === "opening" || state.phase === "buffering"
                 || state.phase === "reconnecting"
    }

    PlayerStatusBox {
        anchors.centerIn: parent
        width: Math.min(460, parent.width - 48)
        state: state
    }

    PlayerTopBar {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        visible: state.controlsVisible && state.hasSession
        state: state
        onBackTapped: Navigator.remove(page)
    }

    PlayerMessage {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 120
        state: state
    }

    MouseArea {
        anchors.fill: parent
        z: -1
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onPositionChanged: state.showControls()
        onClicked: state.tap()
    }

    Connections {
        target: state
        function onFocusRequested(node) {
            Qt.callLater(function() {
                if (node === "player")
                    playerNode.forceActiveFocus()
            })
        }
    }

    Component.onCompleted: state.open()
}
