/*
 * Stores the focus settings attached to an item and works out which modal group holds a window.
 * setModal() keeps a process-wide list of modal groups and stamps each showing with a rising
 * number; openModal() picks the highest stamp among those on show in the window. setLastFocused()
 * and recordFocus() share one remembered item, with a flag that tells a page's choice from a plain
 * focus move.
 */
#include "ui/focus/focus_group.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQuick/private/qquickitem_p.h>

#include <vector>

namespace lumivo {

namespace {

quint64 g_showings = 0;

// Every group that is modal now; few at a time (the dialogs of the pages built so far).
std::vector<QPointer<FocusGroup>>& modalGroups() {
    static std::vector<QPointer<FocusGroup>> groups;
    return groups;
}

} // namespace

FocusGroup::FocusGroup(QObject* parent)
    : QObject(parent) {}

FocusGroup* FocusGroup::qmlAttachedProperties(QObject* object) {
    // The attached-to object becomes the parent, which item() casts back to a QQuickItem and which
    // deletes this object with itself.
    return new FocusGroup(object);
}

FocusGroup* FocusGroup::of(const QQuickItem* item) {
    return qobject_cast<FocusGroup*>(
        qmlAttachedPropertiesObject<FocusGroup>(const_cast<QQuickItem*>(item), false));
}

FocusGroup* FocusGroup::ensure(QQuickItem* item) {
    return qobject_cast<FocusGroup*>(qmlAttachedPropertiesObject<FocusGroup>(item, true));
}

void FocusGroup::setGroup(bool group) {
    if (m_group == group)
        return;
    m_group = group;
    Q_EMIT groupChanged();
}

void FocusGroup::setRestoreLast(bool restore) {
    if (m_restoreLast == restore)
        return;
    m_restoreLast = restore;
    Q_EMIT restoreLastChanged();
}

void FocusGroup::setModal(bool modal) {
    if (m_modal == modal)
        return;
    m_modal = modal;
    auto& groups = modalGroups();
    // Drops this group and any destroyed ones first, so that adding it below cannot leave a
    // duplicate.
    std::erase_if(groups, [this](const QPointer<FocusGroup>& g) { return !g || g == this; });
    QObject::disconnect(m_visibility);
    if (QQuickItem* owner = item()) {
        // Tab and Shift+Tab go round the group's elements and never out of it.
        QQuickItemPrivate::get(owner)->isTabFence = modal;
        if (modal) {
            groups.emplace_back(this);
            m_visibility = connect(owner, &QQuickItem::visibleChanged, this, &FocusGroup::noteShown);
            // An item that is already visible emits no visibleChanged, so its showing is stamped
            // here.
            noteShown();
        }
    }
    Q_EMIT modalChanged();
    // isGroup() also reads m_modal, so the group property can change with it.
    Q_EMIT groupChanged();
}

void FocusGroup::setEnterFirst(bool first) {
    if (m_enterFirst == first)
        return;
    m_enterFirst = first;
    Q_EMIT enterFirstChanged();
}

void FocusGroup::setAutofocusWaits(bool waits) {
    if (m_autofocusWaits == waits)
        return;
    m_autofocusWaits = waits;
    Q_EMIT autofocusWaitsChanged();
}

QQuickItem* FocusGroup::item() const {
    return qobject_cast<QQuickItem*>(parent());
}

void FocusGroup::noteShown() {
    if (QQuickItem* owner = item(); owner && owner->isVisible())
        m_shownOrder = ++g_showings;
}

QQuickItem* FocusGroup::openModal(const QQuickWindow* window) {
    if (!window)
        return nullptr;
    QQuickItem* open = nullptr;
    quint64 latest = 0;
    for (const QPointer<FocusGroup>& group : modalGroups()) {
        QQuickItem* owner = group ? group->item() : nullptr;
        if (!owner || !group->m_modal || owner->window() != window || !owner->isVisible() ||
            !owner->isEnabled() || owner->opacity() <= 0)
            continue;
        // With A stamped 1 and B stamped 2, B wins; once A is hidden and shown again, its stamp of
        // 3 does.
        if (!open || group->m_shownOrder >= latest) {
            open = owner;
            latest = group->m_shownOrder;
        }
    }
    return open;
}

void FocusGroup::setLastFocused(QQuickItem* item) {
    // Set before the equality check, so that choosing the item recordFocus() already stored still
    // counts as a choice; null withdraws it.
    m_lastChosen = item != nullptr;
    if (m_lastFocused == item)
        return;
    m_lastFocused = item;
    Q_EMIT lastFocusedChanged();
}

void FocusGroup::recordFocus(QQuickItem* item) {
    m_lastChosen = false;
    if (m_lastFocused == item)
        return;
    m_lastFocused = item;
    Q_EMIT lastFocusedChanged();
}

} // namespace lumivo
