import QtQuick
import Lumivo

// One row of the account card: the label, the value on one line ("-" when empty), and a
// copy button when the value may be copied ("Sincronizacion" has "Sincronizar ahora").
Item {
    id: infoRow
    property string label: ""
    property string value: ""
    property string copyLabel: ""
    property real textScale: 1
    property bool syncButton: false
    property bool syncBusy: false
    signal copy()
    signal sync()

    height: Math.max(40, column.implicitHeight + 8)

    Column {
        id: column
        anchors.left: parent.left
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        LText {
            text: infoRow.label
            color: Qt.rgba(1, 1, 1, 0.6)
            font.pixelSize: 12 * infoRow.textScale
        }
        LText {
            width: parent.width
            text: infoRow.value !== "" ? infoRow.value : "-"
            color: "#FFFFFF"
            font.pixelSize: 15 * infoRow.textScale
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
    Row {
        id: trailing
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        ClassicIconButton {
            objectName: "copy_" + infoRow.label
            visible: infoRow.copyLabel !== ""
            iconName: "copy"
            tip: "Copiar"
            onTapped: infoRow.copy()
        }
        ClassicIconButton {
            objectName: "profileSyncNow"
            visible: infoRow.syncButton
            iconName: "refresh"
            tip: "Sincronizar ahora"
            enabled: !infoRow.syncBusy
            busy: infoRow.syncBusy
            onTapped: infoRow.sync()
        }
    }
}
