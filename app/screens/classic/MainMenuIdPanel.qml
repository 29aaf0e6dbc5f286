import QtQuick
import Lumivo

// The device's public ID and PIN at the bottom of the classic menu; each line copies
// its value when activated.
Rectangle {
    id: panel
    property MainMenuState menu
    readonly property string siteText: menu.webSite !== "" ? menu.webSite : "la web de tu cuenta"

    width: Math.max(idLine.width, pinLine.width, hint.implicitWidth) + 28
    height: column.implicitHeight + 20
    radius: 12
    color: Qt.rgba(0, 0, 0, 0.6)

    Column {
        id: column
        x: 14
        y: 10
        spacing: 6
        LumivoFocusWrapper {
            id: idLine
            objectName: "menuCopyId"
            width: idText.implicitWidth + 12
            height: idText.implicitHeight + 8
            radius: 6
            onTapped: panel.menu.copyId()
            LText {
                id: idText
                objectName: "menuIdText"
                anchors.centerIn: parent
                text: "ID Lumivo (MAC): " + (panel.menu.idText !== "" ? panel.menu.idText : "No disponible")
                color: "#FFFFFF"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        LumivoFocusWrapper {
            id: pinLine
            objectName: "menuCopyPin"
            width: pinText.implicitWidth + 12
            height: pinText.implicitHeight + 8
            radius: 6
            onTapped: panel.menu.copyPin()
            LText {
                id: pinText
                objectName: "menuPinText"
                anchors.centerIn: parent
                text: "PIN: " + (panel.menu.pinText !== "" ? panel.menu.pinText : "No disponible")
                color: "#FFFFFF"
                font.pixelSize: 14
                font.weight: Font.DemiBold
            }
        }
        LText {
            id: hint
            text: "Para activar tus listas tienes que acceder a " + panel.siteText
            color: Qt.rgba(1, 1, 1, 0.7)
            font.pixelSize: 12
        }
    }
}
