import QtQuick
import Lumivo

// The technical readings of the engine, while the information is shown.
Rectangle {
    id: panel
    required property PlayerPageState player
    width: 320
    height: list.implicitHeight + 24
    radius: 10
    color: Qt.rgba(0, 0, 0, 0.75)
    border.color: Theme.outline
    border.width: 1

    Column {
        id: list
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 12
        spacing: 4
        LText {
            text: "Información técnica"
            textStyle: Theme.titleSmall
        }
        LText {
            visible: panel.player.diagnostics.length === 0
            text: "Leyendo…"
            textStyle: Theme.bodySmall
            color: Theme.textSecondary
        }
        Repeater {
            model: panel.player.diagnostics
            Row {
                required property var modelData
                spacing: 8
                LText {
                    width: 130
                    text: modelData.name
                    textStyle: Theme.bodySmall
                    color: Theme.textSecondary
                }
                LText {
                    width: list.width - 138
                    text: modelData.value
                    textStyle: Theme.bodySmall
                }
            }
        }
    }
}
