import QtQuick
import Lumivo

// The theme's turning progress indicator in the middle of whatever it fills.
Item {
    implicitWidth: spinner.implicitWidth
    implicitHeight: spinner.implicitHeight

    LProgress {
        id: spinner
        objectName: "loadingSpinner"
        anchors.centerIn: parent
    }
}
