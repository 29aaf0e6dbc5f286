import QtQuick
import Lumivo

// The content home's server sheet: every server with its latency as it is measured,
// the one in use in yellow with a check mark; a row loads from its server. The focus
// goes back to the server chip when it closes.
Item {
    id: holder
    property ClassicHomeState home
    readonly property ServerSelectorState selector: home.serverSheet
    property Item returnTo: null

    onSelectorChanged: {
        if (selector) {
            returnTo = Window.activeFocusItem
        } else if (returnTo) {
            returnTo.forceActiveFocus()
            returnTo = null
        }
    }

    Loader {
        anchors.fill: parent
        active: holder.selector !== null
        sourceComponent: LSheet {
            id: sheet
            objectName: "serverSheet"
            sheetWidth: 560
            onRejected: holder.home.closeServerSelector()
            Component.onCompleted: {
                open()
                Qt.callLater(() => { if (rows.count > 0) rows.itemAt(0).forceActiveFocus() })
            }

            LSheetHeader { text: "SELECCIONAR SERVIDOR" }
            LSheetNote { text: "Elige el servidor con menor latencia (ms)." }
            Repeater {
                id: rows
                // By count: a measurement that comes in updates the rows in place, and
                // the focused one keeps the focus.
                model: holder.selector ? holder.selector.servers.length : 0
                delegate: LumivoFocusable {
                    id: row
                    required property int index
                    readonly property var modelData: holder.selector ? holder.selector.rows[index] : ({})
                    objectName: "serverRow" + index
                    readonly property color tint: modelData.current ? "#FFD600" : "#FFFFFF"
                    width: parent ? parent.width : 0
                    height: 60
                    focusScale: 1.0
                    radius: 10
                    semanticLabel: modelData.title + ", " + modelData.label
                    onTapped: holder.home.chooseServer(modelData.url)

                    Rectangle {
                        anchors.fill: parent
                        radius: row.radius
                        color: row.hovered || row.activeFocus ? Theme.hover : "transparent"
                    }
                    LIcon {
                        id: symbol
                        x: 14
                        anchors.verticalCenter: parent.verticalCenter
                        name: "server"
                        size: 22
                        color: row.tint
                    }
                    Column {
                        anchors.left: symbol.right
                        anchors.leftMargin: 14
                        anchors.right: mark.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        LText {
                            width: parent.width
                            text: row.modelData.title
                            color: row.tint
                            font.pixelSize: 16
                            font.weight: Font.DemiBold
                        }
                        LText {
                            objectName: "latencyLabel"
                            width: parent.width
                            text: row.modelData.label
                            color: row.modelData.color
                            font.pixelSize: 13
                        }
                    }
                    Item {
                        id: mark
                        anchors.right: parent.right
                        anchors.rightMargin: 14
                        anchors.verticalCenter: parent.verticalCenter
                        width: 22
                        height: 22
                        LIcon {
                            anchors.centerIn: parent
                            visible: row.modelData.current
                            name: "check"
                            size: 22
                            color: "#FFD600"
                        }
                        LProgress {
                            anchors.centerIn: parent
                            visible: !row.modelData.current && !row.modelData.measured
                            size: 16
                        }
                    }
                }
            }
        }
    }
}
