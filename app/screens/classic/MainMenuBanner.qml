import QtQuick
import Lumivo

// Across the bottom of the classic menu while no server is set: what to do about it.
Rectangle {
    id: banner
    property bool opaque: false
    property string webSite: ""
    readonly property string siteText: webSite !== "" ? webSite : "la web de tu cuenta"

    height: content.implicitHeight + 32
    radius: 14
    color: opaque ? "#3E2723" : Qt.rgba(0.24, 0.15, 0.14, 0.92)
    border.width: 1
    border.color: "#FFB300"

    Row {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        spacing: 14
        LIcon {
            name: "cloud_off"
            size: 32
            color: "#FFB300"
        }
        Column {
            width: content.width - 32 - content.spacing
            spacing: 4
            LText {
                text: "Servidor IPTV no configurado"
                color: "#FFFFFF"
                font.pixelSize: 17
                font.weight: Font.Bold
            }
            LText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Añade al menos un servidor Xtream o una lista M3U para empezar a ver contenido."
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 13
            }
            LText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Puedes hacerlo desde el menú Servidores o desde " + banner.siteText + " usando tu ID Lumivo y PIN."
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 13
            }
            LText {
                width: parent.width
                wrapMode: Text.Wrap
                text: "Después de añadir la lista, cierra y vuelve a abrir la app para que se cargue correctamente, o pulsa el botón de refrescar en la parte superior."
                color: Qt.rgba(1, 1, 1, 0.85)
                font.pixelSize: 13
            }
        }
    }
}
