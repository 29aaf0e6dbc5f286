/*
 * Searches the catalog while the user types and opens the result that is chosen. setText()
 * restarts a pause that ends in run(), while submit() and toggleKind() call run() directly;
 * searchTask() then queries through CatalogAsync and puts the answer in the result model. start()
 * has to find the catalog service first, since run() and open() do nothing without it. Searches
 * may overlap, so each one checks after its wait that it is still the current one before it
 * touches the page. A watch on the service refreshes the list names of results already shown.
 */
#include "screens/search/catalog_search_state.h"

#include "core/app_logger.h"
#include "data/catalog_playback.h"
#include "data/catalog_service.h"
#include "screens/catalog/catalog_actions.h"
#include "screens/player/player_request.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QHash>
#include <QVariantMap>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Ui");
const QString kSearchWhat = QStringLiteral("Búsqueda en el catálogo");
const QString kOpenWhat = QStringLiteral("Abrir resultado de la búsqueda");
const QString kRenameWhat = QStringLiteral("Nombres de las listas de la búsqueda");

struct Chip {
    ItemKind kind;
    QString name;
    QString label;
};

// Built at first use and then shared. Its order is the order of the chips, of selectedKinds() and
// of the kinds toggleKind() hands to a search.
const QList<Chip>& chipTable() {
    static const QList<Chip> table{
        {ItemKind::live, itemKindName(ItemKind::live), QStringLiteral("Canales")},
        {ItemKind::vod, itemKindName(ItemKind::vod), QStringLiteral("Películas")},
        {ItemKind::series, itemKindName(ItemKind::series), QStringLiteral("Series")}};
    return table;
}

// What the classic movie or series detail screen is pushed with.
QVariantMap classicProperties(const Source& source, const CatalogItem& item,
                              const SourceSecret& secret) {
    const QVariantMap credentials = CatalogPlayback::legacyCredentials(source, secret);
    const QString logo = item.logo.value_or(QString());
    if (item.kind == ItemKind::vod)
        return {{QStringLiteral("credentials"), credentials},
                {QStringLiteral("streamId"), item.extId},
                {QStringLiteral("name"), item.name},
                {QStringLiteral("streamIcon"), logo}};
    return {{QStringLiteral("credentials"), credentials},
            {QStringLiteral("seriesId"), item.extId},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("cover"), logo}};
}

// Every list's name by id; a result of a list that is gone finds none.
QHash<qint64, QString> listNames(CatalogSession& session) {
    QHash<qint64, QString> names;
    for (const Source& source : session.repo.sources())
        names.insert(source.id, source.name);
    return names;
}

std::optional<CatalogSearchServices>& testServices() {
    static std::optional<CatalogSearchServices> services;
    return services;
}

} // namespace

CatalogSearchServices CatalogSearchServices::standard() {
    CatalogSearchServices services;
    services.clock = &Clock::system();
    services.timers = &TimerSource::system();
    services.query = [](CatalogSession& session, const QString& text,
                        const QList<ItemKind>& kinds) { return session.repo.search(text, kinds); };
    return services;
}

// Returns a copy, which the state takes when it is constructed; changing the test services later
// doesn't reach a state that already exists.
CatalogSearchServices CatalogSearchServices::current() {
    return testServices() ? *testServices() : standard();
}

#ifdef LUMIVO_TEST_HOOKS
void CatalogSearchServices::useForTests(std::optional<CatalogSearchServices> services) {
    testServices() = std::move(services);
}
#endif

CatalogSearchState::CatalogSearchState(QObject* parent)
    : CatalogSearchState(CatalogSearchServices::current(), parent) {}

// The timer is made from m_services, not from the parameter, which has been moved from by then.
// Members are initialised in declaration order, so m_services must stay declared before
// m_debounce.
CatalogSearchState::CatalogSearchState(CatalogSearchServices services, QObject* parent)
    : PageState(parent)
    , m_services(std::move(services))
    , m_debounce(m_services.timers->create()) {
    m_debounce->setSingleShot(true);
    m_debounce->setCallback([this] { run(); });
    // summary(), emptyText() and canEditQuery() are computed from the row count, so a change of
    // count has to be announced as a change of the results.
    connect(&m_results, &SearchResultModel::countChanged, this,
            &CatalogSearchState::resultsChanged);
}

CatalogSearchState::~CatalogSearchState() = default;

void CatalogSearchState::onClosed() {
    m_debounce->stop();
    m_watch.stop();
}

