/*
 * Fills the classic home page: it settles on a server, then loads categories, favourites, stored
 * rows, newest titles and a curated row for the current mode. start() launches initAutoConnect(),
 * which finds credentials, picks among several servers and launches loadContent();
 * loadContentFrom() enters at that last step for a given server. The account map is shared by all
 * of them, and each load rewrites it before reading the user and password from it. Both long
 * coroutines check a guard after their waits, because the page may have closed or a newer load may
 * have begun meanwhile. Reading the preferences and building curated cards run in the background,
 * and the results are put into the page's members afterwards.
 */
#include "screens/classic/classic_home_state.h"

#include "api/xtream_api_exception.h"
#include "api/xtream_service.h"
#include "core/background.h"
#include "core/redactor.h"
#include "screens/classic/account_map.h"
#include "screens/classic/home_rules.h"
#include "screens/classic/server_latency.h"
#include "screens/classic/server_selector_state.h"
#include "ui/l10n/texts.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"
#include "utils/device_registry_service.h"
#include "utils/preferences_service.h"
#include "utils/session_service.h"

#include <QJsonArray>
#include <QJsonObject>

#include <exception>
#include <vector>

namespace lumivo {

namespace {

// In the account map, "dns" holds the one server in use and "original_dns_list" all known servers
// joined by commas.
const QString kDns = QStringLiteral("dns");
const QString kDnsList = QStringLiteral("original_dns_list");
const QString kCategoryId = QStringLiteral("category_id");
// Values compared with the page's mode: these two ask for curated posters, any other mode for the
// football row.
const QString kVod = QStringLiteral("vod");
const QString kSeries = QStringLiteral("series");

const QString kLoadFailed = QStringLiteral("Cargar el inicio clásico");
const QString kMeasureFailed = QStringLiteral("Medir los servidores");


QString textOf(const QVariantMap& map, const QString& key) {
    return CredentialsUtils::stringForm(map.value(key));
}

QVariantList toList(const QList<QVariantMap>& records) {
    QVariantList list;
    list.reserve(records.size());
    for (const QVariantMap& record : records)
        list.append(record);
    return list;
}

// An element that is no JSON object becomes an empty map instead of being dropped, so positions
// match those of the array.
QVariantList toList(const QJsonArray& array) {
    QVariantList list;
    list.reserve(array.size());
    for (const QJsonValue& value : array)
        list.append(value.toObject().toVariantMap());
    return list;
}

QVariantList toList(const XtreamList& items) {
    QVariantList list;
    list.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i)
        list.append(items.mapAt(i));
    return list;
}

// One server's latency, appended to `recorded` when it is in (a failure as failed).
QCoro::Task<> measureInto(QString server, ClassicServices services,
                          std::shared_ptr<std::vector<HomeRules::Measured>> recorded) {
    // Starts as failed, so a throw below still leaves a value to record, and findFastestServer()
    // gets one entry for each server.
    int ms = ServerLatency::kFailed;
    try {
        QCoro::Task<int> measuring = ServerLatency::measure(server, services.fastestServerLimit,
                                                            services.clock, services.timers);
        ms = co_await std::move(measuring);
    } catch (...) {
        ClassicServices::logFailure(kMeasureFailed, std::current_exception());
    }
    recorded->push_back({server, ms});
}

// Sets `target` to `value`; whether that changed it.
bool assign(QVariantList& target, const QVariantList& value) {
    // Compares whole contents, so callers can skip their change signal when a reload read the same
    // data.
    if (target == value)
        return false;
    target = value;
    return true;
}

// The model shows these cards, in this order.
bool shows(const ClassicPosterModel& model, const std::vector<ClassicPoster>& cards) {
    // Equal sizes are settled first, which keeps the at() calls below within the model's range.
    if (size_t(model.count()) != cards.size())
        return false;
    for (size_t i = 0; i < cards.size(); ++i)
        if (!(*model.at(int(i)) == cards[i]))
            return false;
    return true;
}

} // namespace

// The result of one background read of the preferences: three rows arrive after a single wait and
// are shown together.
struct ClassicHomeState::Stored {
    Posters watchLater;
    Posters watchLaterSeries;
    Posters continueWatching;
};

ClassicHomeState::ClassicHomeState(QObject* parent)
    : ClassicHomeState(ClassicServices::current(), parent) {}

