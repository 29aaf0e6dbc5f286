import QtQuick
import QtQuick.Shapes
import Lumivo

// The first page: "Conectando..." while the start-up work runs (StartupState); it then
// replaces itself with the shell, handing over the account data map. No controls.
LPage {
    id: page
    objectName: "startupScreen"
    pageState: StartupState {
        id: startup
        onShellRequested: (config) => Navigator.replace("AppShell", { config: config })
    }
    Component.onCompleted: startup.start()

    Rectangle {
        anchors.fill: parent
        color: "#000000"
    }
    // The diagonal wash, top left to bottom right.
    Shape {
        anchors.fill: parent
        ShapePath {
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: page.width; y2: page.height
                GradientStop { position: 0.0; color: "#13082A" }
                GradientStop { position: 0.5; color: "#0C0F1D" }
                GradientStop { position: 1.0; color: "#0C0C18" }
            }
            startX: 0; startY: 0
            PathLine { x: page.width; y: 0 }
            PathLine { x: page.width; y: page.height }
            PathLine { x: 0; y: page.height }
            PathLine { x: 0; y: 0 }
        }
    }

    Rectangle {
        objectName: "startupCard"
        anchors.centerIn: parent
        width: Math.min(420, page.width - 2 * 24)
        height: column.implicitHeight + 2 * 20
        radius: 18
        color: Qt.rgba(0, 0, 0, 0.55)
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.24)

        Column {
            id: column
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 20

            ProductLogo {
                anchors.horizontalCenter: parent.horizontalCenter
                logoHeight: 90
            }
            Item { width: 1; height: 12 }
            LText {
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Conectando..."
                color: "#FFFFFF"
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Item { width: 1; height: 14 + 16 }
            LProgress {
                anchors.horizontalCenter: parent.horizontalCenter
                color: "#FFD700"
                size: 36
            }
            Item { width: 1; height: 16 }
        }
    }
}
