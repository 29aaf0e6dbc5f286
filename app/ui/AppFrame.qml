import QtQuick
import Lumivo

// The application frame: the dark background, the form-factor scopes, the focus root
// that moves the focus with the arrow keys, the one page stack and the snack message.
// Back (Escape, the remote's back key, Backspace outside a text field) goes to the
// navigator. Texts bind to S, so a language change relabels every page in place.
Item {
    id: frame
    // The page the frame opens with; empty in page tests, which push their own.
    property string firstPage: ""
    readonly property Item pageHost: host

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    FormFactorScope {
        anchors.fill: parent
        factor: Theme.factor

        FocusRoot {
            id: focusRoot
            anchors.fill: parent
            focus: true

            Keys.onPressed: (event) => {
                if (Navigator.isBackKey(event.key, frame.Window.activeFocusItem)) {
                    event.accepted = true
                    Navigator.back()
                }
            }

            FormFactorScope {
                anchors.fill: parent
                factor: Theme.factor
                Item {
                    id: host
                    anchors.fill: parent
                    focus: true
                }
            }
            SnackHost {
                z: 2000
            }
        }
    }

    Connections {
        target: Navigator
        function onLeaveRequested() {
            if (frame.Window.window)
                frame.Window.window.close()
        }
    }

    Component.onCompleted: {
        Navigator.setHost(host)
        if (firstPage !== "")
            Navigator.push(firstPage)
    }
}
