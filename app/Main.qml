import QtQuick

// Root view. The start-up screen takes its place once it is built.
Rectangle {
    id: root
    color: "#0B101A"

    Text {
        anchors.centerIn: parent
        text: "Lumivo"
        color: "#E8ECF4"
        font.pixelSize: 32
        textFormat: Text.PlainText
    }
}
