#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

class QQmlComponent;
class QQmlEngine;
class QJSEngine;

namespace lumivo {

class PageState;

// The application's one navigation stack. Pages are QML types of the Lumivo module,
// named by their type name and built with initial properties; they are kept, covered,
// while pages above them show, so a page comes back with its state, scroll position and
// focus. Every page leaves through here: its state object is closed at that moment, so
// nothing it still awaits can show or push anything afterwards.
class Navigator : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Navigator)
    QML_SINGLETON
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QQuickItem* currentPage READ currentPage NOTIFY depthChanged)

public:
    ~Navigator() override;

    static Navigator& instance();
    static Navigator* create(QQmlEngine*, QJSEngine*);

    // The item the pages fill; set by the application frame (or a page test).
    Q_INVOKABLE void setHost(QQuickItem* host);
    [[nodiscard]] QQuickItem* host() const { return m_host; }

    [[nodiscard]] int depth() const { return int(m_entries.size()); }
    [[nodiscard]] QQuickItem* currentPage() const;

    // Each answers the new page, or null when it could not be built (logged).
    Q_INVOKABLE QQuickItem* push(const QString& page, const QVariantMap& properties = {});
    // The top page leaves and the new one takes its place.
    Q_INVOKABLE QQuickItem* replace(const QString& page, const QVariantMap& properties = {});
    // Every page leaves, top first, and the new one is the only page.
    Q_INVOKABLE QQuickItem* clearTo(const QString& page, const QVariantMap& properties = {});
    // The top page leaves with `result` (answered to whoever awaits it).
    Q_INVOKABLE void pop(const QVariant& result = {});
    // The given page leaves, wherever it is in the stack; nothing when it is not there.
    Q_INVOKABLE void remove(QQuickItem* page, const QVariant& result = {});
    // A back request (Escape, the remote's back): the top page's handleBack() may take it;
    // otherwise the top page leaves, and on the last page the application is asked to end.
    Q_INVOKABLE void back();

    // Escape and the remote's back key always; Backspace only outside text fields, where
    // it edits.
    Q_INVOKABLE static bool isBackKey(int key, QQuickItem* focusItem);

    // Pushes and completes when that page leaves, with its result (invalid without one).
    QCoro::Task<QVariant> pushAndWait(QString page, QVariantMap properties = {});
    // As pushAndWait, for a page this build may not have yet: without it the user reads
    // kPageNotAvailable as a snack message and the task completes at once, with nothing.
    QCoro::Task<std::optional<QVariant>> openAndWait(QString page, QVariantMap properties = {});
    static inline const QString kPageNotAvailable = QStringLiteral("Esta sección llegará pronto.");

    // Starts getting `page` (a type name) ready to build in the background: its QML and
    // that of the types it uses are read and compiled on the engine's loader thread, so
    // that its first push does not wait for them on this one. A page that is ready or
    // on its way, or that the module does not have, is left alone. For an opener whose
    // page is one key press away; a push before the page is ready waits for the rest.
    Q_INVOKABLE void prepare(const QString& page);
    // The page's type is read and compiled: a push builds it at once.
    [[nodiscard]] bool isReady(const QString& page) const;

    // The state object of a page item (its `pageState` property), or null.
    [[nodiscard]] static PageState* stateOf(QQuickItem* page);

Q_SIGNALS:
    void depthChanged();
    // The last page asked to go back: the frame ends the application.
    void leaveRequested();

private:
    // Not default-constructible from outside: Qt 6.4 builds a QML singleton with its
    // public default constructor when it has one (ignoring create()), a second instance.
    explicit Navigator(QObject* parent = nullptr);

    struct Entry {
        QPointer<QQuickItem> item;
        QPointer<QObject> waiter;
        QPointer<QQuickItem> lastFocus;
    };

    QQuickItem* build(const QString& page, const QVariantMap& properties);
    void showTop();
    void leave(Entry entry, const QVariant& result);

    QPointer<QQuickItem> m_host;
    QList<Entry> m_entries;
    QHash<QString, QQmlComponent*> m_components;
    // Pages being made ready, or ready, that no push has built yet.
    QHash<QString, QQmlComponent*> m_prepared;
};

// Completes a pushAndWait: emitted once when its page leaves.
class PageWaiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Emits left() the first time only.
    void finish(const QVariant& result);
Q_SIGNALS:
    void left(const QVariant& result);

private:
    bool m_finished = false;
};

} // namespace lumivo
