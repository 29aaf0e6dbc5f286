import QtQuick
import Lumivo

// The channel picker: a side panel over the left edge while the channel keeps playing.
// The groups are chips, the selected group's channels rows of 56 px; OK on a row plays
// it, Escape closes the panel.
FocusScope {
    id: panel
    required property ChannelPickerState picker
    readonly property real rowHeight: 56

    width: 400
    Focus.group: true
    Focus.modal: true

    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Escape && !event.isAutoRepeat) {
            event.accepted = true
            panel.picker.close()
        }
    }

    // A click on the panel stays on the panel.
    MouseArea { anchors.fill: parent }

    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0x0B / 255, 0x10 / 255, 0x1A / 255, 0.96)
        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: Theme.outline
        }
    }

    Column {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 20
        spacing: 10

        LText {
            text: "Canales"
            textStyle: Theme.titleLarge
        }
        LText {
            width: parent.width
            text: "El canal sigue sonando. OK para cambiar · Atrás para cerrar."
            textStyle: Theme.bodySmall
            color: Theme.textSecondary
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        Flow {
            id: chips
            width: parent.width
            spacing: 8
            Focus.group: true
            Repeater {
                id: chipRepeater
                model: panel.picker.chips
                LumivoFocusable {
                    id: chip
                    required property int index
                    required property string label
                    required property bool selected
                    objectName: "chip " + index
                    focusScale: 1.0
                    radius: 18
                    semanticLabel: label
                    width: Math.min(chipText.implicitWidth + 28, 230 + 28)
                    height: 36
                    onTapped: panel.picker.selectGroup(index)
                    Rectangle {
                        anchors.fill: parent
                        radius: chip.radius
                        color: chip.selected ? Theme.primary : Theme.raised
                        border.width: chip.activeFocus ? 2 : 1
                        border.color: chip.activeFocus ? "white" : Theme.outline
                    }
                    LText {
                        id: chipText
                        anchors.centerIn: parent
                        width: Math.min(implicitWidth, 230)
                        text: chip.label
                        textStyle: Theme.labelLarge
                        lineHeight: 1
                        color: chip.selected ? "black" : Theme.onSurface
                    }
                }
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Theme.outline
        }
    }

    ListView {
        id: rows
        objectName: "pickerRows"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        clip: true
        keyNavigationEnabled: false
        visible: !panel.picker.empty
        model: panel.picker.rows
        boundsBehavior: Flickable.StopAtBounds
        Focus.group: true
        delegate: LumivoFocusable {
            id: row
            required property int index
            required property string name
            required property bool current
            objectName: "canal " + index
            width: rows.width - 16
            x: 8
            height: panel.rowHeight
            focusScale: 1.0
            radius: 8
            semanticLabel: name
            onTapped: panel.picker.pick(index)
            Rectangle {
                anchors.fill: parent
                radius: row.radius
                color: row.current ? Qt.rgba(1, 0x78 / 255, 0x49 / 255, 0.14)
                                   : (row.hovered ? Theme.hover : "transparent")
            }
            Item {
                id: slot
                x: 12
                width: 28
                height: parent.height
                LIcon {
                    anchors.centerIn: parent
                    visible: row.current
                    name: "play"
                    size: 20
                    color: Theme.primary
                }
            }
            LText {
                anchors.left: slot.right
                anchors.leftMargin: 8
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                text: row.name
                textStyle: Theme.bodyLarge
                lineHeight: 1
                font.weight: row.current ? Font.DemiBold : Font.Normal
            }
        }
    }

    LText {
        objectName: "pickerEmpty"
        visible: panel.picker.empty
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: header.bottom
        anchors.margins: 20
        text: panel.picker.emptyText
        textStyle: Theme.bodyMedium
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }

    // The first focus: the current channel as the third row, or the group's chip when
    // it has no rows.
    function focusInitial() {
        if (panel.picker.empty) {
            const chip = chipRepeater.itemAt(panel.picker.selectedGroup)
            if (chip)
                chip.forceActiveFocus()
            return
        }
        const row = panel.picker.initialRow
        const offset = panel.picker.initialScroll(Math.max(0, rows.contentHeight - rows.height))
        rows.contentY = offset
        rows.forceLayout()
        const item = rows.itemAtIndex(row)
        if (!item)
            return
        item.forceActiveFocus()
        // A focused element glides to the middle of its list; here the current channel
        // stays the third row, where the list was put. The glide gives way to a movement.
        rows.movementStarted()
        rows.movementEnded()
        rows.contentY = offset
    }

    Connections {
        target: panel.picker
        function onSelectedGroupChanged() {
            rows.contentY = 0
        }
    }

    Component.onCompleted: Qt.callLater(focusInitial)
}