ClassicHomeState::ClassicHomeState(ClassicServices services, QObject* parent)
    : PageState(parent)
    , m_services(services.completed())
    , m_account(new AccountMap({}, this)) {
    // A replace() or insert() on the map reaches the view through this signal, so the code below
    // never emits configChanged itself.
    connect(m_account, &AccountMap::changed, this, &ClassicHomeState::configChanged);
    // Each row gets its model here, parented to the page, so show() can dereference row.model
    // without a check.
    for (PosterRow* row : {&m_watchLaterMovies, &m_watchLaterSeries, &m_continueWatching,
                           &m_latestMovies, &m_latestSeries, &m_yearMovies, &m_spanishSeries})
        row->model = new ClassicPosterModel(this);
    for (PosterRow* row : {&m_watchLaterSeries, &m_latestSeries, &m_spanishSeries})
        row->series = true;
}

ClassicHomeState::~ClassicHomeState() = default;

QVariantMap ClassicHomeState::config() const {
    return m_account->values();
}

void ClassicHomeState::setConfig(const QVariantMap& config) {
    // The menu's copy arrives once, before start(); the map is the page's own after.
    if (m_started || config == m_account->values())
        return;
    m_account->replace(config);
}

// Ignored once start() has run. loadContent() and curatedPosters() read the mode at different
// moments across waits, and the choice of titles must match the row they are shown in.
void ClassicHomeState::setMode(const QString& mode) {
    if (m_started || mode == m_mode)
        return;
    m_mode = mode;
    Q_EMIT modeChanged();
}

void ClassicHomeState::start() {
    // A second call does nothing, so there is one clock timer and one automatic connection per
    // page.
    if (m_started || closed())
        return;
    m_started = true;
    m_clock = m_services.timers->create();
    m_clock->setCallback([this] { Q_EMIT clockChanged(); });
    m_clock->start(kClockPeriod);
    // Announces the time at once instead of leaving the first update to the timer.
    Q_EMIT clockChanged();
    launch(initAutoConnect(), kLoadFailed);
}

void ClassicHomeState::onClosed() {
    // The timer exists only after start(), and a page can be closed before that.
    if (m_clock)
        m_clock->stop();
    if (m_serverSheet)
        m_serverSheet->close();
}

QDateTime ClassicHomeState::now() const {
    return QDateTime::fromMSecsSinceEpoch(m_services.clock->nowMs()).toLocalTime();
}

QString ClassicHomeState::clockTime() const {
    return HomeRules::clockTime(now());
}

QString ClassicHomeState::clockDate() const {
    return HomeRules::clockDate(now());
}

QString ClassicHomeState::year() const {
    return QString::number(now().date().year());
}

QString ClassicHomeState::noServerText() {
    return QStringLiteral("Para ver contenido, primero configura un servidor IPTV o una lista "
                          "M3U desde el menu Servidores o en ") +
           Texts::webDomain() + u'.';
}

