import QtQuick
import Lumivo

// The best-now mark of a channel row: a small gold chip.
Rectangle {
    id: root
    implicitWidth: label.implicitWidth + 12
    implicitHeight: 20
    radius: 6
    color: "#E8B931"

    LText {

        lineHeight: 1
        id: label
        anchors.centerIn: parent
        text: "★ Mejor ahora"
        textStyle: Theme.labelSmall
        font.weight: Font.DemiBold
        color: "#2A1F00"
    }

    PointerTip {
        text: "De los canales que emiten lo mismo, este es el que mejor se ve y descarga ahora."
    }
}
