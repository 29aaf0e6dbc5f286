import QtQuick
import Lumivo

// "Añadir lista": an Xtream Codes account or an M3U list. It checks nothing itself: the
// catalog service's refusal comes back as the form's error text, under the fields,
// and the dialog stays open with what was typed.
LDialog {
    id: dialog
    property AddListForm form: null
    readonly property bool m3u: form !== null && form.kind === 1
    readonly property bool busy: form !== null && form.busy
    property bool headersOpen: false
    // Where the focus was when the dialog opened; it goes back there.
    property Item returnFocus: null
    signal submit()
    signal cancel()
    signal dismissed()

    objectName: "addDialog"
    title: "Añadir lista"
    dialogWidth: 480
    onRejected: dialog.cancel()

    // A field that takes the focus is scrolled into view.
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: scroller.reveal(focusedItem)

    Connections {
        target: dialog.form
        function onChanged() { dialog.follow() }
    }
    // A refusal hands the focus back to the button that was pressed.
    onBusyChanged: if (!busy && visible) confirmButton.forceActiveFocus()
    function follow() {
        const wanted = form !== null && form.open
        if (wanted === visible)
            return
        if (wanted) {
            returnFocus = Window.activeFocusItem
            headersOpen = false
            open()
            Qt.callLater(function() { (dialog.m3u ? m3uChip : xtreamChip).forceActiveFocus() })
        } else {
            close()
            if (returnFocus && returnFocus.visible && returnFocus.enabled)
                returnFocus.forceActiveFocus()
            else
                dialog.dismissed()
        }
    }

    // Opening the headers brings both of them into view: below the fold they would go
    // unnoticed.
    property bool revealHeaders: false
    onHeadersOpenChanged: revealHeaders = headersOpen

    Item {
        width: parent.width
        height: scroller.height

        Flickable {
            id: scroller
            objectName: "addScroller"
            width: parent.width
            height: Math.min(fields.implicitHeight, Math.max(160, dialog.height - 300))
            contentHeight: fields.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            function reveal(item) {
                let inside = item
                while (inside && inside.parent !== fields)
                    inside = inside.parent
                if (!inside)
                    return
                const top = inside.y
                if (top < contentY)
                    contentY = top
                else if (top + inside.height > contentY + height)
                    contentY = Math.min(contentHeight - height, top + inside.height - height)
            }

            Column {
                id: fields
                width: scroller.width
                spacing: 12
                // Once the fields and the scroller have both taken the new height.
                onImplicitHeightChanged: {
                    if (!dialog.revealHeaders || !refererField.visible)
                        return
                    dialog.revealHeaders = false
                    Qt.callLater(scroller.reveal, refererField)
                }

                Row {
                    spacing: 8
                    LChip {
                        id: xtreamChip
                        objectName: "kindXtream"
                        text: "Xtream Codes"
                        selected: !dialog.m3u
                        enabled: !dialog.busy
                        onTapped: dialog.form.kind = 0
                    }
                    LChip {
                        id: m3uChip
                        objectName: "kindM3u"
                        text: "Lista M3U"
                        selected: dialog.m3u
                        enabled: !dialog.busy
                        onTapped: dialog.form.kind = 1
                    }
                }
                LTextField {
                    objectName: "nameField"
                    maximumLength: ListForm.NameLimit
                    width: parent.width
                    label: "Nombre (opcional)"
                    text: dialog.form ? dialog.form.name : ""
                    onTextChanged: if (dialog.form) dialog.form.name = text
                }

                // Xtream Codes
                LTextField {
                    objectName: "serverField"
                    maximumLength: ListForm.AddressLimit
                    visible: !dialog.m3u
                    width: parent.width
                    label: "Servidor"
                    placeholderText: "http://servidor:puerto"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    text: dialog.form ? dialog.form.server : ""
                    onTextChanged: if (dialog.form) dialog.form.server = text
                }
                LTextField {
                    objectName: "userField"
                    maximumLength: ListForm.CredentialLimit
                    visible: !dialog.m3u
                    width: parent.width
                    label: "Usuario"
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: dialog.form ? dialog.form.user : ""
                    onTextChanged: if (dialog.form) dialog.form.user = text
                }
                LTextField {
                    objectName: "passwordField"
                    maximumLength: ListForm.CredentialLimit
                    visible: !dialog.m3u
                    width: parent.width
                    label: "Contraseña"
                    echoMode: TextInput.Password
                    input.passwordCharacter: "•"
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                    text: dialog.form ? dialog.form.password : ""
                    onTextChanged: if (dialog.form) dialog.form.password = text
                    onAccepted: if (!dialog.busy) dialog.submit()
                }

                // M3U list
                LTextField {
                    objectName: "playlistField"
                    maximumLength: ListForm.AddressLimit
                    visible: dialog.m3u
                    width: parent.width
                    label: "URL de la lista o ruta de un archivo .m3u"
                    placeholderText: "https://… o C:\\listas\\mi_lista.m3u"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    text: dialog.form ? dialog.form.playlistUrl : ""
                    onTextChanged: if (dialog.form) dialog.form.playlistUrl = text
                    onAccepted: if (!dialog.busy) dialog.submit()
                }
                LTextField {
                    objectName: "epgField"
                    maximumLength: ListForm.AddressLimit
                    visible: dialog.m3u
                    width: parent.width
                    label: "Guía XMLTV (opcional)"
                    placeholderText: "Si la lista no la indica"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    text: dialog.form ? dialog.form.epgUrl : ""
                    onTextChanged: if (dialog.form) dialog.form.epgUrl = text
                }
                LButton {
                    id: headersToggle
                    objectName: "headersToggle"
                    visible: dialog.m3u
                    kind: "text"
                    iconName: dialog.headersOpen ? "chevron_up" : "chevron_down"
                    text: "Cabeceras (avanzado)"
                    onTapped: dialog.headersOpen = !dialog.headersOpen
                }
                LTextField {
                    objectName: "userAgentField"
                    maximumLength: ListForm.HeaderLimit
                    visible: dialog.m3u && dialog.headersOpen
                    width: parent.width
                    label: "User-Agent"
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: dialog.form ? dialog.form.userAgent : ""
                    onTextChanged: if (dialog.form) dialog.form.userAgent = text
                }
                LTextField {
                    id: refererField
                    objectName: "refererField"
                    maximumLength: ListForm.AddressLimit
                    visible: dialog.m3u && dialog.headersOpen
                    width: parent.width
                    label: "Referer"
                    inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                    text: dialog.form ? dialog.form.referer : ""
                    onTextChanged: if (dialog.form) dialog.form.referer = text
                }
            }
        }

        // Where the fields stand when they do not all fit, in the card's margin beside them.
        Rectangle {
            objectName: "addScrollIndicator"
            visible: scroller.contentHeight > scroller.height + 1
            x: parent.width + 8
            y: scroller.visibleArea.yPosition * scroller.height
            width: 4
            height: scroller.visibleArea.heightRatio * scroller.height
            radius: 2
            color: Theme.outline
        }
    }

    LText {
        objectName: "addError"
        width: parent.width
        visible: text !== ""
        text: dialog.form ? dialog.form.errorText : ""
        color: Theme.error
        textStyle: Theme.bodyMedium
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    LText {
        width: parent.width
        text: "Las contraseñas y las direcciones con credenciales se guardan cifradas en el almacenamiento seguro del dispositivo."
        textStyle: Theme.bodySmall
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }

    buttons: [
        LButton {
            objectName: "addCancel"
            kind: "text"
            text: "Cancelar"
            enabled: !dialog.busy
            onTapped: dialog.cancel()
        },
        LButton {
            id: confirmButton
            objectName: "addConfirm"
            kind: "filled"
            // The spinner takes the label's place; the button keeps its width.
            property real restWidth: 0
            property real restHeight: 0
            text: dialog.busy ? "" : (dialog.m3u ? "Añadir" : "Comprobar y añadir")
            enabled: !dialog.busy
            width: dialog.busy ? restWidth : implicitWidth
            height: dialog.busy ? restHeight : implicitHeight
            onImplicitWidthChanged: if (!dialog.busy) restWidth = implicitWidth
            onImplicitHeightChanged: if (!dialog.busy) restHeight = implicitHeight
            onTapped: dialog.submit()
            LProgress {
                anchors.centerIn: parent
                visible: dialog.busy
                size: 16
            }
        }
    ]
}
