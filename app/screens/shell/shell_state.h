#pragma once

#include "ui/page_state.h"

#include <QList>
#include <QPointer>
#include <QQuickWindow>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>

namespace lumivo {

class CatalogService;
class UpdatePromptView;

// The shell's destinations, in the rail's order.
enum class ShellDestination { home, live, movies, series, search, lists, settings };

// The main frame after start-up: seven destinations behind a rail. It knows which one
// shows and which were visited (their pages are built on the first visit and kept),
// what Back does, when the rail is extended, and the two things that start with the
// shell's first frame: the import of the signed-in account as the first list (when the
// catalog has none) and the once-per-run update check.
class ShellState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The account data map from the start-up screen; may be empty.
    Q_PROPERTY(QVariantMap config READ config WRITE setConfig NOTIFY configChanged)
    // Index into `destinations`.
    Q_PROPERTY(int current READ current NOTIFY currentChanged)
    Q_PROPERTY(QString currentName READ currentName NOTIFY currentChanged)
    // One flag per destination: its page has been built.
    Q_PROPERTY(QVariantList visited READ visitedList NOTIFY visitedChanged)
    // [{name, icon, selectedIcon, label}] in rail order; `label` is a key of the text
    // table.
    Q_PROPERTY(QVariantList destinations READ destinations CONSTANT)
    // What shows the update prompt's dialogs for this page (an UpdatePromptView).
    Q_PROPERTY(QObject* updates READ updates WRITE setUpdates NOTIFY updatesChanged)

public:
    // The rail shows its labels beside the icons from this window width on.
    static constexpr qreal kExtendedRailWidth = 1280;
    static inline const QString kAccountListName = QStringLiteral("Mi cuenta Lumivo");

    struct Services {
        // The catalog to import into; the process-wide one when empty.
        std::function<CatalogService&()> catalog;
    };

    explicit ShellState(QObject* parent = nullptr);
    explicit ShellState(Services services, QObject* parent = nullptr);
    ~ShellState() override;

    [[nodiscard]] const QVariantMap& config() const { return m_config; }
    void setConfig(const QVariantMap& config);

    [[nodiscard]] int current() const { return int(m_current); }
    [[nodiscard]] ShellDestination currentDestination() const { return m_current; }
    [[nodiscard]] QString currentName() const;
    [[nodiscard]] bool isVisited(ShellDestination destination) const;
    [[nodiscard]] QVariantList visitedList() const;
    [[nodiscard]] static QVariantList destinations();
    [[nodiscard]] static QString nameOf(ShellDestination destination);
    // "ShellDestination.home" …
    [[nodiscard]] static QString textOf(ShellDestination destination);

    [[nodiscard]] QObject* updates() const { return m_updates; }
    void setUpdates(QObject* updates);

    // Makes a destination current and marks it visited. Unknown indices and names are
    // ignored.
    Q_INVOKABLE void go(int index);
    Q_INVOKABLE void goTo(const QString& name);
    void go(ShellDestination destination);

    // Back on a destination goes home (true: taken); on home it is left to the
    // navigation stack, which leaves the application (false).
    Q_INVOKABLE bool handleBack();

    Q_INVOKABLE static bool railExtended(qreal windowWidth);

    // Calls firstFrameShown() once the window has shown a frame with this page.
    Q_INVOKABLE void watchFirstFrame(QQuickWindow* window);
    // Starts the account import and the update check; only the first call counts, and
    // none while the page is closed.
    Q_INVOKABLE void firstFrameShown();

    // Opens the classic main menu with a copy of the account map; completes when it
    // leaves. The settings page's "Vista clásica" calls it.
    Q_INVOKABLE void openClassic();
    QCoro::Task<> openClassicAndWait();
    // The classic menu's properties: its own copy of the account map.
    [[nodiscard]] static QVariantMap classicMenuProperties(const QVariantMap& config);

Q_SIGNALS:
    void configChanged();
    void currentChanged();
    void visitedChanged();
    void updatesChanged();

private:
    QCoro::Task<> bootstrapBackendAccount();
    [[nodiscard]] CatalogService& catalog() const;

    Services m_services;
    QVariantMap m_config;
    ShellDestination m_current = ShellDestination::home;
    QList<bool> m_visited;
    QPointer<QObject> m_updates;
    bool m_firstFrameSeen = false;
    bool m_watching = false;
};

} // namespace lumivo
