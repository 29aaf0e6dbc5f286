import QtQuick
import Lumivo

// The classic menu's top bar: logo, clock and last sync, then the active server with
// its options, the network pill and the four shortcuts, and the user's name.
Item {
    id: bar
    property MainMenuState menu
    property bool compact: false
    implicitHeight: Math.max(logoBox.height, info.height)
    height: implicitHeight

    Item {
        id: logoBox
        width: 92
        height: 92
        BoxShadow {
            anchors.fill: parent
            radius: 46
            blur: 24
            spread: 4
            color: "#B3FFB300"
            visible: !bar.menu.hasActiveServer
        }
        ProductLogo {
            anchors.centerIn: parent
            logoHeight: 92
            maxWidth: 92
        }
    }

    Column {
        id: clock
        visible: !bar.compact
        anchors.left: logoBox.right
        anchors.leftMargin: 20
        anchors.verticalCenter: logoBox.verticalCenter
        width: visible ? Math.max(clockText.implicitWidth, syncText.implicitWidth) : 0
        LText {
            id: clockText
            objectName: "menuClock"
            text: bar.menu.clockText
            color: "#FFFFFF"
            font.pixelSize: 40
            font.weight: Font.Bold
        }
        LText {
            id: syncText
            objectName: "menuLastSync"
            text: bar.menu.lastSyncText
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 13
        }
    }

    // The network pill keeps its place after the server's options while the first row
    // holds it with the shortcuts and the server's address at its shortest; in a
    // narrower window it goes to the second row, beside the user's name.
    readonly property bool pillInFirstRow: bar.compact
        || info.width >= 120 + options.width + pill.implicitWidth + actions.width + 3 * firstRow.spacing

    Flickable {
        id: info
        anchors.left: clock.visible ? clock.right : logoBox.right
        anchors.leftMargin: 20
        anchors.right: parent.right
        anchors.verticalCenter: logoBox.verticalCenter
        height: infoColumn.height
        contentWidth: bar.compact ? infoColumn.implicitWidth : width
        contentHeight: height
        interactive: bar.compact
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: bar.compact

        Column {
            id: infoColumn
            spacing: 8
            width: bar.compact ? implicitWidth : info.width

            Row {
                id: firstRow
                spacing: 14
                layoutDirection: Qt.LeftToRight
                LText {
                    objectName: "menuActiveServer"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, bar.compact ? 260 : Math.max(120, info.width - actions.width - options.width - (bar.pillInFirstRow ? pill.implicitWidth + 3 * firstRow.spacing : 2 * firstRow.spacing)))
                    text: bar.menu.activeServer.trim()
                    color: "#FFFFFF"
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Row {
                    id: options
                    objectName: "menuOptions"
                    visible: !bar.compact && bar.menu.serverOptions > 0
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    LIcon { name: "swap"; size: 18; color: Qt.rgba(1, 1, 1, 0.7) }
                    LText {
                        text: "Opciones: " + bar.menu.serverOptions
                        color: Qt.rgba(1, 1, 1, 0.7)
                        font.pixelSize: 14
                    }
                }
                Item {
                    id: firstSlot
                    anchors.verticalCenter: parent.verticalCenter
                    width: pill.implicitWidth
                    height: pill.implicitHeight
                    visible: bar.pillInFirstRow
                }
                Row {
                    id: actions
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    ClassicIconButton {
                        objectName: "menuLists"
                        iconName: "lists"
                        tip: "Mis listas"
                        onTapped: bar.menu.openLibrary()
                    }
                    ClassicIconButton {
                        objectName: "menuLive"
                        iconName: "live"
                        tip: "TV en directo con guía"
                        onTapped: bar.menu.openLive()
                    }
                    ClassicIconButton {
                        objectName: "menuSearch"
                        iconName: "search"
                        tip: "Buscar en mis listas"
                        onTapped: bar.menu.openSearch()
                    }
                    ClassicIconButton {
                        objectName: "menuResync"
                        iconName: "refresh"
                        tip: "Volver a sincronizar listas con el servidor"
                        enabled: !bar.menu.refreshing && !bar.menu.restarting
                        busy: bar.menu.refreshing
                        onTapped: bar.menu.refreshConfig()
                    }
                }
            }
            Row {
                visible: bar.menu.userName !== "" || !bar.pillInFirstRow
                spacing: 14
                Row {
                    visible: bar.menu.userName !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 6
                    LIcon { name: "person"; size: 18; color: Qt.rgba(1, 1, 1, 0.7) }
                    LText {
                        objectName: "menuUserName"
                        text: bar.menu.userName
                        color: Qt.rgba(1, 1, 1, 0.8)
                        font.pixelSize: 14
                    }
                }
                Item {
                    id: secondSlot
                    anchors.verticalCenter: parent.verticalCenter
                    width: pill.implicitWidth
                    height: pill.implicitHeight
                    visible: !bar.pillInFirstRow
                }
            }
        }
    }

    NetworkStatusWidget {
        id: pill
        parent: bar.pillInFirstRow ? firstSlot : secondSlot
        anchors.fill: parent
        serverUrl: bar.menu.activeServer.trim()
    }
}