// Works once: m_started is set before the catalog is opened, so a failed opening isn't tried again
// by a second call. After a failure m_service stays null and m_failure holds the text;
// readyChanged() is sent in both cases.
void CatalogSearchState::start() {
    if (m_started || closed())
        return;
    m_started = true;
    try {
        m_service = &CatalogService::instance();
    } catch (const std::exception& e) {
        AppLogger::error(QStringLiteral("No se pudo abrir el catálogo"), LogError(e), kChannel);
        m_failure = errorText(e);
    }
    if (m_service) {
        m_watch.watch(*m_service, this, [this] {
            if (!closed() && m_results.count() > 0)
                launch(renameTask(), kRenameWhat);
        });
    }
    Q_EMIT readyChanged();
}

// Renames the lists in the rows on show without searching again. The call needs "this->" because
// the local variable named guard already hides the method in its own initialiser.
QCoro::Task<> CatalogSearchState::renameTask() {
    auto guard = this->guard();
    std::function<QHash<qint64, QString>(CatalogSession&)> work = &listNames;
    QCoro::Task<QHash<qint64, QString>> reading =
        CatalogAsync::instance().run<QHash<qint64, QString>>(std::move(work));
    const QHash<qint64, QString> names = co_await std::move(reading);
    if (guard)
        m_results.renameLists(names);
}

// The same text again sends no signals but still restarts the pause, and a search follows. New
// text also sends resultsChanged(), because emptyText() and canEditQuery() depend on the text as
// well as on the rows.
void CatalogSearchState::setText(const QString& text) {
    if (closed())
        return;
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
        Q_EMIT resultsChanged();
    }
    m_debounce->stop();
    m_debounce->start(kDebounce);
}

QVariantList CatalogSearchState::chips() {
    QVariantList chips;
    for (const Chip& chip : chipTable())
        chips.append(QVariantMap{{QStringLiteral("kind"), chip.name},
                                 {QStringLiteral("label"), chip.label}});
    return chips;
}

QStringList CatalogSearchState::selectedKinds() const {
    QStringList names;
    for (const Chip& chip : chipTable()) {
        if (m_kinds.contains(chip.kind))
            names.append(chip.name);
    }
    return names;
}

QString CatalogSearchState::summary() const {
    if (!m_elapsedMs)
        return {};
    return QString::number(m_results.count()) + QStringLiteral(" resultados · ") +
           QString::number(*m_elapsedMs) + QStringLiteral(" ms");
}

// Text made of spaces counts as nothing typed and gets the invitation to type instead of a message
// about missing results.
QString CatalogSearchState::emptyText() const {
    if (m_results.count() > 0)
        return {};
    const QString trimmed = m_text.trimmed();
    if (trimmed.isEmpty())
        return kTypeToSearch;
    return QStringLiteral("Sin resultados para «") + trimmed + QStringLiteral("».");
}

bool CatalogSearchState::canEditQuery() const {
    return m_results.count() == 0 && !m_text.trimmed().isEmpty();
}

void CatalogSearchState::submit() {
    // The pause that may be pending still ends in a search of its own.
    run();
}

// m_newestQuery takes the text when a search is launched, m_shownQuery when its results arrive, so
// the two can differ in between. The task gets its own copies of text and kinds, which later
// typing can't change.
void CatalogSearchState::run() {
    if (!m_service || closed())
        return;
    m_newestQuery = m_text;
    launch(searchTask(m_text, m_kinds), kSearchWhat);
}

void CatalogSearchState::toggleKind(const QString& kind) {
    if (closed())
        return;
    for (const Chip& chip : chipTable()) {
        if (chip.name != kind)
            continue;
        // A new set each time: an empty one searches every kind.
        QList<ItemKind> kinds;
        // Flips the chosen kind and keeps the others, in table order whatever the order of the
        // clicks. With live selected, "vod" gives live and vod; "live" after that leaves vod
        // alone.
        for (const Chip& other : chipTable()) {
            const bool on = other.kind == chip.kind ? !m_kinds.contains(other.kind)
                                                    : m_kinds.contains(other.kind);
            if (on)
                kinds.append(other.kind);
        }
        m_kinds = std::move(kinds);
        Q_EMIT kindsChanged();
        run();
        return;
    }
}

void CatalogSearchState::editQuery() {
    if (!closed())
        Q_EMIT editRequested();
}

