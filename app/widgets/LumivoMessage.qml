import QtQuick
import Lumivo

// A centred message: an icon (red for errors), a title, an optional text and, when an
// action is given, its filled button (which takes the focus) and optionally a second,
// outlined one beside it. A secondary button alone is never shown: without the main
// action there are no buttons at all. A button shows when its label is given.
FocusScope {
    id: box
    property string icon: "info"
    property string title: ""
    property string message: ""
    property string actionLabel: ""
    property string secondaryLabel: ""
    property string secondaryIcon: ""
    property bool isError: false
    readonly property bool hasAction: actionLabel !== ""
    readonly property bool hasSecondary: hasAction && secondaryLabel !== ""
    signal action()
    signal secondary()

    implicitWidth: column.width + 48
    implicitHeight: column.implicitHeight + 48

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(520, Math.max(0, box.width - 48))

        LIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: box.icon
            size: 48
            color: box.isError ? Theme.error : Theme.textSecondary
        }
        Item { width: 1; height: 16 }
        LText {
            objectName: "messageTitle"
            width: parent.width
            text: box.title
            textStyle: Theme.titleLarge
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        Item { width: 1; height: 8; visible: box.message !== "" }
        LText {
            objectName: "messageText"
            width: parent.width
            visible: box.message !== ""
            text: box.message
            textStyle: Theme.bodyMedium
            color: Theme.textSecondary
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        Item { width: 1; height: 24; visible: box.hasAction }
        // Side by side when they fit, else one under the other; centred either way.
        Grid {
            id: buttons
            objectName: "messageButtons"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: box.hasAction
            spacing: 12
            columns: box.hasSecondary
                     && primary.implicitWidth + 12 + other.implicitWidth <= column.width ? 2 : 1
            horizontalItemAlignment: Grid.AlignHCenter
            // Side by side, the two are as tall as each other (one has an icon).
            readonly property real buttonHeight: Math.max(primary.implicitHeight,
                                                          other.visible ? other.implicitHeight : 0)

            LButton {
                id: primary
                objectName: "messageAction"
                kind: "filled"
                height: buttons.buttonHeight
                text: box.actionLabel
                autofocus: box.hasAction
                focus: true
                onTapped: box.action()
            }
            LButton {
                id: other
                objectName: "messageSecondary"
                visible: box.hasSecondary
                kind: "outlined"
                height: buttons.buttonHeight
                iconName: box.secondaryIcon !== "" ? box.secondaryIcon : "qr"
                text: box.secondaryLabel
                onTapped: box.secondary()
            }
        }
    }
}
