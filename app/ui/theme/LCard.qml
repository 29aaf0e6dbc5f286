import QtQuick
import Lumivo

// A flat card on the surface colour.
Rectangle {
    color: Theme.surface
    radius: 10
}
