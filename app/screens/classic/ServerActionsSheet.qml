import QtQuick
import Lumivo

// The actions of one server, opened by a long press of its row.
Item {
    id: sheet
    property ServerSwitcherState switcher
    function openFor(index) {}
}