// The generation moves on before the guard and the superseded check are taken, so both belong to
// this search and an older one can't overwrite its results.
QCoro::Task<> CatalogSearchState::searchTask(QString text, QList<ItemKind> kinds) {
    nextGeneration();
    auto guard = generationGuard();
    // Counted until this frame ends, however it ends; the counter outlives the page.
    ++*m_inFlight;
    // A shared_ptr runs its deleter even for a null pointer, so the count goes down on a normal
    // end, an early return and an exception alike. The deleter holds its own handle on the
    // counter.
    const std::shared_ptr<void> inFlight(nullptr, [count = m_inFlight](void*) { --*count; });
    std::function<bool()> superseded = supersededCheck();
    // The work captures these copies and not "this", because it may still run after the page has
    // gone.
    const CatalogSearchServices::Query query = m_services.query;
    const Clock* clock = m_services.clock;
    auto queriesRun = m_queriesRun;
    std::function<std::optional<Found>(CatalogSession&)> work =
        [superseded, query, clock, queriesRun, text, kinds](
            CatalogSession& session) -> std::optional<Found> {
        // Typing went on while this waited for the connection: a newer search follows.
        if (superseded())
            return std::nullopt;
        ++*queriesRun;
        // The time covers the query alone: neither the wait for the connection before it nor the
        // reading of the list names after it is counted.
        const qint64 began = clock->nowMs();
        const QList<CatalogItem> items = query(session, text, kinds);
        Found found;
        found.elapsedMs = clock->nowMs() - began;
        const QHash<qint64, QString> names = listNames(session);
        found.results.reserve(items.size());
        for (const CatalogItem& item : items)
            found.results.append(SearchResult{item, names.value(item.sourceId)});
        return found;
    };
    QCoro::Task<std::optional<Found>> searching =
        CatalogAsync::instance().run<std::optional<Found>>(std::move(work));
    std::optional<Found> found = co_await std::move(searching);
    if (!guard || !found)
        co_return;
    // Query and time are set before the rows, since setResults() can change the count and make the
    // view read summary() at once. The signal at the end covers a new result with the same number
    // of rows.
    m_shownQuery = text;
    m_elapsedMs = found->elapsedMs;
    m_results.setResults(std::move(found->results));
    Q_EMIT resultsChanged();
}

// The item is copied into the task, so a search that replaces the rows meanwhile doesn't affect
// what opens.
void CatalogSearchState::open(int index) {
    if (!m_service || closed() || index < 0 || index >= m_results.count())
        return;
    launch(openTask(m_results.at(index).item), kOpenWhat);
}

PlayerRequest CatalogSearchState::playerRequest(const Source& source, const CatalogItem& item,
                                                const QString& url,
                                                const std::optional<SourceSecret>& secret) {
    std::optional<QVariantMap> credentials;
    if (source.kind == SourceKind::xtream && secret)
        credentials = CatalogPlayback::legacyCredentials(source, *secret);
    // Not a "cat:" key: the player keeps this position in the preferences, apart from
    // the catalog's own.
    std::optional<QString> progressKey;
    // A film with the id 1207 in list 3 gets "m3u:3:1207"; the list id keeps equal ids of
    // different lists apart. Other kinds have no key.
    if (item.kind == ItemKind::vod)
        progressKey = QStringLiteral("m3u:%1:%2").arg(item.sourceId).arg(item.extId);
    // channels, index, nextUp and groupLoader keep their defaults, so a result opens without a zap
    // list or a next episode.
    return PlayerRequest{
        .url = url,
        .title = item.name,
        .streamId = item.extId,
        .isLive = item.kind == ItemKind::live,
        .credentials = std::move(credentials),
        .progressKey = std::move(progressKey),
        .headers = CatalogPlayback::headersFor(source, item),
        .contextLabel = CatalogActions::kThisCategory,
        .contextId = CatalogActions::kCategoryId,
    };
}

QCoro::Task<> CatalogSearchState::openTask(CatalogItem item) {
    auto guard = this->guard();
    CatalogService& catalog = *m_service;
    const std::optional<Source> source = catalog.repo().source(item.sourceId);
    if (!source)
        co_return;
    QCoro::Task<std::optional<SourceSecret>> reading = CatalogActions::secretFor(catalog, *source);
    const std::optional<SourceSecret> secret = co_await std::move(reading);
    if (!guard)
        co_return;
    const bool xtream = source->kind == SourceKind::xtream;
    // Live items, and everything from a list that isn't Xtream, play by address. Films and series
    // of an Xtream list go to the detail screens, which need the secret. A missing address or
    // secret falls through both branches to the message at the end.
    if (!xtream || item.kind == ItemKind::live) {
        if (const std::optional<QString> url = CatalogPlayback::urlFor(*source, item, secret)) {
            PlayerRequest request = playerRequest(*source, item, *url, secret);
            QCoro::Task<> playing = CatalogActions::showPlayer(std::move(request));
            co_await std::move(playing);
            co_return;
        }
    } else if (secret) {
        // The classic detail screens work on the account directly.
        const QVariantMap properties = classicProperties(*source, item, *secret);
        const QString screen = item.kind == ItemKind::vod ? kMovieScreen : kSeriesScreen;
        QCoro::Task<std::optional<QVariant>> showing =
            Navigator::instance().openAndWait(screen, properties);
        // No guard is needed after this wait, as nothing of the page is touched any more.
        co_await std::move(showing);
        co_return;
    }
    Snackbar::instance().show(kNoCredentials);
}

} // namespace lumivo
