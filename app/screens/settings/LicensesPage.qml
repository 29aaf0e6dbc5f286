import QtQuick
import Lumivo

// "Licencias de código abierto": the notices of the libraries Lumivo uses and ships,
// one card each, under the application's name and version. Back leaves.
LPage {
    id: page
    objectName: "licensesPage"
    property string version: ""
    pageState: licenses

    LicensesState {
        id: licenses
        version: page.version
    }

    function restoreFocus() {
        const first = notices.itemAt(0)
        if (first)
            first.forceActiveFocus()
    }

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    Flickable {
        id: body
        objectName: "licensesBody"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.pageInset
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: column
            x: Theme.pageInset
            y: Theme.pageInset
            width: body.width - 2 * Theme.pageInset
            spacing: 16

            LText {
                objectName: "licensesTitle"
                text: "Licencias de código abierto"
                textStyle: Theme.headlineMedium
                lineHeight: 1
            }
            LText {
                objectName: "licensesApp"
                text: licenses.heading
                textStyle: Theme.titleMedium
                color: Theme.textSecondary
            }
            Repeater {
                id: notices
                model: licenses.notices
                delegate: LumivoFocusable {
                    id: card
                    required property var modelData
                    required property int index
                    objectName: "notice" + index
                    width: column.width
                    height: noticeText.implicitHeight + 2 * 16
                    focus: index === 0
                    focusScale: 1.0
                    radius: 12
                    semanticLabel: modelData.package

                    Rectangle {
                        anchors.fill: parent
                        color: Theme.surface
                    }
                    Column {
                        id: noticeText
                        x: 20
                        y: 16
                        width: parent.width - 40
                        spacing: 6
                        LText {
                            width: parent.width
                            text: card.modelData.package
                            textStyle: Theme.titleSmall
                        }
                        LText {
                            width: parent.width
                            text: card.modelData.text
                            textStyle: Theme.bodySmall
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            elide: Text.ElideNone
                        }
                    }
                }
            }
        }
    }
}
