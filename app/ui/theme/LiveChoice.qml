import QtQuick
import Lumivo

// A drop-down choice (a page's list choice in its header, the live TV page's category
// choice in a narrow window): a button that shows the chosen entry and opens the
// entries over the page, where the arrows stay until an entry is chosen or Back closes
// them. `model` is a ChoiceModel that the page's state object fills (roles key, label
// and selected); choosing an entry emits chosen(key).
LumivoFocusable {
    id: choice
    property var model
    property string currentLabel: ""
    // Where the open entries are drawn: the page, so they cover it whole.
    property Item overlay: parent
    signal chosen(string key)

    readonly property bool opened: menu.visible

    focusScale: 1.0
    radius: 10
    semanticLabel: currentLabel
    implicitWidth: face.implicitWidth + 32 + 28
    implicitHeight: 44
    onTapped: open()

    Rectangle {
        anchors.fill: parent
        radius: choice.radius
        color: choice.hovered ? Theme.hover : Theme.surface
        border.width: choice.activeFocus ? 0 : 1
        border.color: Theme.outline
    }
    LText {
        lineHeight: 1
        id: face
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: chevron.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: choice.currentLabel
        textStyle: Theme.labelLarge
    }
    LIcon {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        name: "chevron_down"
        size: 20
        color: Theme.textSecondary
    }

    function open() {
        const at = choice.mapToItem(menu, 0, choice.height + 4)
        card.x = Math.max(8, Math.min(at.x, menu.width - card.width - 8))
        card.y = Math.max(8, Math.min(at.y, menu.height - 120))
        menu.visible = true
        list.currentIndex = Math.max(0, choice.model.selectedRow())
        list.positionViewAtIndex(list.currentIndex, ListView.Center)
        const entry = list.itemAtIndex(list.currentIndex)
        if (entry)
            entry.forceActiveFocus()
        else
            list.forceActiveFocus()
    }
    function close() {
        menu.visible = false
        choice.forceActiveFocus()
    }

    FocusScope {
        id: menu
        objectName: choice.objectName + "Menu"
        parent: choice.overlay
        anchors.fill: parent
        visible: false
        z: 900
        Focus.modal: true

        Keys.onPressed: (event) => {
            if (event.key === Qt.Key_Escape || event.key === Qt.Key_Back) {
                event.accepted = true
                choice.close()
            }
        }

        Rectangle {
            anchors.fill: parent
            color: Qt.rgba(0, 0, 0, 0.5)
            MouseArea { anchors.fill: parent; onClicked: choice.close() }
        }
        Rectangle {
            id: card
            width: Math.max(choice.width, 260)
            height: Math.min(list.contentHeight + 16, menu.height - y - 16, 420)
            radius: 12
            color: Theme.surface
            border.width: 1
            border.color: Theme.outline

            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 8
                clip: true
                keyNavigationEnabled: false
                model: choice.model
                delegate: LumivoFocusable {
                    id: entry
                    required property string key
                    required property string label
                    required property bool selected
                    required property int index
                    objectName: choice.objectName + "Entry" + index
                    width: ListView.view.width
                    height: 44
                    focusScale: 1.0
                    semanticLabel: label
                    onTapped: {
                        choice.close()
                        choice.chosen(key)
                    }
                    Rectangle {
                        anchors.fill: parent
                        radius: 10
                        color: entry.selected ? Qt.rgba(1, 0x78 / 255, 0x49 / 255, 0.18)
                                              : (entry.hovered ? Theme.hover : "transparent")
                    }
                    LText {
                        lineHeight: 1
                        anchors.fill: parent
                        anchors.leftMargin: 14
                        anchors.rightMargin: 14
                        verticalAlignment: Text.AlignVCenter
                        text: entry.label
                        textStyle: Theme.bodyMedium
                        color: entry.selected ? Theme.primary : Theme.onSurface
                    }
                }
            }
        }
    }
}
