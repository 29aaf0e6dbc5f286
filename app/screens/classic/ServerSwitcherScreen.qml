import QtQuick
import Lumivo

// The servers of the account, the active one first, each with its latency; activating a
// row answers that server to the menu, going back answers nothing. A long press of the
// mouse opens the row's actions.
LPage {
    id: page
    objectName: "serverSwitcherScreen"
    property var servers: []
    property string activeServer: ""
    pageState: switcher

    ServerSwitcherState {
        id: switcher
        servers: page.servers
        activeServer: page.activeServer
        onFinished: (server) => Navigator.pop(server)
        onPingingChanged: if (pinging) refreshTurn.restart()
    }
    Component.onCompleted: {
        switcher.start()
        // Focused once the rows are laid out: centring a row before would scroll to
        // where it was not yet.
        Qt.callLater(page.restoreFocus)
    }

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real textScale: compact ? 0.9 : 1
    readonly property real rowHeight: compact ? 64 : 76

    function restoreFocus() {
        const first = rowsRepeater.itemAt(0)
        if (first)
            first.forceActiveFocus()
        else
            backButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: "#0B0F1A"
    }

    Item {
        id: appBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: page.compact ? 56 : 68
        ClassicIconButton {
            id: backButton
            objectName: "switcherBack"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            tip: "Volver"
            onTapped: Navigator.pop()
        }
        LText {
            anchors.left: backButton.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Servidores"
            color: "#FFFFFF"
            font.pixelSize: 22 * page.textScale
            font.weight: Font.Bold
            lineHeight: 1
        }
        ClassicIconButton {
            id: refreshButton
            objectName: "switcherRefresh"
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            iconName: "refresh"
            tip: "Refrescar lista"
            enabled: !switcher.pinging
            onTapped: switcher.pingAll()
            RotationAnimation on rotation {
                id: refreshTurn
                running: false
                from: 0
                to: 360
                duration: 1000
                onFinished: if (!switcher.pinging) refreshButton.rotation = 0
            }
        }
    }

    LText {
        objectName: "switcherEmpty"
        anchors.centerIn: parent
        visible: switcher.rows.length === 0
        text: "Sin servidores configurados"
        color: Qt.rgba(1, 1, 1, 0.7)
        font.pixelSize: 18 * page.textScale
    }

    Flickable {
        id: scroller
        anchors { left: parent.left; right: parent.right; top: appBar.bottom; bottom: parent.bottom }
        visible: switcher.rows.length > 0
        contentWidth: width
        contentHeight: column.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            // Room on both sides for the focused row, which grows by 5 % with its glow.
            readonly property real side: Math.round(scroller.width * 0.03) + 8
            x: side
            y: 8
            width: scroller.width - 2 * side
            spacing: 12

            LText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Selecciona el servidor preferido. La app usara primero el activo y, si falla, intentara los demas automaticamente."
                color: Qt.rgba(1, 1, 1, 0.75)
                font.pixelSize: 15 * page.textScale
            }

            Repeater {
                id: rowsRepeater
                // One delegate per server for good: measurements only rebind it, so the
                // focus stays on the row the user is on.
                model: switcher.rows.length
                ServerSwitcherRow {
                    required property int index
                    objectName: "serverRow" + index
                    width: column.width
                    height: page.rowHeight
                    entry: switcher.rows[index] || ({})
                    // While the first answers are awaited every row is a placeholder.
                    placeholder: switcher.placeholders
                    textScale: page.textScale
                    onTapped: switcher.choose(index)
                    onHeld: actions.openFor(index)
                }
            }

            LText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sistema de conmutacion inteligente Lumivo"
                color: Qt.rgba(1, 1, 1, 0.45)
                font.pixelSize: 13 * page.textScale
            }
        }
    }

    ServerActionsSheet {
        id: actions
        switcher: switcher
    }
}
