#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// Marks an item as a traversal group for directional focus (`Focus.group: true`): a
// move looks for the next element inside the focused element's group first and leaves
// the group only when nothing is there in that direction. A row of cards, the shell's
// rail and a page are groups.
//
// `Focus.restoreLast: true` makes entering the group from outside go back to the element
// that had the focus there last (leaving the page for the rail and coming back returns
// to the same card), when that element is still there and can take the focus.
// Setting `Focus.lastFocused` names the element that entering lands on next (the rail's
// selected destination after a page switched it). `Focus.modal: true` keeps moves
// inside the group (a dialog).
class FocusGroup : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Focus)
    QML_UNCREATABLE("Focus is an attached property")
    QML_ATTACHED(FocusGroup)
    Q_PROPERTY(bool group READ isGroup WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(bool restoreLast READ restoreLast WRITE setRestoreLast NOTIFY restoreLastChanged)
    Q_PROPERTY(bool modal READ isModal WRITE setModal NOTIFY modalChanged)
    Q_PROPERTY(
        QQuickItem* lastFocused READ lastFocused WRITE setLastFocused NOTIFY lastFocusedChanged)

public:
    explicit FocusGroup(QObject* parent = nullptr);

    static FocusGroup* qmlAttachedProperties(QObject* object);
    // The group settings of `item`, or null when it has none.
    [[nodiscard]] static FocusGroup* of(const QQuickItem* item);
    // The group settings of `item`, made when it has none.
    [[nodiscard]] static FocusGroup* ensure(QQuickItem* item);

    [[nodiscard]] bool isGroup() const { return m_group || m_modal; }
    void setGroup(bool group);
    [[nodiscard]] bool restoreLast() const { return m_restoreLast; }
    void setRestoreLast(bool restore);
    [[nodiscard]] bool isModal() const { return m_modal; }
    void setModal(bool modal);

    [[nodiscard]] QQuickItem* lastFocused() const { return m_lastFocused; }
    void setLastFocused(QQuickItem* item);

Q_SIGNALS:
    void groupChanged();
    void restoreLastChanged();
    void modalChanged();
    void lastFocusedChanged();

private:
    bool m_group = false;
    bool m_restoreLast = false;
    bool m_modal = false;
    QPointer<QQuickItem> m_lastFocused;
};

} // namespace lumivo
