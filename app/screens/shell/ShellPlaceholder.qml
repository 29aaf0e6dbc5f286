import QtQuick
import Lumivo

// What a destination shows until its own page is built: its name and a line saying the
// section is on its way. The card takes the focus, so the page area can be entered
// from the rail and left again like any page.
FocusScope {
    id: placeholder
    // The destination's name, which is also its label's key in the text table.
    property string destination: ""
    objectName: "page." + destination

    LumivoFocusable {
        id: card
        objectName: "placeholder." + placeholder.destination
        anchors.centerIn: parent
        width: Math.min(480, placeholder.width - 2 * Theme.pageInset)
        height: column.implicitHeight + 2 * 32
        focus: true
        focusScale: 1.0
        radius: 16
        semanticLabel: title.text

        Rectangle {
            anchors.fill: parent
            radius: card.radius
            color: Theme.surface
        }
        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 32
            spacing: 10
            LText {
                id: title
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: S.t[placeholder.destination] || ""
                textStyle: Theme.headlineSmall
            }
            LText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Esta sección llegará pronto."
                textStyle: Theme.bodyMedium
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
        }
    }
}
