import QtQuick
import Lumivo

// A page for the frame tests: a label bound to the text table, a scrollable list, and a
// state object of its own.
LPage {
    id: page
    objectName: "countingPage"
    property string label: ""
    property bool takesBack: false
    pageState: PageState {}
    function handleBack() { return takesBack }

    LText {
        objectName: "homeLabel"
        text: S.t.home
    }
    ListView {
        objectName: "list"
        y: 40
        width: parent.width
        height: parent.height - 40
        model: 200
        keyNavigationEnabled: false
        delegate: Item { width: 200; height: 40 }
    }
    LButton {
        objectName: "button"
        x: 300
        text: page.label
        onTapped: Navigator.pop("tapped " + page.label)
    }
}
