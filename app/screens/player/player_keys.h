#pragma once

#include <QString>

namespace lumivo {

// The player page's key map: what a key press (or its repeat) does, from the page's
// situation. Rows are tried in order; a key the map leaves alone goes on to the focused
// control and to focus traversal.
class PlayerKeys {
public:
    enum class Action {
        none,
        togglePause,
        play,  // a play key of its own plays, and nothing else
        pause, // a pause key of its own pauses
        channelUp,   // the previous entry of the zap list
        channelDown, // the next entry
        toggleInfo,
        seekBack,
        seekForward,
        showTracks,
        showControls,          // re-arms the hide timer; the key goes on
        showControlsWithFocus, // the controls come up with the focus on play/pause
    };

    struct Situation {
        bool live = false;
        bool controlsVisible = true;
        bool canZap = false;
        bool pickerOpen = false;
        bool sheetOpen = false;
        bool hasSession = true;
        // In the failed phase, with the focus on one of its buttons.
        bool failedButtonFocused = false;
    };

    struct Decision {
        Action action = Action::none;
        bool handled = false;
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    [[nodiscard]] static Decision decide(int key, const Situation& situation);
    [[nodiscard]] static QString actionName(Action action);
};

} // namespace lumivo
