import QtQuick
import Lumivo

// The player's buffer size, chosen from three: nothing shows until the stored value is
// read; a choice is stored and closes the dialog. A stored size none of the three
// matches selects none.
Item {
    id: holder
    property ClassicHomeState home
    property Item returnTo: null
    readonly property bool open: home.bufferDialogOpen

    onOpenChanged: {
        if (open) {
            returnTo = Window.activeFocusItem
            dialog.open()
        } else {
            dialog.close()
            if (returnTo)
                returnTo.forceActiveFocus()
            returnTo = null
        }
    }

    LDialog {
        id: dialog
        objectName: "bufferDialog"
        title: holder.home.bufferLoaded ? "Buffer de Video" : ""
        dialogWidth: 420
        onRejected: holder.home.closeBufferDialog()

        Repeater {
            id: options
            model: holder.home.bufferLoaded ? [
                { mb: 32, label: "32 MB (Normal)" },
                { mb: 64, label: "64 MB (Estable)" },
                { mb: 128, label: "128 MB (Anti-Cortes)" }
            ] : []
            delegate: LSheetRow {
                required property var modelData
                objectName: "buffer" + modelData.mb
                text: modelData.label
                marked: holder.home.bufferSize === modelData.mb
                iconName: marked ? "radio_on" : "radio_off"
                onTapped: holder.home.chooseBuffer(modelData.mb)
            }
        }
        Connections {
            target: holder.home
            function onBufferChanged() {
                if (holder.home.bufferLoaded)
                    Qt.callLater(() => {
                        if (options.count === 0)
                            return
                        let chosen = 0
                        for (let i = 0; i < options.count; ++i)
                            if (options.itemAt(i).marked)
                                chosen = i
                        options.itemAt(chosen).forceActiveFocus()
                    })
            }
        }
    }
}
