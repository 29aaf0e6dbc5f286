import QtQuick
import Lumivo

// What a destination shows until its own page is built: its icon and name and a line
// saying the section is on its way. The card takes the focus, so the page area can be
// entered from the rail and left again like any page.
FocusScope {
    id: placeholder
    // The destination's name, which is also its label's key in the text table.
    property string destination: ""
    property string icon: "info"
    objectName: "page." + destination

    LumivoFocusable {
        id: card
        objectName: "placeholder." + placeholder.destination
        anchors.centerIn: parent
        width: Math.min(520, placeholder.width - 2 * Theme.pageInset)
        height: message.implicitHeight + 2 * 16
        focus: true
        focusScale: 1.0
        radius: 16
        semanticLabel: message.title

        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: Theme.surface
        }
        LumivoMessage {
            id: message
            anchors.fill: parent
            icon: placeholder.icon
            title: S.t[placeholder.destination] || ""
            message: "Esta sección llegará pronto."
        }
    }
}
