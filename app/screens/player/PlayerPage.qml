import QtQuick
import Lumivo

// The full-screen player: the session's picture, its state over it, the bars and the
// channel picker. Every decision lives in PlayerPageState; this file binds and calls.
LPage {
    id: page
    objectName: "playerPage"
    property playerRequest request
    pageState: player

    function handleBack() { return player.handleBack() }

    PlayerPageState {
        id: player
        request: page.request
    }

    Rectangle {
        anchors.fill: parent
        color: "black"
    }

    // Pointer movement shows the controls; a tap that no control takes toggles them.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        onPositionChanged: player.showControls()
        onClicked: player.tap()
    }

    // The page's own node: it holds the focus while no control does, and every key
    // that reaches it goes through the player's key map.
    FocusScope {
        id: playerNode
        objectName: "player"
        anchors.fill: parent
        focus: true
        Focus.group: true

        Keys.onPressed: (event) => {
            const focused = page.Window.activeFocusItem
            event.accepted = player.handleKey(event.key, event.isAutoRepeat,
                                              focused ? focused.objectName : "")
        }
        Keys.onReleased: (event) => {
            if (!event.isAutoRepeat)
                player.keyReleased(event.key)
        }

        VideoSurface {
            objectName: "playerVideo"
            anchors.fill: parent
            engine: player.engine
            fit: player.fitIndex
        }

        LProgress {
            objectName: "playerLoading"
            anchors.centerIn: parent
            visible: !player.hasSession
            size: 48
        }

        PlayerStatusBox {
            id: status
            objectName: "playerStatus"
            anchors.centerIn: parent
            // Beside the picker, in the middle of the picture it leaves.
            anchors.horizontalCenterOffset: player.pickerOpen ? 200 : 0
            width: Math.min(460, parent.width - (player.pickerOpen ? 448 : 48))
            player: player
        }

        PlayerDiagnosticsPanel {
            objectName: "playerDiagnostics"
            anchors.top: parent.top
            anchors.topMargin: 70
            anchors.right: parent.right
            anchors.rightMargin: 16
            visible: player.infoShown
            player: player
        }

        PlayerTopBar {
            id: topBar
            objectName: "playerTopBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            visible: player.hasSession && player.controlsVisible && !player.pickerOpen
            player: player
            onBackTapped: Navigator.remove(page)
        }

        PlayerBottomBar {
            id: bottomBar
            objectName: "playerBottomBar"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            visible: player.hasSession && player.controlsVisible && !player.pickerOpen
            player: player
        }

        PlayerMessage {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: bottomBar.visible ? bottomBar.height + 16 : 32
            player: player
        }

        Loader {
            id: pickerLoader
            anchors.left: parent.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            active: player.pickerOpen
            sourceComponent: ChannelPicker {
                picker: player.picker
            }
        }

        // Inside the page's node, so that focusing the node while a sheet shows gives the
        // focus back to the sheet.
        Loader {
            id: sheetLoader
            anchors.fill: parent
            active: player.sheets.shown !== ""
            sourceComponent: player.sheets.shown === "epg" ? guideSheet : tracksSheet
            onLoaded: item.open()
        }
        Component {
            id: tracksSheet
            PlayerTracksSheet { sheets: player.sheets }
        }
        Component {
            id: guideSheet
            PlayerGuideSheet { sheets: player.sheets }
        }
    }

    // Where the focus was when a sheet opened, to go back to when it closes.
    property Item focusBeforeSheet: null

    Connections {
        target: player.sheets
        function onOpening() {
            if (!page.focusBeforeSheet)
                page.focusBeforeSheet = page.Window.activeFocusItem
        }
        // At once, not after the frame: a sheet row that opens the picker closes the sheet
        // first, and the picker remembers where the focus is as it opens.
        function onClosed() {
            const back = page.focusBeforeSheet
            page.focusBeforeSheet = null
            if (back && back.visible && back.enabled && page.within(back, page))
                back.forceActiveFocus()
            else
                playerNode.forceActiveFocus()
        }
    }

    // Where the focus was when the picker opened, to go back to when it closes.
    property Item focusBeforePicker: null

    function focusNode(name) {
        if (name === "player") {
            playerNode.forceActiveFocus()
            return
        }
        const target = name === "play" ? bottomBar.playButton : findNamed(status, name)
        if (target && target.visible && target.enabled)
            target.forceActiveFocus()
    }

    function findNamed(item, name) {
        if (!item)
            return null
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findNamed(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function within(item, ancestor) {
        for (let p = item; p; p = p.parent) {
            if (p === ancestor)
                return true
        }
        return false
    }

    Connections {
        target: player
        function onFocusRequested(node) {
            Qt.callLater(() => {
                // A sheet holds the focus until it closes.
                if (player.closed || player.sheets.shown !== "")
                    return
                if (node !== "play" || player.controlsVisible)
                    page.focusNode(node)
            })
        }
        function onFailureFocusReleased() {
            Qt.callLater(() => {
                const focused = page.Window.activeFocusItem
                if (player.pickerOpen)
                    return
                if (!focused || !focused.visible || page.within(focused, status)
                        || !page.within(focused, page))
                    playerNode.forceActiveFocus()
            })
        }
        function onPickerClosed() {
            const back = page.focusBeforePicker
            page.focusBeforePicker = null
            Qt.callLater(() => {
                if (back && back.visible && back.enabled && page.within(back, page))
                    back.forceActiveFocus()
                else
                    playerNode.forceActiveFocus()
            })
        }
        function onLeaveRequested() { Navigator.remove(page) }
        function onReplaceRequested(next) {
            if (Navigator.currentPage === page)
                Navigator.replace("PlayerPage", {"request": next})
        }
    }

    // The picker remembers where the focus was as it starts to open.
    Connections {
        target: player
        function onPickerOpening() { page.focusBeforePicker = page.Window.activeFocusItem }
    }

    Component.onCompleted: player.open()
}
