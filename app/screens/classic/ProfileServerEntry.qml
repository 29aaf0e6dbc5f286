import QtQuick
import Lumivo

// One linked server: its address, "Activo (principal)" on the first, its buttons and
// its last test.
Rectangle {
    id: serverEntry
    property var entry: ({})
    property bool testing: false
    property real textScale: 1
    readonly property bool principal: entry.principal === true
    signal test()
    signal makePrincipal()
    signal remove()

    height: column.implicitHeight + 24
    radius: 12
    color: principal ? Qt.rgba(0.3, 0.69, 0.31, 0.12) : Qt.rgba(1, 1, 1, 0.04)
    border.width: principal ? 1 : 0
    border.color: "#4CAF50"

    Column {
        id: column
        x: 12
        y: 12
        width: serverEntry.width - 24
        spacing: 8
        LText {
            width: parent.width
            text: serverEntry.entry.address || ""
            color: "#FFFFFF"
            font.pixelSize: 14 * serverEntry.textScale
            elide: Text.ElideMiddle
        }
        Rectangle {
            visible: serverEntry.principal
            height: badge.implicitHeight + 6
            width: badge.implicitWidth + 14
            radius: height / 2
            color: "#2E7D32"
            LText {
                id: badge
                anchors.centerIn: parent
                text: "Activo (principal)"
                color: "#FFFFFF"
                font.pixelSize: 12
                lineHeight: 1
            }
        }
        Flow {
            width: parent.width
            spacing: 8
            ClassicActionButton {
                objectName: "serverTest"
                text: "Probar"
                loading: serverEntry.testing
                enabled: !serverEntry.testing
                onTapped: serverEntry.test()
            }
            ClassicActionButton {
                objectName: "serverPrincipal"
                visible: !serverEntry.principal
                text: "Hacer principal"
                onTapped: serverEntry.makePrincipal()
            }
            ClassicActionButton {
                objectName: "serverDelete"
                text: "Eliminar"
                danger: true
                onTapped: serverEntry.remove()
            }
        }
        LText {
            visible: (serverEntry.entry.lastTest || "") !== ""
            text: "Ultimo test: " + (serverEntry.entry.lastTest || "")
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 12 * serverEntry.textScale
        }
        LText {
            visible: (serverEntry.entry.pingLine || "") !== ""
            text: serverEntry.entry.pingLine || ""
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 12 * serverEntry.textScale
        }
    }
}
