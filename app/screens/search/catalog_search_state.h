#pragma once

#include "core/clock.h"
#include "data/sources/source_credentials.h"
#include "domain/catalog.h"
#include "screens/search/search_result_model.h"
#include "ui/catalog_watch.h"
#include "ui/page_state.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

class CatalogService;
struct CatalogSession;
struct PlayerRequest;

// What the search page works with. The page made by QML takes the standard ones; tests
// hand in a clock, timers and a query of their own.
struct CatalogSearchServices {
    // Runs on the catalog's background connection: the repository's full-text search.
    using Query = std::function<QList<CatalogItem>(CatalogSession& session, const QString& text,
                                                   const QList<ItemKind>& kinds)>;

    // Times each query where it runs.
    const Clock* clock = nullptr;
    // The typing pause before a search.
    TimerSource* timers = nullptr;
    Query query;

    [[nodiscard]] static CatalogSearchServices standard();
    // The standard ones, or those a test put in their place.
    [[nodiscard]] static CatalogSearchServices current();
#ifdef LUMIVO_TEST_HOOKS
    // Pages made from now on take these; none brings the standard ones back.
    static void useForTests(std::optional<CatalogSearchServices> services);
#endif
};

// The catalog search: a text searched over every list 250 ms after the last keystroke
// (or at once on Enter), limited to the chosen kinds, with the number of results and
// how long the query took; a result plays in the player, or opens the classic detail
// screen for an Xtream list's movie or series. Results stay as they are until the next
// search, whatever the catalog does meanwhile; only the names of their lists follow it.
//
// Queries run on the catalog's background connection, so typing never waits for one.
// Each search is a new generation of the page: only the newest one's results are shown,
// however the queries finish, and a query whose search was superseded before the
// connection reached it is not run at all.
class CatalogSearchState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The catalog can be searched; until then the page shows a spinner.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    // The catalog could not be opened: what to say instead of the results.
    Q_PROPERTY(QString failure READ failure NOTIFY readyChanged)
    // The field's text as typed; writing it is a keystroke.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    // [{kind, label}] for the filter chips, in their order.
    Q_PROPERTY(QVariantList chips READ chips CONSTANT)
    // The kinds the search is limited to, by name ("live", "vod", "series").
    Q_PROPERTY(QStringList selectedKinds READ selectedKinds NOTIFY kindsChanged)
    Q_PROPERTY(SearchResultModel* results READ results CONSTANT)
    Q_PROPERTY(int resultCount READ resultCount NOTIFY resultsChanged)
    // "12 resultados · 35 ms" once a search has run, else empty.
    Q_PROPERTY(QString summary READ summary NOTIFY resultsChanged)
    // What the page says without results; empty while it has some.
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY resultsChanged)
    // Without results for a text that is not blank: the way back to editing it.
    Q_PROPERTY(bool canEditQuery READ canEditQuery NOTIFY resultsChanged)

public:
    static constexpr std::chrono::milliseconds kDebounce{250};

    static inline const QString kNoCredentials =
        QStringLiteral("No se puede abrir: faltan las credenciales de la lista.");
    static inline const QString kTypeToSearch = QStringLiteral("Escribe para buscar en tus listas.");
    static inline const QString kMovieScreen = QStringLiteral("MovieDetailScreen");
    static inline const QString kSeriesScreen = QStringLiteral("SeriesDetailScreen");

    explicit CatalogSearchState(QObject* parent = nullptr);
    explicit CatalogSearchState(CatalogSearchServices services, QObject* parent = nullptr);
    ~CatalogSearchState() override;

    // Opens the catalog; once.
    Q_INVOKABLE void start();

    [[nodiscard]] bool ready() const { return m_service != nullptr; }
    [[nodiscard]] const QString& failure() const { return m_failure; }
    [[nodiscard]] const QString& text() const { return m_text; }
    // A keystroke: the search runs once typing pauses for kDebounce.
    void setText(const QString& text);
    [[nodiscard]] static QVariantList chips();
    [[nodiscard]] QStringList selectedKinds() const;
    [[nodiscard]] const QList<ItemKind>& kinds() const { return m_kinds; }
    [[nodiscard]] SearchResultModel* results() { return &m_results; }
    [[nodiscard]] int resultCount() const { return m_results.count(); }
    [[nodiscard]] bool searched() const { return m_elapsedMs.has_value(); }
    [[nodiscard]] QString summary() const;
    [[nodiscard]] QString emptyText() const;
    [[nodiscard]] bool canEditQuery() const;
    // Queries that ran on the connection (not skipped), for tests.
    [[nodiscard]] int queriesRun() const { return *m_queriesRun; }
    // Searches started whose answer has not come back to this page yet, for tests.
    [[nodiscard]] int searchesInFlight() const { return *m_inFlight; }
    // The text of the newest search started, and of the one whose results show.
    [[nodiscard]] const QString& newestQuery() const { return m_newestQuery; }
    [[nodiscard]] const QString& shownQuery() const { return m_shownQuery; }

    // Enter in the field: searches now; a pending pause still searches again when it ends.
    Q_INVOKABLE void submit();
    // Searches now with the field's text and the chosen kinds.
    Q_INVOKABLE void run();
    // A chip: its kind in or out of the search, which runs again at once.
    Q_INVOKABLE void toggleKind(const QString& kind);
    // "Editar búsqueda": the field takes the focus with the cursor at the end.
    Q_INVOKABLE void editQuery();
    // Plays or opens a result.
    Q_INVOKABLE void open(int index);

    // The request the player page gets for a result that plays directly.
    [[nodiscard]] static PlayerRequest playerRequest(const Source& source, const CatalogItem& item,
                                                     const QString& url,
                                                     const std::optional<SourceSecret>& secret);

Q_SIGNALS:
    void readyChanged();
    void textChanged();
    void kindsChanged();
    void resultsChanged();
    // The view puts the cursor at the end of the field, selects nothing and focuses it.
    void editRequested();

protected:
    void onClosed() override;

private:
    struct Found {
        QList<SearchResult> results;
        qint64 elapsedMs = 0;
    };

    QCoro::Task<> searchTask(QString text, QList<ItemKind> kinds);
    // The results stay until the next search; only their lists' names follow the catalog.
    QCoro::Task<> renameTask();
    QCoro::Task<> openTask(CatalogItem item);

    CatalogSearchServices m_services;
    std::unique_ptr<Timer> m_debounce;
    CatalogService* m_service = nullptr;
    CatalogWatch m_watch;
    bool m_started = false;
    QString m_failure;
    QString m_text;
    QString m_newestQuery;
    QString m_shownQuery;
    QList<ItemKind> m_kinds{ItemKind::live, ItemKind::vod, ItemKind::series};
    SearchResultModel m_results;
    std::optional<qint64> m_elapsedMs;
    std::shared_ptr<std::atomic<int>> m_queriesRun = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_inFlight = std::make_shared<std::atomic<int>>(0);
};

} // namespace lumivo
