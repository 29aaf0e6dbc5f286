/*
 * Maps a key press and the page's situation to an action, plus whether the key stops here. Nothing
 * is kept between calls, so the order of the tests in decide() is the whole precedence: blocking
 * situations, then keys that act whether or not the controls show, then visible controls, and last
 * the arrows and OK.
 */
#include "screens/player/player_keys.h"

#include <Qt>

namespace lumivo {

using Action = PlayerKeys::Action;
using Decision = PlayerKeys::Decision;

namespace {

bool isOneOf(int key, std::initializer_list<int> keys) {
    for (int k : keys) {
        if (k == key)
            return true;
    }
    return false;
}

Decision handled(Action action) {
    return {action, true};
}

// Unlike handled(Action::none), which swallows the key, this lets it travel on.
constexpr Decision kIgnored{Action::none, false};

} // namespace

Decision PlayerKeys::decide(int key, const Situation& s) {
    // The picker and the sheets have keys of their own; without a session nothing has
    // anything to act on; and on a failure the arrows move between its buttons.
    if (s.pickerOpen || s.sheetOpen || !s.hasSession || s.failedButtonFocused)
        return kIgnored;
    // Space is taken before the visibility test, so it toggles pause even when a visible control
    // has the focus.
    if (isOneOf(key, {Qt::Key_MediaTogglePlayPause, Qt::Key_Space}))
        return handled(Action::togglePause);
    if (key == Qt::Key_MediaPlay)
        return handled(Action::play);
    if (key == Qt::Key_MediaPause)
        return handled(Action::pause);
    if (isOneOf(key, {Qt::Key_ChannelUp, Qt::Key_PageUp}))
        return handled(Action::channelUp);
    if (isOneOf(key, {Qt::Key_ChannelDown, Qt::Key_PageDown}))
        return handled(Action::channelDown);
    if (isOneOf(key, {Qt::Key_I, Qt::Key_Info}))
        return handled(Action::toggleInfo);
    if (isOneOf(key, {Qt::Key_AudioRewind, Qt::Key_AudioForward})) {
        if (s.live)
            return handled(Action::none); // consumed: a live stream has nowhere to go
        return handled(key == Qt::Key_AudioRewind ? Action::seekBack : Action::seekForward);
    }
    if (isOneOf(key, {Qt::Key_Menu, Qt::Key_A}))
        return handled(Action::showTracks);
    // This must stay ahead of the switch, or the arrows could not move between visible controls.
    // With canZap set, Up gives showControls unhandled while they are visible, but channelUp
    // handled once they are hidden. Unmapped keys also end here and re-arm the timer.
    if (s.controlsVisible)
        return {Action::showControls, false};
    switch (key) {
    case Qt::Key_Up:
        return handled(s.canZap ? Action::channelUp : Action::showControlsWithFocus);
    case Qt::Key_Down:
        return handled(s.canZap ? Action::channelDown : Action::showControlsWithFocus);
    case Qt::Key_Left:
        // Seeking needs a stream that is not live; on a live one the arrow brings up the controls
        // instead.
        return handled(s.live ? Action::showControlsWithFocus : Action::seekBack);
    case Qt::Key_Right:
        return handled(s.live ? Action::showControlsWithFocus : Action::seekForward);
    case Qt::Key_Select:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With the controls hidden, the first OK only reveals them and does not pause.
        return handled(Action::showControlsWithFocus);
    default:
        // Other keys leave hidden controls hidden.
        return kIgnored;
    }
}

QString PlayerKeys::actionName(Action action) {
    // Without a default label, compilers can warn when a new action has no name here; the return
    // below covers values outside the enum.
    switch (action) {
    case Action::none:
        return QStringLiteral("none");
    case Action::togglePause:
        return QStringLiteral("togglePause");
    case Action::play:
        return QStringLiteral("play");
    case Action::pause:
        return QStringLiteral("pause");
    case Action::channelUp:
        return QStringLiteral("channelUp");
    case Action::channelDown:
        return QStringLiteral("channelDown");
    case Action::toggleInfo:
        return QStringLiteral("toggleInfo");
    case Action::seekBack:
        return QStringLiteral("seekBack");
    case Action::seekForward:
        return QStringLiteral("seekForward");
    case Action::showTracks:
        return QStringLiteral("showTracks");
    case Action::showControls:
        return QStringLiteral("showControls");
    case Action::showControlsWithFocus:
        return QStringLiteral("showControlsWithFocus");
    }
    return {};
}

} // namespace lumivo
