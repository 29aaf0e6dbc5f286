#pragma once

#include "data/db/viewing_repository.h"
#include "domain/catalog.h"
#include "screens/home/home_row_model.h"
#include "screens/shell/shell_state.h"
#include "ui/catalog_watch.h"
#include "ui/page_state.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <optional>

namespace lumivo {

class CatalogService;

// The home destination: for all lists together, what the user is watching (continue
// watching, favourite and recent channels) and what is new (movies, series), the state
// of the lists' refreshes, and shortcuts to the other destinations; without any list,
// the way to add the first one.
//
// The rows are read again on every catalog notification and on every return from an
// opened item, on the catalog's background connection: each read is a new generation,
// only the newest one is shown, and one superseded before the connection reached it is
// not run. Cards that stay keep their place, and the focused card is followed by its
// item across a rebuild.
class HomeState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // Whose destinations the shortcuts switch to; none in a page shown on its own.
    Q_PROPERTY(ShellState* shell READ shell WRITE setShell NOTIFY shellChanged)
    // The first read came in; until then the page shows a spinner.
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The catalog could not be opened: what to say instead of the page.
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(bool hasLists READ hasLists NOTIFY changed)
    // One of the five content rows has a card.
    Q_PROPERTY(bool hasContent READ hasContent NOTIFY changed)
    // The HomeState.Row of the first row with cards, where the page starts; -1 without
    // any (the first shortcut then is). Taken when the lists are first read, so that a
    // row that comes later takes no focus from where the user is.
    Q_PROPERTY(int startRow READ startRow NOTIFY startRowChanged)
    // A list is being refreshed.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    // The newest refresh of any list as "dd/MM HH:mm"; empty when none was refreshed.
    Q_PROPERTY(QString updatedAt READ updatedAt NOTIFY changed)
    // "No se pudo actualizar: A, B" when lists failed their last import, else empty.
    Q_PROPERTY(QString failedTitle READ failedTitle NOTIFY changed)
    // The first failed list's error.
    Q_PROPERTY(QString failedMessage READ failedMessage NOTIFY changed)
    // Lists can come from the web account (the build names an account server).
    Q_PROPERTY(bool linkingConfigured READ linkingConfigured CONSTANT)
    Q_PROPERTY(HomeRowModel* continueRow READ continueRow CONSTANT)
    Q_PROPERTY(HomeRowModel* favoritesRow READ favoritesRow CONSTANT)
    Q_PROPERTY(HomeRowModel* recentsRow READ recentsRow CONSTANT)
    Q_PROPERTY(HomeRowModel* moviesRow READ moviesRow CONSTANT)
    Q_PROPERTY(HomeRowModel* seriesRow READ seriesRow CONSTANT)

public:
    enum Row { Continue, Favorites, Recents, Movies, Series };
    Q_ENUM(Row)
    static constexpr int kRowCount = 5;

    static inline const QString kLinkPage = QStringLiteral("LinkDevicePage");
    static inline const QString kFailedPrefix = QStringLiteral("No se pudo actualizar: ");

    // What one read of the catalog brought.
    struct Snapshot {
        QList<Source> sources;
        QList<ContinueEntry> continueWatching;
        QList<CatalogItem> favorites;
        QList<CatalogItem> recents;
        QList<CatalogItem> movies;
        QList<CatalogItem> series;
    };

    explicit HomeState(QObject* parent = nullptr);
    ~HomeState() override;

    [[nodiscard]] ShellState* shell() const { return m_shell; }
    void setShell(ShellState* shell);

    // Opens the catalog, listens to it and reads the rows; once.
    Q_INVOKABLE void start();
    // Reads every row again.
    Q_INVOKABLE void rebuild();

    [[nodiscard]] bool ready() const { return m_loaded; }
    [[nodiscard]] const QString& failure() const { return m_failure; }
    [[nodiscard]] bool hasLists() const { return !m_sources.isEmpty(); }
    [[nodiscard]] bool hasContent() const { return firstRow() >= 0; }
    [[nodiscard]] int firstRow() const;
    [[nodiscard]] int startRow() const { return m_startRow.value_or(-1); }
    [[nodiscard]] bool refreshing() const;
    [[nodiscard]] QString updatedAt() const;
    [[nodiscard]] QString failedTitle() const;
    [[nodiscard]] QString failedMessage() const;
    [[nodiscard]] static bool linkingConfigured();

    [[nodiscard]] HomeRowModel* row(Row row) { return &m_rows[row]; }
    [[nodiscard]] HomeRowModel* continueRow() { return row(Continue); }
    [[nodiscard]] HomeRowModel* favoritesRow() { return row(Favorites); }
    [[nodiscard]] HomeRowModel* recentsRow() { return row(Recents); }
    [[nodiscard]] HomeRowModel* moviesRow() { return row(Movies); }
    [[nodiscard]] HomeRowModel* seriesRow() { return row(Series); }
    // The item behind a card.
    [[nodiscard]] const CatalogItem& itemAt(Row row, int index) const;

    // A card: opens its item (live channels of the favourites and recents rows play with
    // their row as zap list) and reads the rows again when the opened page leaves.
    Q_INVOKABLE void open(int row, int index);
    // A shortcut or the empty page's button: the shell shows that destination.
    Q_INVOKABLE void go(const QString& destination);
    // "Desde …" of the empty page: the device-linking page.
    Q_INVOKABLE void openLinking();
    // The card that has the focus, followed across rebuilds by its item.
    Q_INVOKABLE void noteFocus(int row, int index);
    // Leaves the last noted card alone (the focus went elsewhere on the page).
    Q_INVOKABLE void clearFocus();

    // Cards of the rows as the views show them.
    [[nodiscard]] static HomeCard continueCard(const ContinueEntry& entry);
    [[nodiscard]] static HomeCard channelCard(const CatalogItem& item);
    [[nodiscard]] static HomeCard posterCard(const CatalogItem& item, bool withYear);
    [[nodiscard]] static QString keyOf(const CatalogItem& item);

Q_SIGNALS:
    void shellChanged();
    void changed();
    void startRowChanged();
    // After a rebuild moved the focused card: it should take the focus at `index` of
    // `row` (the view's delegate there).
    void focusCardRequested(int row, int index);

protected:
    void onClosed() override;

private:
    QCoro::Task<> readTask();
    QCoro::Task<> openTask(CatalogItem item, Row row);
    void apply(Snapshot snapshot);
    void followFocus();

    QPointer<ShellState> m_shell;
    CatalogService* m_service = nullptr;
    CatalogWatch m_watch;
    bool m_started = false;
    bool m_loaded = false;
    bool m_opening = false;
    std::optional<int> m_startRow;
    QString m_failure;
    QList<Source> m_sources;
    HomeRowModel m_rows[kRowCount];
    QList<CatalogItem> m_items[kRowCount];
    struct Focus {
        Row row = Continue;
        int index = 0;
        QString key;
    };
    std::optional<Focus> m_focus;
};

} // namespace lumivo
