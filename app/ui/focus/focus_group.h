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
// selected destination after a page switched it, a list's chosen entry); such a choice
// holds also inside an outer group that is entered at the same time.
//
// `Focus.enterFirst: true` makes entering the group from outside land on its first
// element, reading from the top left, wherever the move came from (a page's list of
// cards begins at the first card's first button).
//
// `Focus.autofocusWaits: true` keeps an element's autofocus inside the group from taking
// the keyboard focus while the focus is outside the group: the element gets the focus
// within the group and becomes what entering it lands on (the shell's page area, whose
// pages are built while the user walks the rail).
//
// `Focus.modal: true` makes the group modal (every dialog and sheet): while it is shown,
// arrows, Tab and Shift+Tab move only among its elements, and a move or a Tab that
// starts outside it (the focus was put behind it by code) goes into it. With several
// shown, the one shown last holds the focus.
class FocusGroup : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Focus)
    QML_UNCREATABLE("Focus is an attached property")
    QML_ATTACHED(FocusGroup)
    Q_PROPERTY(bool group READ isGroup WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(bool restoreLast READ restoreLast WRITE setRestoreLast NOTIFY restoreLastChanged)
    Q_PROPERTY(bool modal READ isModal WRITE setModal NOTIFY modalChanged)
    Q_PROPERTY(bool enterFirst READ entersFirst WRITE setEnterFirst NOTIFY enterFirstChanged)
    Q_PROPERTY(bool autofocusWaits READ autofocusWaits WRITE setAutofocusWaits NOTIFY
                   autofocusWaitsChanged)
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
    [[nodiscard]] bool entersFirst() const { return m_enterFirst; }
    void setEnterFirst(bool first);

    [[nodiscard]] bool autofocusWaits() const { return m_autofocusWaits; }
    void setAutofocusWaits(bool waits);

    [[nodiscard]] QQuickItem* lastFocused() const { return m_lastFocused; }
    // Chosen by the page (not where the focus merely was).
    void setLastFocused(QQuickItem* item);
    [[nodiscard]] bool lastFocusedChosen() const { return m_lastChosen; }
    // Where the focus is now, as the focus engine follows it.
    void recordFocus(QQuickItem* item);

    // The modal group shown in `window`, the one shown last when there are several;
    // null when none is.
    [[nodiscard]] static QQuickItem* openModal(const QQuickWindow* window);

Q_SIGNALS:
    void groupChanged();
    void restoreLastChanged();
    void modalChanged();
    void enterFirstChanged();
    void autofocusWaitsChanged();
    void lastFocusedChanged();

private:
    [[nodiscard]] QQuickItem* item() const;
    void noteShown();

    bool m_group = false;
    bool m_restoreLast = false;
    bool m_modal = false;
    bool m_enterFirst = false;
    bool m_autofocusWaits = false;
    QPointer<QQuickItem> m_lastFocused;
    bool m_lastChosen = false;
    // When the group was last shown while modal, in the order of all groups' showings.
    quint64 m_shownOrder = 0;
    QMetaObject::Connection m_visibility;
};

} // namespace lumivo
