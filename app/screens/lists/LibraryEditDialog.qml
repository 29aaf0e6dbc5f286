import QtQuick
import Lumivo

// "Editar lista": name and guide of any list, User-Agent and Referer of an M3U list.
// The address never changes here.
LDialog {
    id: dialog
    property EditListForm form: null
    readonly property bool m3u: form !== null && form.m3u
    readonly property bool busy: form !== null && form.busy
    property Item returnFocus: null
    signal save()
    signal cancel()
    signal dismissed()

    objectName: "editDialog"
    title: "Editar lista"
    dialogWidth: 440
    onRejected: dialog.cancel()

    Connections {
        target: dialog.form
        function onChanged() { dialog.follow() }
    }
    function follow() {
        const wanted = form !== null && form.open
        if (wanted === visible)
            return
        if (wanted) {
            returnFocus = Window.activeFocusItem
            open()
            Qt.callLater(function() { nameField.input.forceActiveFocus() })
        } else {
            close()
            if (returnFocus && returnFocus.visible && returnFocus.enabled)
                returnFocus.forceActiveFocus()
            else
                dialog.dismissed()
        }
    }

    LTextField {
        id: nameField
        objectName: "editName"
        maximumLength: ListForm.NameLimit
        width: parent.width
        label: "Nombre"
        text: dialog.form ? dialog.form.name : ""
        onTextChanged: if (dialog.form) dialog.form.name = text
    }
    LTextField {
        objectName: "editEpg"
        maximumLength: ListForm.AddressLimit
        width: parent.width
        label: dialog.m3u ? "Guía XMLTV" : "Guía XMLTV adicional (opcional)"
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        text: dialog.form ? dialog.form.epgUrl : ""
        onTextChanged: if (dialog.form) dialog.form.epgUrl = text
    }
    LText {
        width: parent.width
        visible: !dialog.m3u
        text: "Para los canales que tu proveedor no cubre. Se suma a su guía."
        textStyle: Theme.bodySmall
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        maximumLineCount: 2
    }
    LTextField {
        objectName: "editUserAgent"
        maximumLength: ListForm.HeaderLimit
        width: parent.width
        visible: dialog.m3u
        label: "User-Agent"
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        text: dialog.form ? dialog.form.userAgent : ""
        onTextChanged: if (dialog.form) dialog.form.userAgent = text
    }
    LTextField {
        objectName: "editReferer"
        maximumLength: ListForm.AddressLimit
        width: parent.width
        visible: dialog.m3u
        label: "Referer"
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
        text: dialog.form ? dialog.form.referer : ""
        onTextChanged: if (dialog.form) dialog.form.referer = text
    }
    LText {
        objectName: "editError"
        width: parent.width
        visible: text !== ""
        text: dialog.form ? dialog.form.errorText : ""
        color: Theme.error
        textStyle: Theme.bodyMedium
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }

    buttons: [
        LButton {
            objectName: "editCancel"
            kind: "text"
            text: "Cancelar"
            enabled: !dialog.busy
            onTapped: dialog.cancel()
        },
        LButton {
            objectName: "editSave"
            kind: "filled"
            text: "Guardar"
            enabled: !dialog.busy
            onTapped: dialog.save()
        }
    ]
}
