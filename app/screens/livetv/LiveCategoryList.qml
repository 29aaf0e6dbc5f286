import QtQuick
import Lumivo

// The category list of a wide window: one dense entry per category choice, the label on
// one line and the channel count after it; the chosen one in the accent colour.
ListView {
    id: list
    signal chosen(string key)

    clip: true
    keyNavigationEnabled: false
    boundsBehavior: Flickable.StopAtBounds
    spacing: 2
    Focus.group: true
    Focus.restoreLast: true

    // Coming into the list, from the rows beside it or from the shell's rail, lands on
    // the category shown, not on the entry that happens to be at the same height.
    function landOnShown() {
        const shown = model ? list.itemAtIndex(model.selectedRow()) : null
        if (shown && !list.activeFocus)
            list.Focus.lastFocused = shown
    }
    onActiveFocusChanged: landOnShown()

    delegate: LumivoFocusable {
        id: entry
        required property string key
        required property string label
        required property var count
        required property bool selected
        required property int index
        objectName: "category_" + key
        width: ListView.view.width
        height: 44
        focusScale: 1.0
        semanticLabel: label
        onTapped: list.chosen(key)
        onSelectedChanged: if (selected) list.landOnShown()
        Component.onCompleted: if (selected) Qt.callLater(list.landOnShown)

        Rectangle {
            anchors.fill: parent
            radius: 10
            color: entry.selected ? Qt.rgba(1, 0x78 / 255, 0x49 / 255, 0.18)
                                  : (entry.hovered ? Theme.hover : "transparent")
        }
        LText {
            lineHeight: 1
            id: countText
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            visible: entry.count !== undefined && entry.count !== null
            text: visible ? String(entry.count) : ""
            textStyle: Theme.labelMedium
            color: Theme.textSecondary
        }
        LText {
            lineHeight: 1
            anchors.left: parent.left
            anchors.leftMargin: 14
            anchors.right: countText.visible ? countText.left : parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            text: entry.label
            textStyle: Theme.bodyMedium
            color: entry.selected ? Theme.primary : Theme.onSurface
            font.weight: entry.selected ? Font.DemiBold : Font.Normal
        }
    }
}