void ClassicHomeState::setLoading(bool loading) {
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

// Emits on each call, even with the same server. An empty server goes with the kNoServer label.
void ClassicHomeState::setServer(const QString& server, const QString& label) {
    m_currentServer = server;
    m_serverLabel = label;
    Q_EMIT serverChanged();
}

// Loads may end after the page has closed; their messages are dropped then.
void ClassicHomeState::showSnack(const QString& text) {
    if (!closed())
        Snackbar::instance().show(text);
}

ClassicHomeState::Posters ClassicHomeState::postersOf(QVariantList items, bool series) {
    Posters read;
    // The cards are built before the items are moved away; the other order would build them from
    // an emptied list.
    read.cards = posters(items, series);
    read.items = std::move(items);
    return read;
}

void ClassicHomeState::show(PosterRow& row, Posters read) {
    // The items are replaced even when the cards turn out equal, so the records behind the tiles
    // are those of the latest read.
    row.items = std::move(read.items);
    if (shows(*row.model, read.cards))
        return;
    // The identity order: three cards give 0, 1, 2, so they appear as they were read.
    std::vector<int> order(read.cards.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    row.model->setEntries(
        std::make_shared<const std::vector<ClassicPoster>>(std::move(read.cards)),
        std::move(order));
}

QCoro::Task<> ClassicHomeState::initAutoConnect() {
    auto alive = guard();
    SessionService session(m_services.secureStore(), m_services.preferences);
    QCoro::Task<std::optional<QVariantMap>> loadingSession = session.loadSession();
    const std::optional<QVariantMap> stored = co_await std::move(loadingSession);
    if (!alive)
        co_return;
    QVariantMap record = stored.value_or(QVariantMap());
    // No session and an empty session are treated alike: both fall back to the device's
    // registration.
    if (record.isEmpty()) {
        DeviceRegistryService registry(m_services.secureStore(), m_services.preferences);
        QCoro::Task<QVariantMap> loadingRegistration = registry.load();
        record = co_await std::move(loadingRegistration);
        if (!alive)
            co_return;
    }
    QVariantMap normalised = CredentialsUtils::normalize(record);
    QStringList servers = CredentialsUtils::collectServers(normalised);
    // Nothing stored names a server: the menu's own copy may (a list added this run).
    if (servers.isEmpty()) {
        const QVariantMap fromMenu = CredentialsUtils::normalize(m_account->values());
        const QStringList menuServers = CredentialsUtils::collectServers(fromMenu);
        if (!menuServers.isEmpty()) {
            normalised = fromMenu;
            servers = menuServers;
        }
    }
    // Without a server from any source the page still leaves its loading state, and nothing is
    // launched.
    if (servers.isEmpty()) {
        setLoading(false);
        setServer(QString(), kNoServer);
        showSnack(QStringLiteral("Para refrescar primero añade un servidor desde Servidores o en ") +
                  Texts::webDomain() + QStringLiteral(" usando tu ID Lumivo y PIN."));
        co_return;
    }
    // A single server is taken without measuring it; only a choice between several is worth the
    // wait.
    QString server = servers.first();
    if (servers.size() > 1) {
        QCoro::Task<QString> measuring = findFastestServer(servers);
        server = co_await std::move(measuring);
        if (!alive)
            co_return;
    }
    // For servers "a" and "b" with "b" the faster, the map gets the list "a,b" and "b" as the one
    // in use. This must precede the launch below, because loadContent() reads the map again.
    normalised.insert(kDnsList, servers.join(u','));
    normalised.insert(kDns, server);
    m_account->replace(normalised);
    setServer(server, HomeRules::serverLabel(server));
    launch(loadContent(server), kLoadFailed);
}

// Touches no member after its waits, so it needs no guard of its own; the caller checks whether
// the page is still there.
QCoro::Task<QString> ClassicHomeState::findFastestServer(QStringList servers) {
    if (servers.isEmpty())
        co_return QString();
    if (servers.size() == 1)
        co_return servers.first();
    // All at once (each task runs from its start); each result is recorded as it comes.
    auto recorded = std::make_shared<std::vector<HomeRules::Measured>>();
    std::vector<QCoro::Task<>> measuring;
    measuring.reserve(servers.size());
    for (const QString& server : servers)
        measuring.push_back(measureInto(server, m_services, recorded));
    // Awaits the tasks in list order although they run side by side, so the total wait is about
    // that of the slowest server. `recorded` is in order of arrival, not of the list.
    for (QCoro::Task<>& task : measuring)
        co_await std::move(task);
    // The first server is handed over as the fallback.
    co_return HomeRules::fastest(*recorded, servers.first());
}

void ClassicHomeState::loadContentFrom(const QString& server) {
    launch(loadContent(server), kLoadFailed);
}

QCoro::Task<> ClassicHomeState::loadContent(QString server) {
    if (closed())
        co_return;
    // From here an earlier load publishes nothing more: its rows would belong to the
    // server it started with, not to the one the chip names.
    nextGeneration();
    // Taken after the new generation has begun, so it stands for this load; a guard taken before
    // would already be outdated.
    auto current = generationGuard();
    // A blank server clears the one in use but leaves the stored server list in the map.
    if (server.trimmed().isEmpty()) {
        setLoading(false);
        m_account->insert(kDns, QString());
        setServer(QString(), kNoServer);
        co_return;
    }
    QVariantMap copy = CredentialsUtils::normalize(m_account->values());
    // An existing list is kept, so switching to "b" out of "a,b" still leaves "a" known. Only
    // without a list does the server become its own list of one.
    const QString list = textOf(copy, kDnsList);
    copy.insert(kDns, server);
    copy.insert(kDnsList, list.isEmpty() ? server : list);
    m_account->replace(copy);
    setLoading(true);
    setServer(server, HomeRules::serverLabel(server));

    const QString user = CredentialsUtils::pickUser(copy).value_or(QString());
    const QString pass = CredentialsUtils::pickPass(copy).value_or(QString());
    // Both are needed. The chosen server is already in the map and on the chip by now and stays
    // there.
    if (user.isEmpty() || pass.isEmpty()) {
        setLoading(false);
        showSnack(QStringLiteral("Faltan credenciales Xtream para conectarse a ") +
                  Redactor::hostOnly(server) + u'.');
        co_return;
    }
    // Shared, because the curated coroutines below hold their own reference to it across their
    // waits.
    auto service = std::make_shared<XtreamService>(
        server, user, pass, XtreamService::kScreenTimeout, XtreamService::kScreenMaxBytes,
        nullptr, m_services.xtreamLimits());

    QCoro::Task<QVariantList> readingFavorites = readFavorites();
    QVariantList favorites = co_await std::move(readingFavorites);
    if (!current)
        co_return;
    // Collected in locals and published only after all three lists and the stored rows are in, so
    // a failure part way leaves the rows shown before untouched.
    QVariantList live, vod, series;
    try {
        QCoro::Task<XtreamList> reading = service->getLiveCategories();
        const XtreamList liveList = co_await std::move(reading);
        live = toList(liveList);
        if (!current)
            co_return;
        reading = service->getVodCategories();
        const XtreamList vodList = co_await std::move(reading);
        vod = toList(vodList);
        if (!current)
            co_return;
        reading = service->getSeriesCategories();
        const XtreamList seriesList = co_await std::move(reading);
        series = toList(seriesList);
    } catch (const XtreamApiException& failure) {
        // An outdated load ends silently: the loading flag and the messages belong to the newer
        // one.
        if (current) {
            setLoading(false);
            showSnack(failure.message());
        }
        co_return;
    } catch (...) {
        // Logged and shown by the launch; the body must not stay on the progress ring.
        if (current)
            setLoading(false);
        throw;
    }
    if (!current)
        co_return;
    QCoro::Task<Stored> readingStored = readStoredRows();
    Stored stored = co_await std::move(readingStored);
    if (!current)
        co_return;
    // A row is only rebuilt when it changed: the tile the user came back to keeps the
    // focus over a reload that reads the same.
    bool categories = assign(m_liveCategories, live);
    // With |= each list is assigned even if an earlier one changed; a short-circuiting || would
    // skip the remaining assignments.
    categories |= assign(m_vodCategories, vod);
    categories |= assign(m_seriesCategories, series);
    if (categories)
        Q_EMIT categoriesChanged();
    if (assign(m_favorites, favorites))
        Q_EMIT favoritesChanged();
    show(m_watchLaterMovies, std::move(stored.watchLater));
    show(m_watchLaterSeries, std::move(stored.watchLaterSeries));
    show(m_continueWatching, std::move(stored.continueWatching));
    // The page is usable from here on; the newest and curated rows are filled in later without the
    // loading state.
    setLoading(false);
    preparePages();

    Posters latestMovies, latestSeries;
    try {
        QCoro::Task<QJsonArray> newest = service->getLatestMovies();
        const QJsonArray newestMovies = co_await std::move(newest);
        latestMovies = postersOf(toList(newestMovies), false);
        if (!current)
            co_return;
        newest = service->getLatestSeries();
        const QJsonArray newestSeries = co_await std::move(newest);
        // Titles without a cover go before the cards are made, so each card's source counts within
        // the filtered list.
        latestSeries = postersOf(HomeRules::withCover(toList(newestSeries)), true);
    } catch (const XtreamApiException&) {
        // What was read stays; the rest of the page shows without the newest rows.
    }
    if (!current)
        co_return;
    Posters curated;
    QVariantList football;
    // Exactly one of the two results is filled; the other stays empty and is skipped when showing.
    if (m_mode == kVod || m_mode == kSeries) {
        QCoro::Task<Posters> curating = curatedPosters(service, vod, series);
        curated = co_await std::move(curating);
    } else {
        QCoro::Task<QVariantList> curating = footballRow(service, live);
        football = co_await std::move(curating);
    }
    if (!current)
        co_return;
    show(m_latestMovies, std::move(latestMovies));
    show(m_latestSeries, std::move(latestSeries));
    // A curated row that comes back empty keeps what it showed.
    if (!curated.items.isEmpty())
        show(m_mode == kVod ? m_yearMovies : m_spanishSeries, std::move(curated));
    // The emptiness test must come first, because assign() would otherwise overwrite the channels
    // with nothing.
    if (!football.isEmpty() && assign(m_footballChannels, football))
        Q_EMIT curatedChanged();
    // Reached only by a load that is still current at its end; the early returns above never emit
    // it.
    Q_EMIT loaded();
}

QCoro::Task<ClassicHomeState::Posters> ClassicHomeState::curatedPosters(
    std::shared_ptr<XtreamService> service, QVariantList vod, QVariantList series) {
    Posters row;
    const bool movies = m_mode == kVod;
    // Read once up front and copied into the background work, so every category is filtered by the
    // same year.
    const QString year = this->year();
    const QStringList ids = movies ? HomeRules::spanishVodCategories(vod)
                                   : HomeRules::spanishSeriesCategories(series);
    // One category at a time, so the row follows the order of the ids.
    for (const QString& id : ids) {
        try {
            QCoro::Task<XtreamList> reading =
                movies ? service->getMoviesByCategory(id) : service->getSeriesByCategory(id);
            XtreamList items = co_await std::move(reading);
            // Picked, and made into cards, where the list was indexed: a category may
            // hold thousands.
            std::function<Posters()> pick = [items = std::move(items), movies, year] {
                return postersOf(movies ? HomeRules::moviesOfYear(items, year)
                                        : HomeRules::seriesWithCover(items),
                                 !movies);
            };
            QCoro::Task<Posters> picking = inBackground<Posters>(std::move(pick));
            Posters picked = co_await std::move(picking);
            // A card's place is its item's place in the whole row.
            const qsizetype before = row.items.size();
            for (ClassicPoster& card : picked.cards) {
                // If the row already holds 3 items, a card with source 1 in this category becomes
                // 4. The size is therefore taken before this category's items are appended.
                card.source += before;
                row.cards.push_back(std::move(card));
            }
            row.items.append(std::move(picked.items));
        } catch (const std::exception&) {
            // A failing category adds nothing; the others still count.
        }
    }
    co_return row;
}

QCoro::Task<QVariantList> ClassicHomeState::footballRow(std::shared_ptr<XtreamService> service,
                                                        QVariantList live) {
    QVariantList row;
    const qsizetype football = HomeRules::footballCategory(live);
    // Without a football category the index is negative and must not reach at(); the empty id then
    // ends the method with an empty row.
    const QString id =
        football < 0 ? QString() : textOf(live.at(football).toMap(), kCategoryId);
    if (id.isEmpty())
        co_return row;
    try {
        QCoro::Task<XtreamList> reading = service->getLiveStreams(id);
        const XtreamList channels = co_await std::move(reading);
        row = HomeRules::footballChannels(channels);
    } catch (const std::exception&) {
        row.clear();
    }
    co_return row;
}

QCoro::Task<QVariantList> ClassicHomeState::readFavorites() {
    const PreferencesStore store = m_services.preferences;
    // Captures a copy of the store and not the page, so the background read does not depend on the
    // page's lifetime.
    std::function<QVariantList()> read = [store] {
        return toList(PreferencesService(store).getFavoriteChannels());
    };
    QVariantList favorites = co_await inBackground<QVariantList>(std::move(read));
    co_return favorites;
}

QCoro::Task<ClassicHomeState::Stored> ClassicHomeState::readStoredRows() {
    const PreferencesStore store = m_services.preferences;
    // Reads and card building both happen in the background; like readFavorites(), the closure
    // holds only the store.
    std::function<Stored()> read = [store] {
        const PreferencesService preferences(store);
        Stored stored;
        stored.watchLater = postersOf(toList(preferences.getWatchLater()), false);
        stored.watchLaterSeries = postersOf(toList(preferences.getWatchLaterSeries()), true);
        stored.continueWatching =
            postersOf(toList(preferences.getContinueWatchingMovies()), false);
        return stored;
    };
    Stored stored = co_await inBackground<Stored>(std::move(read));
    co_return stored;
}

} // namespace lumivo
