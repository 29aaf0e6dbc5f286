import QtQuick
import QtQuick.Layouts
import Lumivo

// Offers to keep the signed-in account's own server as a catalog list on this device.
LCard {
    id: card
    signal importTapped()
    implicitHeight: row.implicitHeight + 32

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 16
        spacing: 16
        LIcon {
            name: "add"
            size: 32
            color: Theme.primary
        }
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 4
            LText {
                Layout.fillWidth: true
                text: "Importar mi cuenta Lumivo"
                textStyle: Theme.titleMedium
            }
            LText {
                Layout.fillWidth: true
                text: "Guarda en este dispositivo el catálogo de la lista vinculada para navegar y buscar sin esperas."
                textStyle: Theme.bodyMedium
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
        }
        LButton {
            objectName: "importButton"
            kind: "filled"
            text: "Importar"
            onTapped: card.importTapped()
        }
    }
}
