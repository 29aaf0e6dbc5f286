import QtQuick
import Lumivo

// The actions of one server, opened by a long press of its row: measure again, copy its
// address, make it the principal one. The focus goes back to the row when it closes.
Item {
    id: actions
    property ServerSwitcherState switcher
    property int row: -1
    property Item returnTo: null
    readonly property bool shown: row >= 0

    anchors.fill: parent
    z: 1000

    function openFor(index) {
        returnTo = Window.activeFocusItem
        row = index
    }
    function close() {
        row = -1
        if (returnTo)
            returnTo.forceActiveFocus()
        returnTo = null
    }

    Loader {
        anchors.fill: parent
        active: actions.shown
        sourceComponent: LSheet {
            id: sheet
            objectName: "serverActionsSheet"
            sheetWidth: 560
            initialFocus: testRow
            onRejected: actions.close()
            Component.onCompleted: open()

            LSheetHeader {
                text: actions.switcher.servers[actions.row] || ""
            }
            LSheetRow {
                id: testRow
                objectName: "actionTest"
                text: "Probar servidor"
                iconName: "wifi"
                onTapped: {
                    actions.close()
                    actions.switcher.pingAll()
                }
            }
            LSheetRow {
                objectName: "actionCopy"
                text: "Copiar URL"
                iconName: "copy"
                onTapped: {
                    const row = actions.row
                    actions.close()
                    actions.switcher.copyServer(row)
                }
            }
            LSheetRow {
                objectName: "actionPrincipal"
                text: "Establecer como principal"
                iconName: "radio_on"
                enabled: !actions.switcher.isActive(actions.row)
                opacity: enabled ? 1 : 0.45
                onTapped: {
                    const row = actions.row
                    actions.close()
                    actions.switcher.choose(row)
                }
            }
        }
    }
}
