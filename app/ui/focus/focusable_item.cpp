/*
 * Turns key presses on a focused item into tap and long-press signals, scrolls the item into place
 * when it gains focus, and lets it claim the focus once when it first appears. Key events go to a
 * KeyActivation object, whose callbacks emit the signals; the pressed state is compared before and
 * after each call to it. Autofocus is armed on component completion and waits until the item has a
 * window and is visible.
 */
#include "ui/focus/focusable_item.h"

#include "ui/focus/focus_group.h"
#include "ui/focus/scroll_centering.h"

#include <QKeyEvent>

namespace lumivo {

namespace {

// Returned by reference so setTimerSource() writes the slot the constructor reads. Null selects
// the system timers; a change reaches only items constructed afterwards.
TimerSource*& timerSource() {
    static TimerSource* timers = nullptr;
    return timers;
}

KeyActivation::Style styleOf(FocusableItem::Activation activation) {
    return activation == FocusableItem::OnPress ? KeyActivation::Style::OnPress
                                                : KeyActivation::Style::OnRelease;
}

} // namespace

FocusableItem::FocusableItem(QQuickItem* parent)
    : QQuickItem(parent)
    , m_timers(timerSource() ? *timerSource() : TimerSource::system())
    , m_keys(makeKeys(false)) {
    setActiveFocusOnTab(true);
}

FocusableItem::~FocusableItem() = default;

void FocusableItem::setTimerSource(TimerSource* timers) {
    timerSource() = timers;
}

std::unique_ptr<KeyActivation> FocusableItem::makeKeys(bool longPress) {
    auto keys = std::make_unique<KeyActivation>(
        styleOf(m_activation), m_timers,
        KeyActivation::Actions{[this] { Q_EMIT tapped(); }, [this] { Q_EMIT longPressed(); }});
    keys->setLongPressEnabled(longPress);
    return keys;
}

void FocusableItem::setActivation(Activation activation) {
    if (m_activation == activation)
        return;
    const bool wasPressed = isKeyPressed();
    m_activation = activation;
    // The style is passed in at construction, so a change needs a new object. The long-press
    // setting is carried over; a press in progress is not, hence the pressed check around the
    // swap.
    m_keys = makeKeys(m_keys->longPressEnabled());
    notePressed(wasPressed);
    Q_EMIT activationChanged();
}

void FocusableItem::setLongPressEnabled(bool enabled) {
    if (m_keys->longPressEnabled() == enabled)
        return;
    m_keys->setLongPressEnabled(enabled);
    Q_EMIT longPressEnabledChanged();
}

// Takes effect only if set before componentComplete(), which copies it into the pending flag.
void FocusableItem::setAutofocus(bool autofocus) {
    if (m_autofocus == autofocus)
        return;
    m_autofocus = autofocus;
    Q_EMIT autofocusChanged();
}

void FocusableItem::keyPressEvent(QKeyEvent* event) {
    const bool wasPressed = isKeyPressed();
    // Keys left unaccepted bubble up to the parents, which is how arrows reach FocusRoot.
    event->setAccepted(m_keys->keyPress(event->key(), event->isAutoRepeat()));
    notePressed(wasPressed);
}

void FocusableItem::keyReleaseEvent(QKeyEvent* event) {
    const bool wasPressed = isKeyPressed();
    event->setAccepted(m_keys->keyRelease(event->key(), event->isAutoRepeat()));
    notePressed(wasPressed);
}

void FocusableItem::notePressed(bool wasPressed) {
    if (wasPressed != isKeyPressed())
        Q_EMIT keyPressedChanged();
}

void FocusableItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    switch (change) {
    case ItemActiveFocusHasChanged:
        if (value.boolValue) {
            scroll_centering::centre(this, m_activation == OnPress
                                               ? scroll_centering::classicMotion()
                                               : scroll_centering::cardMotion());
        } else {
            // A press seen here is forgotten: its release elsewhere must not act here,
            // nor may its long press fire after the focus moved on.
            const bool wasPressed = isKeyPressed();
            m_keys->cancel();
            notePressed(wasPressed);
        }
        break;
    case ItemSceneChange:
    case ItemVisibleHasChanged:
        takeAutofocus();
        break;
    default:
        break;
    }
}

void FocusableItem::componentComplete() {
    QQuickItem::componentComplete();
    m_autofocusPending = m_autofocus;
    takeAutofocus();
}

void FocusableItem::takeAutofocus() {
    if (!m_autofocusPending || !isComponentComplete() || !window() || !isVisible())
        return;
    // Cleared before any focus change, so hiding and showing the item again does not pull the
    // focus back.
    m_autofocusPending = false;
    QQuickItem* waiting = nullptr;
    for (QQuickItem* p = parentItem(); p && !waiting; p = p->parentItem()) {
        const FocusGroup* group = FocusGroup::of(p);
        if (group && group->autofocusWaits() && !p->hasActiveFocus())
            waiting = p;
    }
    if (!waiting) {
        forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    // The focus is elsewhere (the shell's rail): this element gets the focus in each
    // scope up to the waiting group, so the group's own focus chain leads here once it
    // is entered, and entering it lands here.
    setFocus(true, Qt::OtherFocusReason);
    for (QQuickItem* p = parentItem(); p && p != waiting; p = p->parentItem())
        if (p->isFocusScope())
            p->setFocus(true, Qt::OtherFocusReason);
    // FocusNavigator reads this when an arrow enters a group that restores its last element, so it
    // lands here instead of on the geometrically nearest one.
    FocusGroup::ensure(waiting)->setLastFocused(this);
}

} // namespace lumivo
