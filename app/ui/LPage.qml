import QtQuick
import Lumivo

// The base of every page: a focus scope over the page's state object. The navigator
// closes the state when the page leaves; a page that is destroyed another way (a shell
// destination torn down with the shell) closes it on its way out. Pages that take Back
// themselves define handleBack() returning true.
FocusScope {
    id: page
    property PageState pageState: null
    // The frame's background shows through unless a page paints its own.
    Component.onDestruction: if (pageState) pageState.close()

    // Where the focus goes when the element that held it before a question has gone;
    // pages with a natural first element redefine it.
    function restoreFocus() {}

    LDialogHost {
        anchors.fill: parent
        z: 1000
        dialog: page.pageState ? page.pageState.dialog : null
        onFocusLost: page.restoreFocus()
    }
}
