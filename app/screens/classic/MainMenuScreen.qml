import QtQuick
import Lumivo

// The classic screens' main menu: the top bar (logo, clock, last sync, active server,
// network pill and shortcuts), five tiles, the banner while no server is set and the
// device's ID and PIN. MainMenuState decides everything; this file binds and calls.
LPage {
    id: page
    objectName: "mainMenuScreen"
    // The shell's copy of the account data map.
    property var accountData: ({})
    pageState: menu

    MainMenuState {
        id: menu
        accountData: page.accountData
    }
    Component.onCompleted: {
        menu.start()
        // Focused once the tiles are laid out: centring it before would scroll to where
        // it was not yet.
        Qt.callLater(() => heroTile.forceActiveFocus())
    }

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real inset: compact ? 16 : 24
    readonly property bool wide: width - 2 * inset > 1200
    readonly property var tiles: menu.tiles

    function restoreFocus() { heroTile.forceActiveFocus() }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0.0; color: "#101426" }
            GradientStop { position: 1.0; color: "#07080F" }
        }
    }

    Flickable {
        id: scroller
        objectName: "menuScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // The content never rests beyond its end.
        readonly property real lastY: Math.max(0, contentHeight - height)
        onContentYChanged: if (contentY > lastY) contentY = lastY
        onLastYChanged: if (contentY > lastY) contentY = lastY

        Column {
            id: body
            x: page.inset
            width: scroller.width - 2 * page.inset

            Item { width: 1; height: page.inset }
            MainMenuTopBar {
                width: parent.width
                menu: menu
                compact: page.compact
            }
            Item { width: 1; height: 18 }

            // Wide: the hero beside a column of two panels over two side by side;
            // otherwise the hero, then the four panels in a column.
            Item {
                id: tileArea
                // Inside the page's margin by what the focused tile grows (5 %, with its
                // glow) beyond it, so that it is never cut at the window's edges.
                readonly property real pad: Math.max(0, Math.ceil(parent.width * 0.025) + 10 - page.inset)
                x: pad
                width: parent.width - 2 * pad
                readonly property real heroWidth: page.wide ? Math.round(width * 0.48) : width
                readonly property real sideX: page.wide ? heroWidth + 12 : 0
                readonly property real sideWidth: page.wide ? width - sideX : width
                readonly property real halfWidth: (sideWidth - 10) / 2
                height: page.wide ? 420 : 320 + 4 * (130 + 12)

                ClassicMenuTile {
                    id: heroTile
                    objectName: "tile_live"
                    width: tileArea.heroWidth
                    height: page.wide ? 420 : 320
                    hero: true
                    tileData: page.tiles[0]
                    onTapped: menu.openTile("live")
                }
                ClassicMenuTile {
                    objectName: "tile_vod"
                    x: tileArea.sideX
                    y: page.wide ? 0 : 332
                    width: tileArea.sideWidth
                    height: page.wide ? 140 : 130
                    tileData: page.tiles[1]
                    onTapped: menu.openTile("vod")
                }
                ClassicMenuTile {
                    objectName: "tile_series"
                    x: tileArea.sideX
                    y: page.wide ? 150 : 332 + 142
                    width: tileArea.sideWidth
                    height: page.wide ? 140 : 130
                    tileData: page.tiles[2]
                    onTapped: menu.openTile("series")
                }
                ClassicMenuTile {
                    objectName: "tile_profile"
                    x: tileArea.sideX
                    y: page.wide ? 300 : 332 + 2 * 142
                    width: page.wide ? tileArea.halfWidth : tileArea.sideWidth
                    height: page.wide ? 120 : 130
                    tileData: page.tiles[3]
                    onTapped: menu.openTile("profile")
                }
                ClassicMenuTile {
                    objectName: "tile_servers"
                    x: page.wide ? tileArea.sideX + tileArea.halfWidth + 10 : 0
                    y: page.wide ? 300 : 332 + 3 * 142
                    width: page.wide ? tileArea.halfWidth : tileArea.sideWidth
                    height: page.wide ? 120 : 130
                    tileData: page.tiles[4]
                    onTapped: menu.openTile("servers")
                }
            }
            // Room to scroll the last tiles clear of what lies over the page's bottom.
            Item {
                width: 1
                height: Math.max(80, (menuInfo.visible ? menuInfo.height + 24 : 0),
                                 (banner.visible ? banner.height + banner.anchors.bottomMargin + 20 : 0))
            }
        }
    }

    MainMenuBanner {
        id: banner
        objectName: "noServerBanner"
        visible: !menu.hasActiveServer
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.bottomMargin: menuInfo.visible ? Math.max(110, menuInfo.height + 24) : 110
        opaque: page.compact
        webSite: menu.webSite
    }

    MainMenuIdPanel {
        id: menuInfo
        objectName: "menuIdPanel"
        visible: !page.compact || !menu.hasActiveServer
        anchors.left: parent.left
        anchors.bottom: parent.bottom
        anchors.leftMargin: page.inset
        anchors.bottomMargin: 12
        menu: menu
    }
}
