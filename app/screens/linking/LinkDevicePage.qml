import QtQuick
import Lumivo

// "Vincular con …": the address of the web account's linking page, the pairing code
// with its countdown (or the error view, or a spinner while there is none), the steps
// that follow and the note on what the server sees. Every decision lives in
// LinkDeviceState; this file binds and calls.
LPage {
    id: page
    objectName: "linkDevicePage"
    // Milliseconds between two polls of the inbox.
    property int pollInterval: 4000
    pageState: linking

    LinkDeviceState {
        id: linking
        pollInterval: page.pollInterval
        onLeaveRequested: Navigator.remove(page, true)
    }
    Component.onCompleted: linking.start()

    function restoreFocus() {
        if (retryView.visible)
            retryView.forceActiveFocus()
        else
            backButton.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Item {
        id: titleBar
        anchors { left: parent.left; right: parent.right; top: parent.top }
        anchors.leftMargin: Theme.pageInset / 2
        anchors.rightMargin: Theme.pageInset
        height: Theme.scaled(88)

        LButton {
            id: backButton
            objectName: "linkBack"
            anchors { left: parent.left; verticalCenter: parent.verticalCenter }
            kind: "icon"
            iconName: "back"
            semanticLabel: "Volver"
            focus: true
            onTapped: Navigator.back()
        }
        LText {
            objectName: "linkTitle"
            anchors { left: backButton.right; leftMargin: Theme.scaled(12); right: parent.right
                      verticalCenter: parent.verticalCenter }
            text: linking.title
            textStyle: Theme.headlineMedium
            lineHeight: 1
        }
    }

    Flickable {
        id: body
        objectName: "linkBody"
        anchors { left: parent.left; right: parent.right; top: titleBar.bottom; bottom: parent.bottom }
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * Theme.pageInset
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // The content shrinks when the error view takes the place of the spinner, while
        // the scroll towards the focused button may still be on its way to a place
        // computed before: the view never rests beyond its end.
        readonly property real lastY: Math.max(0, contentHeight - height)
        onLastYChanged: if (contentY > lastY) contentY = lastY
        onContentYChanged: if (!dragging && !flicking && contentY > lastY) contentY = lastY

        Column {
            id: column
            x: (body.width - width) / 2
            y: Theme.pageInset
            width: Math.min(640, body.width - 2 * Theme.pageInset)
            spacing: Theme.scaled(16)

            LText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "1. Entra en"
                textStyle: Theme.titleMedium
                color: Theme.textSecondary
            }
            LText {
                objectName: "linkAddress"
                width: parent.width
                visible: text !== "/vincular"
                horizontalAlignment: Text.AlignHCenter
                text: linking.linkAddress
                textStyle: Theme.headlineSmall
                color: Theme.primary
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            LText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "2. Escribe este código"
                textStyle: Theme.titleMedium
                color: Theme.textSecondary
            }

            LumivoMessage {
                id: retryView
                objectName: "linkError"
                width: parent.width
                height: implicitHeight
                visible: linking.errorText !== ""
                icon: "cloud_off"
                isError: true
                title: linking.errorText
                actionLabel: "Reintentar"
                onAction: linking.retry()
                // The one thing to do on the page then: it takes the focus from the back
                // button (never from a question). A hidden button keeps the focus it had,
                // where no key reaches anything: once a new code is on its way the back
                // button takes it again.
                onVisibleChanged: {
                    if (visible && backButton.activeFocus)
                        forceActiveFocus()
                    else if (!visible && activeFocus)
                        backButton.forceActiveFocus()
                }
            }
            Item {
                width: parent.width
                height: Theme.scaled(120)
                visible: linking.errorText === "" && !linking.hasCode
                LumivoLoading {
                    objectName: "linkCodeLoading"
                    anchors.centerIn: parent
                }
            }
            Column {
                width: parent.width
                spacing: Theme.scaled(10)
                visible: linking.errorText === "" && linking.hasCode
                Rectangle {
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: codeText.implicitWidth + Theme.scaled(64)
                    height: codeText.implicitHeight + Theme.scaled(32)
                    radius: 16
                    color: Theme.surface
                    border.width: 1
                    border.color: Theme.outline
                    TextEdit {
                        id: codeText
                        objectName: "linkCode"
                        anchors.centerIn: parent
                        readOnly: true
                        selectByMouse: true
                        activeFocusOnPress: false
                        textFormat: TextEdit.PlainText
                        text: linking.code
                        color: Theme.onSurface
                        selectionColor: Theme.primary
                        font.pixelSize: Theme.displaySmall.size * 1.25
                        font.weight: Font.Bold
                        font.letterSpacing: 6
                    }
                }
                LText {
                    objectName: "linkExpiry"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: linking.expiryLine
                    textStyle: Theme.bodyMedium
                    color: Theme.textSecondary
                }
            }

            LText {
                width: parent.width
                topPadding: Theme.scaled(8)
                horizontalAlignment: Text.AlignHCenter
                text: "3. Añade tu lista en la web. Aparecerá aquí para que la confirmes."
                textStyle: Theme.titleMedium
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: Theme.scaled(10)
                LProgress {
                    size: 18
                    anchors.verticalCenter: parent.verticalCenter
                }
                LText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Esperando…"
                    textStyle: Theme.bodyMedium
                    color: Theme.textSecondary
                }
            }
            LText {
                objectName: "linkNote"
                width: parent.width
                topPadding: Theme.scaled(8)
                horizontalAlignment: Text.AlignHCenter
                text: "Tu lista viaja cifrada desde el navegador hasta este dispositivo: el servidor de Lumivo solo guarda el contenido cifrado, durante 24 horas como máximo. Para que puedas modificarlas desde la web, al escribir el código la web ve el nombre y el servidor de tus listas (también cifrado, nunca usuarios ni contraseñas)."
                textStyle: Theme.bodySmall
                color: Theme.textSecondary
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }
        }
    }
}
