import QtQuick
import Lumivo

// The root view: the application frame, opening with the start-up screen.
AppFrame {
    firstPage: "StartupScreen"
}
