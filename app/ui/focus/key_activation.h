#pragma once

#include "core/clock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

// What the activation keys do to one focusable element. Two behaviours share it:
// - on release (the new-style pages): select, Enter, keypad Enter and Space activate when
//   they go up; held for 600 ms, or the context-menu key, they are a long press when the
//   element has one; key-repeat does nothing.
// - on press (the classic screens): select and Enter activate when they go down; nothing
//   else is taken, key-up and key-repeat included.
// Arrows and every other key are never taken, so they travel on to directional focus.
class KeyActivation {
public:
    enum class Style { OnRelease, OnPress };

    static constexpr std::chrono::milliseconds kLongPress{600};

    struct Actions {
        std::function<void()> tap;
        std::function<void()> longPress;
    };

    KeyActivation(Style style, TimerSource& timers, Actions actions);
    ~KeyActivation();
    KeyActivation(const KeyActivation&) = delete;
    KeyActivation& operator=(const KeyActivation&) = delete;

    // Whether a held key or the context-menu key is a long press; otherwise a held key
    // is an ordinary press.
    void setLongPressEnabled(bool enabled);
    [[nodiscard]] bool longPressEnabled() const { return m_longPressEnabled; }

    // Each returns true when the element takes the key (the event is accepted).
    bool keyPress(int key, bool autoRepeat);
    bool keyRelease(int key, bool autoRepeat);
    // The element lost the focus (or went away): a press it saw is forgotten, so its
    // release elsewhere does nothing here and its long press never fires.
    void cancel();

    [[nodiscard]] bool isPressed() const { return m_pressedKey.has_value(); }
    [[nodiscard]] static bool isActivationKey(Style style, int key);

private:
    void fireLongPress();

    Style m_style;
    Actions m_actions;
    std::unique_ptr<Timer> m_timer;
    bool m_longPressEnabled = false;
    std::optional<int> m_pressedKey;
    bool m_longPressFired = false;
};

} // namespace lumivo
