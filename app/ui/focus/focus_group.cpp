#include "ui/focus/focus_group.h"

#include <QQmlEngine>

namespace lumivo {

FocusGroup::FocusGroup(QObject* parent)
    : QObject(parent) {}

FocusGroup* FocusGroup::qmlAttachedProperties(QObject* object) {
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
    Q_EMIT modalChanged();
    Q_EMIT groupChanged();
}

void FocusGroup::setLastFocused(QQuickItem* item) {
    if (m_lastFocused == item)
        return;
    m_lastFocused = item;
    Q_EMIT lastFocusedChanged();
}

} // namespace lumivo
