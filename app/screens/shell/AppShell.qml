import QtQuick
import Lumivo

// The main frame after start-up: the rail with the seven destinations at the left, a
// divider and the current destination's page. Pages are built on their first visit
// and kept (hidden) while others show, so each keeps its scroll position, focus and
// state. The rail and the page area are traversal groups of their own: the arrows
// move within one, and left/right cross between them. Back on a destination goes
// home, on home it leaves the application.
LPage {
    id: shell
    objectName: "appShell"
    // The account data map from the start-up screen.
    property var config: ({})
    readonly property bool extended: shellState.railExtended(width)

    pageState: ShellState {
        id: shellState
        config: shell.config
        updates: updateDialogs.prompt
    }

    // The page of each destination, in the rail's order.
    readonly property list<Component> pages: [
        // Its shortcuts switch destinations through the shell.
        Component { HomeTab { shell: shellState } },
        Component { CatalogLiveScreen { config: shellState.config } },
        // Without lists, their message's button goes to the list manager.
        Component { VodBrowser { kind: "vod"; onOpenLists: shellState.goTo("lists") } },
        Component { VodBrowser { kind: "series"; onOpenLists: shellState.goTo("lists") } },
        Component { CatalogSearchScreen {} },
        Component { LibraryScreen { accountData: shellState.config } },
        Component { SettingsPage { onOpenClassic: shellState.openClassic() } }
    ]

    // A destination's page may take Back itself first (a page with levels of its own).
    function handleBack() {
        const slot = slots.itemAt(shellState.current)
        const page = slot ? slot.item : null
        if (page && typeof page.handleBack === "function" && page.handleBack())
            return true
        if (!shellState.handleBack())
            return false
        railItems.itemAt(shellState.current).forceActiveFocus()
        return true
    }

    function select(index) {
        shellState.go(index)
    }

    // Up and down stay inside the rail or the page, whatever lies beyond their ends;
    // only left and right cross between them. Elements never take the arrows, so the
    // ones that reach a group here are the ones to move by.
    function moveWithin(group, event) {
        const direction = event.key === Qt.Key_Up ? FocusNavigator.Up : FocusNavigator.Down
        group.Focus.modal = true
        FocusNavigator.move(group, direction)
        group.Focus.modal = false
        event.accepted = true
    }

    // Coming back to the rail from the page lands on the destination shown, also when a
    // page (home's tiles) switched it.
    Connections {
        target: shellState
        function onCurrentChanged() {
            rail.Focus.lastFocused = railItems.itemAt(shellState.current)
        }
    }

    // The user went into the page (the right arrow from the rail, a click there). Until
    // then a page's autofocus waits (the page area's `Focus.autofocusWaits`), and a page
    // that takes the focus by other means when it shows hands it back to the rail, so
    // walking the rail is never cut short by a page built on the way.
    property bool pageEntered: false
    function keepRail() {
        if (pageEntered || !pageArea.activeFocus)
            return
        const back = rail.Focus.lastFocused || railItems.itemAt(shellState.current)
        if (back)
            back.forceActiveFocus()
    }

    readonly property var hostWindow: Window.window
    onHostWindowChanged: if (hostWindow) shellState.watchFirstFrame(hostWindow)

    FocusScope {
        id: rail
        objectName: "rail"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: shell.extended ? 232 : 104
        focus: true
        Focus.group: true
        Focus.restoreLast: true
        Keys.onUpPressed: (event) => shell.moveWithin(rail, event)
        Keys.onDownPressed: (event) => shell.moveWithin(rail, event)
        Keys.onRightPressed: (event) => {
            shell.pageEntered = true
            event.accepted = false
        }
        onActiveFocusChanged: if (activeFocus) shell.pageEntered = false

        Rectangle {
            anchors.fill: parent
            color: "#151E2B"
        }

        ProductLogo {
            id: logo
            objectName: "railLogo"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 16
            logoHeight: shell.extended ? 72 : 44
            maxWidth: rail.width - 16
        }

        Column {
            anchors.top: logo.bottom
            anchors.topMargin: 16
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: shell.extended ? 12 : 6
            anchors.rightMargin: shell.extended ? 12 : 6
            spacing: shell.extended ? 4 : 8

            Repeater {
                id: railItems
                model: shellState.destinations
                delegate: ShellRailItem {
                    required property var modelData
                    required property int index
                    width: parent.width
                    name: modelData.name
                    icon: modelData.icon
                    selectedIcon: modelData.selectedIcon
                    label: S.t[modelData.label] || ""
                    selected: shellState.current === index
                    extended: shell.extended
                    focus: index === 0
                    onTapped: shell.select(index)
                }
            }
        }
    }

    Rectangle {
        id: divider
        anchors.left: rail.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 1
        color: Theme.outline
    }

    FocusScope {
        id: pageArea
        objectName: "shellPages"
        anchors.left: divider.right
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        Focus.group: true
        Focus.restoreLast: true
        Focus.autofocusWaits: true
        Keys.onUpPressed: (event) => shell.moveWithin(pageArea, event)
        Keys.onDownPressed: (event) => shell.moveWithin(pageArea, event)
        onActiveFocusChanged: if (activeFocus && !shell.pageEntered) Qt.callLater(shell.keepRail)

        Repeater {
            id: slots
            model: shell.pages.length
            delegate: Loader {
                required property int index
                objectName: "slot." + (shellState.destinations[index].name)
                anchors.fill: parent
                // Built on the first visit, then kept for as long as the shell lives.
                active: shellState.visited[index] === true
                visible: index === shellState.current
                enabled: visible
                sourceComponent: shell.pages[index]
            }
        }
        // A press in the page lets it take the focus; the press goes on to what is under it.
        MouseArea {
            anchors.fill: parent
            z: 1000
            onPressed: (mouse) => {
                shell.pageEntered = true
                mouse.accepted = false
            }
        }
    }

    UpdateDialogs {
        id: updateDialogs
        anchors.fill: parent
        page: shellState
    }
}
