import QtQuick
import Lumivo

// "Mi Cuenta": the account card, the credentials to edit and the linked servers with
// their tests. ProfileState decides everything; this file binds and calls.
LPage {
    id: page
    objectName: "profileScreen"
    property var accountData: ({})
    pageState: profile

    ProfileState {
        id: profile
        accountData: page.accountData
    }
    Component.onCompleted: {
        profile.start()
        Qt.callLater(page.restoreFocus)
    }
    function restoreFocus() { userField.input.forceActiveFocus() }

    readonly property bool compact: Math.min(width, height) < 600
    readonly property real textScale: compact ? 0.9 : 1
    readonly property real cardSpacing: 16
    readonly property real unit: compact ? scroller.width - 32
                                         : (scroller.width - 32 - 2 * cardSpacing) / 4

    Rectangle {
        anchors.fill: parent
        color: "#0B0F1A"
    }

    Item {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        height: 64
        ClassicIconButton {
            id: backButton
            objectName: "profileBack"
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            iconName: "back"
            tip: "Volver"
            onTapped: Navigator.pop()
        }
        LText {
            anchors.left: backButton.right
            anchors.leftMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Mi Cuenta"
            color: "#FFFFFF"
            font.pixelSize: 22 * page.textScale
            font.weight: Font.Bold
            lineHeight: 1
        }
    }

    Flickable {
        id: scroller
        objectName: "profileScroller"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: cards.height + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true

        Flow {
            id: cards
            x: 16
            y: 8
            width: scroller.width - 32
            spacing: page.cardSpacing

            // The account.
            ProfileCard {
                width: page.unit
                title: "Cuenta"
                Repeater {
                    model: profile.accountRows
                    ProfileInfoRow {
                        required property var modelData
                        width: parent.width
                        label: modelData.label
                        value: modelData.value
                        copyLabel: modelData.copyLabel
                        textScale: page.textScale
                        onCopy: profile.copy(modelData.copyLabel, modelData.value)
                        syncButton: modelData.label === "Sincronizacion"
                        syncBusy: profile.saving
                        onSync: profile.save()
                    }
                }
            }

            // The credentials.
            ProfileCard {
                width: page.compact ? page.unit : 2 * page.unit
                title: "Editar credenciales IPTV"
                LTextField {
                    id: userField
                    objectName: "profileUser"
                    width: parent.width
                    label: "Usuario IPTV"
                    inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
                    text: profile.user
                    onTextChanged: profile.setUser(text)
                }
                Row {
                    width: parent.width
                    spacing: 8
                    LTextField {
                        objectName: "profilePassword"
                        width: parent.width - showButton.width - parent.spacing
                        label: "Contrasena IPTV"
                        echoMode: profile.showPassword ? TextInput.Normal : TextInput.Password
                        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText | Qt.ImhSensitiveData
                        text: profile.password
                        onTextChanged: profile.setPassword(text)
                    }
                    ClassicIconButton {
                        id: showButton
                        objectName: "profileShowPassword"
                        anchors.bottom: parent.bottom
                        iconName: profile.showPassword ? "close" : "info"
                        tip: profile.showPassword ? "Ocultar contraseña" : "Mostrar contraseña"
                        onTapped: profile.togglePassword()
                    }
                }
                LText {
                    text: "Servidores Xtream (max. 5)"
                    color: "#FFFFFF"
                    font.pixelSize: 16 * page.textScale
                    font.weight: Font.DemiBold
                }
                Repeater {
                    model: profile.visibleFields
                    Column {
                        required property int index
                        width: parent.width
                        spacing: 4
                        LTextField {
                            objectName: "profileServer" + index
                            width: parent.width
                            label: index === 0 ? "Servidor principal" : "Servidor extra " + (index + 1)
                            placeholderText: "http://servidor:8080"
                            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                            text: profile.serverFields[index]
                            onTextChanged: profile.setServer(index, text)
                        }
                        LText {
                            objectName: "profileServerError" + index
                            visible: profile.serverErrors[index] !== ""
                            width: parent.width
                            wrapMode: Text.Wrap
                            text: profile.serverErrors[index]
                            color: "#EF9A9A"
                            font.pixelSize: 12 * page.textScale
                        }
                    }
                }
                ClassicActionButton {
                    objectName: "profileAddServer"
                    visible: profile.visibleFields < 5
                    text: "Agregar servidor"
                    onTapped: profile.addServer()
                }
                Row {
                    width: parent.width
                    spacing: 12
                    LText {
                        objectName: "profileUsedCount"
                        anchors.verticalCenter: parent.verticalCenter
                        text: profile.usedServers + "/5 servidores usados"
                        color: Qt.rgba(1, 1, 1, 0.75)
                        font.pixelSize: 14 * page.textScale
                    }
                    ClassicActionButton {
                        objectName: "profileSave"
                        text: "Guardar en servidor"
                        enabled: profile.canSave
                        loading: profile.saving
                        onTapped: profile.save()
                    }
                }
                LText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "La app usara primero el servidor principal. Si falla, intentara conectarse a los siguientes servidores en el orden de la lista."
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 13 * page.textScale
                }
            }

            // The linked servers.
            ProfileCard {
                width: page.unit
                title: "Servidores vinculados"
                LText {
                    objectName: "profileInUse"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: profile.inUseLine
                    color: "#FFFFFF"
                    font.pixelSize: 14 * page.textScale
                }
                LText {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: "La app usara primero el servidor principal. Si falla, intentara conectarse a los siguientes servidores en el orden de la lista."
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 13 * page.textScale
                }
                LText {
                    visible: profile.serverEntries.length === 0
                    text: "Sin servidores guardados todavia"
                    color: Qt.rgba(1, 1, 1, 0.6)
                    font.pixelSize: 14 * page.textScale
                }
                Repeater {
                    model: profile.serverEntries
                    ProfileServerEntry {
                        required property var modelData
                        required property int index
                        objectName: "profileEntry" + index
                        width: parent.width
                        entry: modelData
                        testing: profile.testing === index
                        textScale: page.textScale
                        onTest: profile.testServer(index)
                        onMakePrincipal: profile.makePrincipal(index)
                        onRemove: profile.deleteServer(index)
                    }
                }
            }
        }
    }
}
