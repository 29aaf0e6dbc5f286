#include "ui/focus/key_activation.h"

#include <Qt>

namespace lumivo {

namespace {

// Game-pad buttons are not keys to Qt on the desktop (XInput never reaches the window as
// key events); where a platform maps button A to a key it arrives as Qt::Key_Select,
// which both behaviours take as the remote's OK.
bool isReleaseKey(int key) {
    switch (key) {
    case Qt::Key_Select: // remote OK, D-pad centre, game-pad A
    case Qt::Key_Return: // Enter
    case Qt::Key_Enter:  // numeric-keypad Enter
    case Qt::Key_Space:
        return true;
    default:
        return false;
    }
}

bool isPressKey(int key) {
    return key == Qt::Key_Select || key == Qt::Key_Return;
}

} // namespace

KeyActivation::KeyActivation(Style style, TimerSource& timers, Actions actions)
    : m_style(style)
    , m_actions(std::move(actions))
    , m_timer(timers.create()) {
    m_timer->setSingleShot(true);
    m_timer->setCallback([this] { fireLongPress(); });
}

KeyActivation::~KeyActivation() = default;

bool KeyActivation::isActivationKey(Style style, int key) {
    return style == Style::OnRelease ? isReleaseKey(key) : isPressKey(key);
}

void KeyActivation::setLongPressEnabled(bool enabled) {
    if (m_longPressEnabled == enabled)
        return;
    m_longPressEnabled = enabled;
    if (!enabled)
        m_timer->stop();
}

bool KeyActivation::keyPress(int key, bool autoRepeat) {
    if (m_style == Style::OnPress) {
        if (autoRepeat || !isPressKey(key))
            return false;
        if (m_actions.tap)
            m_actions.tap();
        return true;
    }
    if (key == Qt::Key_Menu) {
        if (!m_longPressEnabled)
            return false;
        if (!autoRepeat && m_actions.longPress)
            m_actions.longPress();
        return true;
    }
    if (!isReleaseKey(key))
        return false;
    if (autoRepeat)
        return true;
    m_pressedKey = key;
    m_longPressFired = false;
    m_timer->stop();
    if (m_longPressEnabled)
        m_timer->start(kLongPress);
    return true;
}

bool KeyActivation::keyRelease(int key, bool autoRepeat) {
    if (m_style == Style::OnPress)
        return false;
    if (key == Qt::Key_Menu)
        return m_longPressEnabled;
    if (!isReleaseKey(key))
        return false;
    // X11 sends a release before each repeated press.
    if (autoRepeat)
        return true;
    // A release whose press went to another element (which then moved the focus here, or
    // opened the page this element is on) is not an activation.
    if (m_pressedKey != key)
        return true;
    const bool tap = !m_longPressFired;
    cancel();
    if (tap && m_actions.tap)
        m_actions.tap();
    return true;
}

void KeyActivation::cancel() {
    m_timer->stop();
    m_pressedKey.reset();
    m_longPressFired = false;
}

void KeyActivation::fireLongPress() {
    if (!m_pressedKey)
        return;
    m_longPressFired = true;
    if (m_actions.longPress)
        m_actions.longPress();
}

} // namespace lumivo
