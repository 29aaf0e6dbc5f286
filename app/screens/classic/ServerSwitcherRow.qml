import QtQuick
import Lumivo

// One server of the switcher: the active one on a green wash with "Principal" and
// "Conectado", the others plain; the latency chip in its colour.
LumivoFocusWrapper {
    id: serverRow
    property var entry: ({})
    property real textScale: 1
    // An empty row with a thin running bar, while nothing is measured yet.
    property bool placeholder: false
    readonly property bool active: entry.active === true

    radius: 12
    focusScale: 1.05
    holdEnabled: true

    Rectangle {
        anchors.fill: parent
        radius: 12
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: serverRow.active ? "#1B5E20" : Qt.rgba(1, 1, 1, hover.hovered ? 0.10 : 0.05) }
            GradientStop { position: 1.0; color: serverRow.active ? "#0D3311" : Qt.rgba(1, 1, 1, hover.hovered ? 0.08 : 0.03) }
        }
        border.width: serverRow.active ? 1 : 0
        border.color: "#4CAF50"
    }
    HoverHandler { id: hover }

    Rectangle {
        id: sweep
        visible: serverRow.placeholder
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 10
        height: 2
        width: parent.width / 4
        radius: 1
        color: "#4CAF50"
        NumberAnimation on x {
            from: 12
            to: serverRow.width - 12 - sweep.width
            duration: 1200
            loops: Animation.Infinite
            running: sweep.visible
        }
    }

    LIcon {
        id: leading
        visible: !serverRow.placeholder
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: serverRow.active ? "check_circle" : "radio_off"
        size: 24 * serverRow.textScale
        color: serverRow.active ? "#81C784" : Qt.rgba(1, 1, 1, 0.6)
    }
    Column {
        visible: !serverRow.placeholder
        anchors.left: leading.right
        anchors.leftMargin: 14
        anchors.right: chips.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        LText {
            width: parent.width
            text: serverRow.entry.server || ""
            color: "#FFFFFF"
            font.pixelSize: 16 * serverRow.textScale
            font.weight: serverRow.active ? Font.Bold : Font.Normal
            elide: Text.ElideRight
            lineHeight: 1
        }
        LText {
            visible: serverRow.active
            text: "Principal"
            color: "#A5D6A7"
            font.pixelSize: 12 * serverRow.textScale
                lineHeight: 1
        }
    }
    Row {
        id: chips
        visible: !serverRow.placeholder
        anchors.right: trailing.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8
        Rectangle {
            objectName: "latencyChip"
            height: latency.implicitHeight + 8
            width: latency.implicitWidth + 16
            radius: height / 2
            color: Qt.rgba(0, 0, 0, 0.35)
            border.width: 1
            border.color: serverRow.entry.latencyColor || "#9E9E9E"
            LText {
                id: latency
                anchors.centerIn: parent
                text: serverRow.entry.latencyText || ""
                color: serverRow.entry.latencyColor || "#9E9E9E"
                font.pixelSize: 12 * serverRow.textScale
                lineHeight: 1
                font.weight: Font.DemiBold
            }
        }
        Rectangle {
            visible: serverRow.active
            height: connected.implicitHeight + 8
            width: connected.implicitWidth + 16
            radius: height / 2
            color: "#2E7D32"
            LText {
                id: connected
                anchors.centerIn: parent
                text: "Conectado"
                color: "#FFFFFF"
                font.pixelSize: 12 * serverRow.textScale
                lineHeight: 1
            }
        }
    }
    LIcon {
        id: trailing
        visible: !serverRow.placeholder
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: serverRow.active ? "check_circle" : "radio_off"
        size: 24 * serverRow.textScale
        color: serverRow.active ? "#81C784" : Qt.rgba(1, 1, 1, 0.6)
    }
}
