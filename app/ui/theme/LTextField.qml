import QtQuick
import QtQuick.Controls.Basic as T
import Lumivo

// A filled text field with a label above it; the accent border while focused. Keys that
// edit (Backspace included) stay in the field; Escape and the arrows travel on.
Column {
    id: field
    property alias text: input.text
    property string label: ""
    property alias placeholderText: input.placeholderText
    property alias echoMode: input.echoMode
    property alias inputMethodHints: input.inputMethodHints
    property alias maximumLength: input.maximumLength
    property alias input: input
    signal accepted()
    spacing: 6
    activeFocusOnTab: false

    LText {
        visible: field.label !== ""
        text: field.label
        textStyle: Theme.labelMedium
    }
    T.TextField {
        id: input
        width: field.width
        color: Theme.onSurface
        placeholderTextColor: Theme.textSecondary
        font.pixelSize: Theme.bodyLarge.size
        selectByMouse: true
        activeFocusOnTab: true
        leftPadding: 14
        rightPadding: 14
        topPadding: 12
        bottomPadding: 12
        selectionColor: Theme.focusColor
        background: Rectangle {
            radius: 10
            color: Theme.raised
            border.width: input.activeFocus ? 2 : 0
            border.color: Theme.primary
        }
        onAccepted: field.accepted()
        Accessible.name: field.label
    }
}
