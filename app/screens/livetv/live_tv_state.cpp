/*
 * Drives the live TV page from opening the catalog to the rows on screen. Control runs in a chain:
 * the lists are read, one is applied with its secret and categories, a category is selected, and
 * its channels are loaded page by page or, for favourites and best-now, in one read. Catalog reads
 * work on copied queries away from the UI thread, and each answer is checked against the page's
 * guard, and where needed the selection counter, before it touches shared state. Two timers feed
 * the same model: one rereads the guide, the other gathers bursts of quality records into one new
 * ranking.
 */
#include "screens/livetv/live_tv_state.h"

#include "core/app_logger.h"
#include "data/catalog_playback.h"
#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "media/channel_ranking.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/snackbar.h"

#include <QScopedValueRollback>

#include <algorithm>

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QString kChannel = u"LiveTv"_s;
// Paired by position with kPlain: liveSortKey() finds a letter here and takes the one at the same
// index there, so both strings must keep the same length and order.
const QString kFolded = u"áàäâéèëêíìïîóòöôúùüûñç"_s;
const QString kPlain = u"aaaaeeeeiiiioooouuuunc"_s;

// The first four constants name tasks for launch(); the rest head log entries, while the text
// shown to the user comes from errorText().
const QString kPageTask = u"Página de canales"_s;
const QString kGuideTask = u"Guía de canales"_s;
const QString kSourcesTask = u"Listas de canales"_s;
const QString kCategoriesTask = u"Categorías de canales"_s;
const QString kPageFailed = u"No se pudieron leer los canales"_s;
const QString kSourcesFailed = u"No se pudieron leer las listas"_s;
const QString kCategoriesFailed = u"No se pudieron leer las categorías"_s;
const QString kGuideFailed = u"No se pudo actualizar la guía"_s;

ChannelQualityService::Headers probeHeaders(const HeaderMap& headers) {
    ChannelQualityService::Headers out;
    for (const auto& [name, value] : headers)
        out.insert(name, value);
    return out;
}

// The page's time as it asked for a read on the catalog's background thread: the guide
// there answers for the page's "now", not that thread's.
class FixedClock final : public Clock {
public:
    // Takes a plain number rather than the page's clock, so the background job holds no reference
    // to anything the page owns.
    explicit FixedClock(qint64 nowMs)
        : m_nowMs(nowMs) {}
    [[nodiscard]] qint64 nowMs() const override { return m_nowMs; }

private:
    qint64 m_nowMs;
};

// The distinct guide channel ids of `channels`, in order of first appearance.
QStringList guideIdsOf(const QList<CatalogItem>& channels) {
    QStringList ids;
    QSet<QString> seen;
    for (const CatalogItem& c : channels) {
        // Channels without a guide id, or with an empty one, are skipped. The set catches repeats
        // while the list keeps the order: ids b, a, b give b, a.
        if (c.epgChannelId && !c.epgChannelId->isEmpty() && !seen.contains(*c.epgChannelId)) {
            seen.insert(*c.epgChannelId);
            ids.append(*c.epgChannelId);
        }
    }
    return ids;
}

// The selected list's live favourites, in the catalog's favourite order.
QList<CatalogItem> favoritesOf(const CatalogRepository& repo, qint64 sourceId) {
    QList<CatalogItem> mine;
    // The query names no list, so favourites that belong to other lists are dropped here.
    for (const CatalogItem& item : repo.favorites(ItemKind::live)) {
        if (item.sourceId == sourceId)
            mine.append(item);
    }
    return mine;
}

QSet<QString> extIdsOf(const QList<CatalogItem>& items) {
    QSet<QString> ids;
    for (const CatalogItem& item : items)
        ids.insert(item.extId);
    return ids;
}

// Channels read with all that their rows show but their quality records (the probe
// service's, on the UI thread): a page of a category, the favourites or the best-now
// pool.
struct PreparedPage {
    QList<LiveChannel> rows;
    // Each row's ChannelRanking::groupKey(); for the pool, its groups instead.
    QStringList groupKeys;
    // Each group holds indexes into `rows`, so the rows must not be reordered once the groups are
    // made.
    QList<QList<int>> groups;
    // Where the next page starts: the sort value of the last channel read. Views leave it at 0, as
    // they have no further page.
    qint64 afterSort = 0;
    // All live favourites of the list, not only those among `rows`, because pageTask() replaces
    // the page's whole favourite set with it.
    QSet<QString> favorites;
    QHash<QString, NowNext> guide;
};

// Everything a category read needs, copied on the UI thread. The job uses only this copy, so the
// page may move on to another list or category while it runs.
struct PageQuery {
    Source source;
    std::optional<SourceSecret> secret;
    // Without a value the read is not limited to one category, which is how "all channels" is
    // asked for.
    std::optional<QString> category;
    qint64 afterSort = 0;
    qint64 nowMs = 0;
};

// What a favourites or best-now view reads: the best-now pool is every channel of the
// football categories.
struct ViewQuery {
    Source source;
    std::optional<SourceSecret> secret;
    bool best = false;
    // Filled only when `best` is set; a favourites read does not look at it.
    QStringList footballCategories;
    qint64 nowMs = 0;
};

// The rows of `items`, their group keys (unless `groupKeys` is null) and guide lines.
void prepareRows(PreparedPage& page, const CatalogRepository& repo, const Source& source,
                 const std::optional<SourceSecret>& secret, const QList<CatalogItem>& items,
                 QStringList* groupKeys) {
    page.rows.reserve(items.size());
    if (groupKeys)
        groupKeys->reserve(items.size());
    for (const CatalogItem& item : items) {
        LiveChannel row;
        row.item = item;
        row.url = CatalogPlayback::urlFor(source, item, secret);
        if (row.url)
            row.qualityKey = ChannelQualityService::keyFor(*row.url);
        row.headers = CatalogPlayback::headersFor(source, item);
        // page.favorites must be filled before this function is called, or the rows come in
        // without their favourite marks.
        row.favorite = page.favorites.contains(item.extId);
        page.rows.append(std::move(row));
        if (groupKeys)
            groupKeys->append(ChannelRanking::groupKey(item.name));
    }
    const QStringList ids = guideIdsOf(items);
    // One query covers the guide of all the rows, and it is left out when none of them has a guide
    // id.
    if (!ids.isEmpty())
        page.guide = repo.nowNext(ids, source.id);
}

// Runs on the catalog's background thread.
PreparedPage readPage(CatalogSession& session, const PageQuery& query) {
    const FixedClock clock(query.nowMs);
    const CatalogRepository repo(session.db, clock);
    PreparedPage page;
    // The favourites are read again with each page, so a change made elsewhere shows from the next
    // load on.
    page.favorites = extIdsOf(favoritesOf(repo, query.source.id));
    const QList<CatalogItem> items =
        repo.items(query.source.id, ItemKind::live, query.category, LiveTvState::kPageSize,
                   query.afterSort);
    // An empty answer has no last channel to take a position from, so the old position is kept.
    page.afterSort = items.isEmpty() ? query.afterSort : repo.sortOf(items.last());
    prepareRows(page, repo, query.source, query.secret, items, &page.groupKeys);
    return page;
}

// Runs on the catalog's background thread.
PreparedPage readView(CatalogSession& session, const ViewQuery& query) {
    const FixedClock clock(query.nowMs);
    const CatalogRepository repo(session.db, clock);
    PreparedPage view;
    const QList<CatalogItem> mine = favoritesOf(repo, query.source.id);
    view.favorites = extIdsOf(mine);
    if (!query.best) {
        prepareRows(view, repo, query.source, query.secret, mine, &view.groupKeys);
        return view;
    }
    QList<CatalogItem> pool;
    for (const QString& category : query.footballCategories) {
        // Channels in two football categories enter twice; the ranking groups them.
        pool.append(repo.items(query.source.id, ItemKind::live, category,
                               LiveTvState::kBestPoolPerCategory));
    }
    // No group keys are asked for: the pool is grouped as a whole below.
    prepareRows(view, repo, query.source, query.secret, pool, nullptr);
    // Built in the order of `pool`, which is also the order of view.rows; the groups are indexes
    // into this list and are later used on the rows.
    QStringList names;
    names.reserve(pool.size());
    for (const CatalogItem& item : pool)
        names.append(item.name);
    // Grouping reads every name; done once per pool, not on every probe that completes.
    view.groups = ChannelRanking::groups(names);
    return view;
}

// A failed read is rethrown at the caller's co_await, so both callers wait for it inside a try
// block.
QCoro::Task<QList<Category>> readCategories(qint64 sourceId) {
    std::function<QList<Category>(CatalogSession&)> work = [sourceId](CatalogSession& s) {
        return s.repo.categories(sourceId, ItemKind::live);
    };
    QCoro::Task<QList<Category>> reading =
        CatalogAsync::instance().run<QList<Category>>(std::move(work));
    QList<Category> categories = co_await std::move(reading);
    co_return categories;
}

} // namespace

// Folds case and accents and pads numbers with zeros to six digits, so that plain text comparison
// puts them in order of value. "Fútbol 2" becomes "futbol 000002" and sorts before "Fútbol 10",
// which becomes "futbol 000010"; unpadded, the 10 would come first.
QString liveSortKey(const QString& name) {
    QString folded = name.toLower();
    for (QChar& c : folded) {
        const qsizetype at = kFolded.indexOf(c);
        if (at >= 0)
            c = kPlain.at(at);
    }
    QString key;
    key.reserve(folded.size() + 8);
    qsizetype i = 0;
    while (i < folded.size()) {
        // The bounds test comes first, so a number at the very end of the name stops the scan
        // without reading past it. Only the digits 0 to 9 count.
        const auto isDigit = [&](qsizetype k) {
            return k < folded.size() && folded[k] >= u'0' && folded[k] <= u'9';
        };
        if (!isDigit(i)) {
            key.append(folded[i++]);
            continue;
        }
        qsizetype end = i;
        while (isDigit(end))
            ++end;
        const QStringView run = QStringView(folded).mid(i, end - i);
        // "45" gets four zeros in front. A run of six or more digits is copied as it is.
        if (run.size() < 6)
            key.append(QString(6 - run.size(), u'0'));
        key.append(run);
        i = end;
    }
    return key;
}

LiveTvState::LiveTvState(QObject* parent)
    : LiveTvState(LiveTvServices::current(), parent) {}

// `services` must carry a clock and a timer source, since both are dereferenced here. The catalog
// is not opened before start().
LiveTvState::LiveTvState(LiveTvServices services, QObject* parent)
    : PageState(parent)
    , m_services(std::move(services))
    , m_channels(*m_services.clock) {
    setCategoryEntries({});
    // The first callback lets a view ask only when a load could begin. The second goes through
    // loadMore(), which also drops requests made while a category change holds loads back.
    m_channels.setFetcher([this] { return !closed() && m_source && m_hasMore && !loading(); },
                          [this] { loadMore(); });
    m_guideTimer = m_services.timers->create();
    // The guide timer repeats for as long as the page is open, while the quality timer fires once
    // per burst and is started again by the next change.
    m_guideTimer->setSingleShot(false);
    m_guideTimer->setCallback([this] { refreshGuide(); });
    m_qualityTimer = m_services.timers->create();
    m_qualityTimer->setSingleShot(true);
    m_qualityTimer->setCallback([this] { refreshQualities(); });
}

// Covers a page destroyed without onClosed(). The listener captures `this`, so it must not outlive
// the page.
LiveTvState::~LiveTvState() {
    if (m_service && m_catalogListener)
        m_service->removeListener(m_catalogListener);
}

void LiveTvState::onClosed() {
    if (m_service && m_catalogListener)
        m_service->removeListener(m_catalogListener);
    // Zero marks the listener as removed, so the destructor does not remove it a second time.
    m_catalogListener = 0;
    if (m_services.quality) {
        disconnect(m_services.quality, nullptr, this, nullptr);
        // A page that was never started leaves the background probes alone.
        if (m_started)
            m_services.quality->clearBackground();
    }
    m_guideTimer->stop();
    m_qualityTimer->stop();
}

// Signals only on a real change, as the setters below do, so bindings that write a value back do
// not set off another round.
void LiveTvState::setFocusedIndex(int index) {
    if (index == m_focusedIndex)
        return;
    m_focusedIndex = index;
    Q_EMIT focusedIndexChanged();
}

void LiveTvState::setConfig(const QVariantMap& config) {
    if (config == m_config)
        return;
    m_config = config;
    Q_EMIT configChanged();
}

void LiveTvState::setPhase(Phase phase) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void LiveTvState::setLoadError(const QString& text) {
    if (text == m_loadError)
        return;
    m_loadError = text;
    Q_EMIT loadErrorChanged();
}

// Logs the failure and puts its text on the page. While that text is set loadNext() refuses to
// run, so nothing more loads until retry() or a new selection clears it.
void LiveTvState::fail(const QString& what, std::exception_ptr failure) {
    const QString text = errorText(failure);
    AppLogger::error(what, LogError(text), kChannel);
    setLoadError(text);
}

// --- Opening and lists

void LiveTvState::start() {
    if (m_started || closed())
        return;
    m_started = true;
    // The records were read at application start; this only covers a page made without.
    m_services.quality->load();
    connect(m_services.quality, &ChannelQualityService::changed, this,
            &LiveTvState::onQualityChanged);
    // Started before any list is chosen: refreshGuide() returns at once until there is a list and
    // rows with guide ids.
    m_guideTimer->start(kGuideRefresh);
    openCatalog();
}

void LiveTvState::openCatalog() {
    try {
        // When opening throws, m_service stays null, and that is how retry() knows it has to open
        // the catalog again.
        m_service = &m_services.catalog();
    } catch (...) {
        fail(u"No se pudo abrir el catálogo"_s, std::current_exception());
        setPhase(Phase::Failed);
        return;
    }
    m_catalogListener = m_service->addListener([this] {
        // Notifications come from inside the service's own work; the page looks after it.
        if (m_catalogQueued)
            return;
        m_catalogQueued = true;
        // The page is the context of the queued call, so Qt drops the call if the page is
        // destroyed first.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the work, so a notification that arrives during it queues another
                // look instead of being lost.
                m_catalogQueued = false;
                onCatalogChanged();
            },
            Qt::QueuedConnection);
    });
    pickFirstSource();
}

// Reads the lists again. With `pickFirst` the first one is then selected, as on opening or a
// retry; without it the page only follows what changed, so a catalog update does not take the user
// off the current list.
QCoro::Task<> LiveTvState::sourcesTask(bool pickFirst) {
    // The background jobs run in order, so the answers come in the order of the reads.
    auto guard = this->guard();
    std::function<QList<Source>(CatalogSession&)> work = [](CatalogSession& s) {
        return s.repo.sources();
    };
    QList<Source> sources;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<Source>> reading =
            CatalogAsync::instance().run<QList<Source>>(std::move(work));
        QList<Source> found = co_await std::move(reading);
        sources = std::move(found);
    } catch (...) {
        failure = std::current_exception();
    }
    // The page may have gone during the wait, so no member is touched before this test. The
    // failure is kept in a local until then for the same reason.
    if (!guard)
        co_return;
    if (failure) {
        fail(kSourcesFailed, failure);
        // With a list already chosen the phase stays as it is: its rows remain and only the error
        // text is added.
        if (pickFirst && !m_source)
            setPhase(Phase::Failed);
        co_return;
    }
    setSources(std::move(sources));
    if (pickFirst)
        selectFirstSource();
    else
        followSources();
}

void LiveTvState::setSources(QList<Source> sources) {
    // Equal lists leave the source model alone and send no signal; the caller still goes on to
    // select or follow.
    if (sources == m_sources)
        return;
    m_sources = std::move(sources);
    QList<LiveCategoryEntry> entries;
    // The key is the list's id as decimal text, so id 7 gives "7"; showSource() builds the same
    // text to mark the selected entry.
    for (const Source& s : m_sources)
        entries.append({QString::number(s.id), s.name, std::nullopt});
    m_sourceModel.setEntries(std::move(entries));
    Q_EMIT sourcesChanged();
}

void LiveTvState::showSource() {
    m_sourceModel.setSelected(m_source ? QString::number(m_source->id) : QString());
    Q_EMIT sourceChanged();
}

void LiveTvState::pickFirstSource() {
    launch(sourcesTask(true), kSourcesTask);
}

void LiveTvState::selectFirstSource() {
    setLoadError({});
    if (!m_sources.isEmpty()) {
        selectSource(m_sources.first().id);
        return;
    }
    // The last list went: nothing of it stays on screen.
    nextGeneration();
    m_pendingSource.reset();
    m_source.reset();
    m_secret.reset();
    m_categories.clear();
    setCategoryEntries({});
    // Makes a page or guide read that is still running fail its comparison, so its answer does not
    // fill the emptied model.
    ++m_selection;
    m_rowsStale = false;
    m_channels.clear();
    m_bestPool.clear();
    m_bestGroups.clear();
    m_bestChecked = 0;
    showSource();
    Q_EMIT bestChanged();
    setPhase(Phase::NoLists);
}

void LiveTvState::selectSource(qint64 sourceId) {
    if (closed() || !m_service)
        return;
    const auto it = std::find_if(m_sources.cbegin(), m_sources.cend(),
                                 [sourceId](const Source& s) { return s.id == sourceId; });
    if (it == m_sources.cend())
        return;
    launch(applySource(*it), u"Selección de lista"_s);
}

// Reads the secret, then the categories, and only then switches the page over. `source` is taken
// by value because setSources() may replace m_sources while the task waits.
QCoro::Task<> LiveTvState::applySource(Source source) {
    // A newer choice of list fails this guard, so a secret that comes late for an
    // earlier list never replaces the one on screen.
    nextGeneration();
    auto guard = generationGuard();
    // Tells followSources() that a choice is under way; until it ends, that method steps in only
    // if this very list disappears.
    m_pendingSource = source.id;
    std::optional<SourceSecret> secret;
    if (source.credentialKey) {
        const QString key = *source.credentialKey;
        SecureCredentialStore& store = m_service->secrets();
        std::exception_ptr failure;
        try {
            secret = co_await store.read(key);
        } catch (...) {
            failure = std::current_exception();
        }
        // Tested before the failure is reported, so a choice the user has already left shows no
        // message.
        if (!guard)
            co_return;
        if (failure) {
            // The channels still show; playing one says the credentials are missing.
            const QString text = errorText(failure);
            AppLogger::error(u"No se pudo leer la clave de la lista"_s, LogError(text), kChannel);
            Snackbar::instance().show(text);
        }
    }
    if (!guard)
        co_return;
    // The rows of the list shown before stay until the new list's first page is in.
    QList<Category> categories;
    std::exception_ptr categoriesFailure;
    try {
        QCoro::Task<QList<Category>> reading = readCategories(source.id);
        QList<Category> read = co_await std::move(reading);
        categories = std::move(read);
    } catch (...) {
        categoriesFailure = std::current_exception();
    }
    if (!guard)
        co_return;
    // Nothing waits from here to the end, so the list, its secret and its categories change
    // together, with no read started on a mixture of two lists.
    m_pendingSource.reset();
    // Must be set before selectCategory(), whose loadNext() returns without loading when there is
    // no list.
    m_source = source;
    m_secret = secret;
    showSource();
    setLoadError({});
    setCategories(std::move(categories), categoriesFailure);
    setPhase(Phase::Ready);
    selectCategory(LiveCategoryModel::kAll);
}

// Reads the current list's categories again and then selects `key`, which also reloads its
// channels from the first page. m_source must be set by the caller, as it is dereferenced before
// the first wait.
QCoro::Task<> LiveTvState::categoriesTask(QString key) {
    // Another choice of list drops the answer.
    auto guard = generationGuard();
    const qint64 sourceId = m_source->id;
    const quint64 selection = m_selection;
    QList<Category> categories;
    std::exception_ptr failure;
    try {
        QCoro::Task<QList<Category>> reading = readCategories(sourceId);
        QList<Category> read = co_await std::move(reading);
        categories = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard || !m_source || m_source->id != sourceId)
        co_return;
    setCategories(std::move(categories), failure);
    // A category the user chose meanwhile stays.
    if (selection == m_selection)
        selectCategory(key);
}

void LiveTvState::setCategories(QList<Category> categories, std::exception_ptr failure) {
    if (failure) {
        // The old categories go as well, because they may belong to the list shown before this
        // one.
        m_categories.clear();
        fail(kCategoriesFailed, failure);
    } else {
        m_categories = std::move(categories);
    }
    setCategoryEntries(m_categories);
}

void LiveTvState::setCategoryEntries(const QList<Category>& categories) {
    QList<LiveCategoryEntry> entries = LiveCategoryModel::entriesFor(categories);
    // Rereading the same categories ends here, with the model untouched and no signal sent.
    if (entries == m_categoryModel.entries())
        return;
    m_categoryModel.setEntries(std::move(entries));
    Q_EMIT categoriesChanged();
}

QString LiveTvState::categoryLabel() const {
    for (const LiveCategoryEntry& e : m_categoryModel.entries()) {
        if (e.key == m_category)
            return e.label;
    }
    return {};
}

void LiveTvState::onCatalogChanged() {
    if (closed() || !m_service)
        return;
    launch(sourcesTask(false), kSourcesTask);
}

// Fits the page to the lists just read. A pending choice is handled first, then a page without a
// list, then a list that was removed; only after these is the current list known to exist, and its
// copy is brought up to date.
void LiveTvState::followSources() {
    const auto find = [this](qint64 id) {
        return std::find_if(m_sources.cbegin(), m_sources.cend(),
                            [id](const Source& s) { return s.id == id; });
    };
    if (m_pendingSource) {
        if (find(*m_pendingSource) == m_sources.cend())
            selectFirstSource();
        return;
    }
    if (!m_source) {
        selectFirstSource();
        return;
    }
    const auto fresh = find(m_source->id);
    if (fresh == m_sources.cend()) {
        selectFirstSource();
        return;
    }
    // Worked out before m_source takes the fresh copy, after which both names would be the same.
    // The copy is replaced in either case, since later reads build their addresses and headers
    // from it.
    const bool renamed = fresh->name != m_source->name;
    m_source = *fresh;
    if (renamed)
        showSource();
    // A list that showed nothing (imported only now, or refreshed) is read again; one
    // with channels on screen stays as it is.
    const bool nothingLoaded =
        m_category == LiveCategoryModel::kBest ? m_bestPool.isEmpty() : m_channels.count() == 0;
    if (nothingLoaded) {
        setLoadError({});
        launch(categoriesTask(m_category), kCategoriesTask);
    }
}

// Resumes at the step that is missing: opening the catalog, choosing a list, reading categories
// with the first page, or reading the next page. The error goes first, because loadNext() does
// nothing while one is set.
void LiveTvState::retry() {
    if (closed())
        return;
    setLoadError({});
    if (!m_service) {
        setPhase(Phase::Loading);
        openCatalog();
    } else if (!m_source) {
        // A choice still being applied will finish by itself, so no second one is started.
        if (!m_pendingSource)
            pickFirstSource();
    } else if (m_channels.count() == 0) {
        launch(categoriesTask(m_category), kCategoriesTask);
    } else {
        loadMore();
    }
}

// --- Categories and pages

void LiveTvState::selectCategory(const QString& key) {
    if (closed())
        return;
    // A key that no longer exists, such as a category gone after a reread, falls back to all
    // channels.
    const QString chosen = m_categoryModel.contains(key) ? key : LiveCategoryModel::kAll;
    // Reads remember the number they started with. If 4 becomes 5 here, the answer to read 4 is
    // dropped, even when the same category was chosen again.
    ++m_selection;
    // The paging state is the new category's before any view hears of the change.
    m_category = chosen;
    m_afterSort = 0;
    // Assumed until the first page tells otherwise; loadNext() would not start without it.
    m_hasMore = true;
    m_bestPool.clear();
    m_bestGroups.clear();
    m_bestChecked = 0;
    // Forgets an OK key still held down, so that its release does not play whatever channel now
    // sits at the same index.
    m_okArmedIndex.reset();
    m_okLongDone = false;
    // An error left standing would block the loadNext() below. Without a list nothing can load, so
    // there the text stays.
    if (!m_loadError.isEmpty() && m_source)
        setLoadError({});
    {
        // A view that asks for more while it follows the change would load the first
        // page a second time; the page below is the one load.
        const QScopedValueRollback holding(m_holdLoads, true);
        // The old index pointed into the previous category's rows.
        setFocusedIndex(-1);
        m_categoryModel.setSelected(chosen);
        // A page is read in the background: the rows on screen stay until it is in and
        // then make way for it at once, so the list never shows empty in between.
        const bool paged =
            chosen != LiveCategoryModel::kBest && chosen != LiveCategoryModel::kFavorites;
        // Old rows are kept only if a page is going to replace them. Without a list none would
        // come, so they are cleared at once, as they are for favourites and best-now.
        m_rowsStale = paged && m_source && m_channels.count() > 0;
        if (!m_rowsStale)
            clearRows();
        Q_EMIT categoryChanged();
        Q_EMIT bestChanged();
        Q_EMIT loadingChanged();
    }
    loadNext();
}

void LiveTvState::clearRows() {
    m_rowsStale = false;
    m_channels.clear();
    // In best-now each row is a winner, so the mark is set for the whole model instead of being
    // ranked row by row.
    m_channels.setAllBest(m_category == LiveCategoryModel::kBest);
    Q_EMIT scrollToTopRequested();
}

// The entry for views and retry(). selectCategory() calls loadNext() directly, once its hold has
// ended.
void LiveTvState::loadMore() {
    if (!m_holdLoads)
        loadNext();
}

void LiveTvState::loadNext() {
    if (closed() || !m_source || !m_hasMore || !m_loadError.isEmpty())
        return;
    // One load per selection; a newer selection loads even while an older one runs.
    if (m_loadingSelection == m_selection)
        return;
    const quint64 selection = m_selection;
    // Set before the signal and the launch, so a view that asks again in answer to either finds
    // this load already under way.
    m_loadingSelection = selection;
    Q_EMIT loadingChanged();
    launch(pageTask(selection), kPageTask);
}

// Ends the loading state only for the load that owns it: if load 4 finishes while load 5 is
// running, nothing changes.
void LiveTvState::endLoad(quint64 selection) {
    if (m_loadingSelection == selection) {
        m_loadingSelection.reset();
        Q_EMIT loadingChanged();
    }
}

void LiveTvState::takeQualities(QList<LiveChannel>& rows) const {
    for (LiveChannel& row : rows) {
        if (row.url)
            row.quality = m_services.quality->ofKey(row.qualityKey);
    }
}

// Loads the next page of a category, or a whole view, for the given selection. What the read needs
// is copied before the wait. Afterwards `selection` is compared again following each step that
// lets a view react, since that reaction may choose another category in the middle of this
// function.
QCoro::Task<> LiveTvState::pageTask(quint64 selection) {
    auto guard = this->guard();
    const bool best = m_category == LiveCategoryModel::kBest;
    const bool view = best || m_category == LiveCategoryModel::kFavorites;
    std::function<PreparedPage(CatalogSession&)> work;
    if (view) {
        ViewQuery query;
        query.source = *m_source;
        query.secret = m_secret;
        query.best = best;
        if (best) {
            for (const Category& category : LiveCategoryModel::footballOf(m_categories))
                query.footballCategories.append(category.extId);
        }
        query.nowMs = m_services.clock->nowMs();
        work = [query](CatalogSession& s) { return readView(s, query); };
    } else {
        PageQuery query;
        query.source = *m_source;
        query.secret = m_secret;
        if (m_category != LiveCategoryModel::kAll)
            query.category = m_category;
        query.afterSort = m_afterSort;
        query.nowMs = m_services.clock->nowMs();
        work = [query](CatalogSession& s) { return readPage(s, query); };
    }
    std::optional<PreparedPage> page;
    std::exception_ptr failure;
    try {
        QCoro::Task<PreparedPage> reading =
            CatalogAsync::instance().run<PreparedPage>(std::move(work));
        PreparedPage read = co_await std::move(reading);
        page = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    // A newer category or list took over meanwhile; its own load shows.
    if (selection != m_selection) {
        // Needed even for a dropped answer: when the last list goes, the selection moves on
        // without a new load, and m_loadingSelection would keep this number.
        endLoad(selection);
        co_return;
    }
    if (failure) {
        // When a later page fails, m_rowsStale is false and the rows already loaded stay on
        // screen.
        fail(kPageFailed, failure);
        // The failure shows on the new category's empty list.
        if (m_rowsStale) {
            const QScopedValueRollback holding(m_holdLoads, true);
            clearRows();
        }
        endLoad(selection);
        co_return;
    }
    // Kept beyond this load, because refreshBest() marks its winners from this set.
    m_favorites = std::move(page->favorites);
    if (best) {
        showBestPool(std::move(page->rows), std::move(page->groups));
    } else {
        // The favourites come in one read.
        m_hasMore = !view && page->rows.size() == kPageSize;
        // A full page means that more may follow. If a category fills exactly two pages, a third
        // read comes back empty, keeps the position and ends the paging.
        if (!view)
            m_afterSort = page->afterSort;
        // Done before the rows are appended, because refreshBestMarks() below ranks them by the
        // records they carry.
        takeQualities(page->rows);
        if (m_rowsStale) {
            {
                const QScopedValueRollback holding(m_holdLoads, true);
                clearRows();
            }
            // A view that followed the removal may have chosen another category.
            if (selection != m_selection) {
                endLoad(selection);
                co_return;
            }
        }
        m_channels.append(std::move(page->rows), std::move(page->groupKeys));
        // A view that reacted to the new rows may have chosen another category.
        if (selection == m_selection)
            refreshBestMarks();
    }
    if (selection == m_selection)
        m_channels.mergeGuide(page->guide, m_services.clock->nowMs());
    // Comes last, so a view that asks for more while the rows are going in does not start another
    // page in the middle of this one.
    endLoad(selection);
}

void LiveTvState::showBestPool(QList<LiveChannel> pool, QList<QList<int>> groups) {
    m_hasMore = false;
    // The pool stays out of the model; refreshBest() puts only the winner of each group there.
    m_bestPool = std::move(pool);
    m_bestGroups = std::move(groups);
    QList<ChannelQualityService::Entry> probes;
    for (const LiveChannel& row : std::as_const(m_bestPool)) {
        if (row.url)
            probes.append({*row.url, probeHeaders(row.headers)});
    }
    // Records that come in lead through onQualityChanged() back to refreshBest(), so winners
    // appear as probes finish. The direct call below shows those that stored records already
    // allow.
    m_services.quality->requestBackground(probes);
    refreshBest();
}

// --- Guide

void LiveTvState::refreshGuide() {
    if (closed() || !m_source || !m_service)
        return;
    // Taken from the rows in the model, so best-now asks only for its current winners. The guide
    // lines of the whole pool came with its first read, ready for channels that win later.
    QStringList ids = m_channels.guideIds();
    if (ids.isEmpty())
        return;
    launch(guideTask(std::move(ids)), kGuideTask);
}

// refreshGuide() has checked m_source, which is dereferenced here before the first wait. The job
// captures only values, as it runs away from the UI thread.
QCoro::Task<> LiveTvState::guideTask(QStringList ids) {
    auto guard = this->guard();
    const quint64 selection = m_selection;
    const qint64 sourceId = m_source->id;
    const qint64 now = m_services.clock->nowMs();
    std::function<QHash<QString, NowNext>(CatalogSession&)> work =
        [ids = std::move(ids), sourceId, now](CatalogSession& s) {
            const FixedClock clock(now);
            return CatalogRepository(s.db, clock).nowNext(ids, sourceId);
        };
    QHash<QString, NowNext> found;
    std::exception_ptr failure;
    try {
        QCoro::Task<QHash<QString, NowNext>> reading =
            CatalogAsync::instance().run<QHash<QString, NowNext>>(std::move(work));
        QHash<QString, NowNext> read = co_await std::move(reading);
        found = std::move(read);
    } catch (...) {
        failure = std::current_exception();
    }
    // Lines for another category (or list) than the one shown now are dropped.
    if (!guard || selection != m_selection)
        co_return;
    if (failure) {
        // The lines on screen stay; the next minute tries again.
        AppLogger::warn(kGuideFailed, LogError(errorText(failure)), kChannel);
        co_return;
    }
    // The time is read again, because the wait may have been long and the progress bars should fit
    // the moment they are drawn.
    m_channels.mergeGuide(found, m_services.clock->nowMs());
}

// --- Quality

void LiveTvState::onQualityChanged() {
    // Probes complete three at a time and the records come in bursts: one refresh a
    // moment later covers all that came meanwhile, each probe still counted.
    if (!m_qualityTimer->isActive())
        m_qualityTimer->start(kQualityRefreshDelay);
}

void LiveTvState::refreshQualities() {
    if (closed() || !m_source)
        return;
    if (m_category == LiveCategoryModel::kBest)
        refreshBest();
    ChannelQualityService* quality = m_services.quality;
    // Records go into the rows first and marks follow, since refreshBestMarks() ranks by what the
    // rows hold.
    m_channels.refreshQualities([quality](const QString& key) { return quality->ofKey(key); });
    refreshBestMarks();
}

// Ranks the whole pool again from the stored records and shows the winners. `qualities` gets one
// entry per pool row, empty ones included, so that the indexes in m_bestGroups fit both lists.
void LiveTvState::refreshBest() {
    const qint64 now = m_services.clock->nowMs();
    QList<std::optional<ChannelQuality>> qualities;
    qualities.reserve(m_bestPool.size());
    // Counted from zero on each run, so the number can also fall when a record is no longer fresh.
    m_bestChecked = 0;
    for (const LiveChannel& row : std::as_const(m_bestPool)) {
        // A channel without an address has no key and no record.
        qualities.append(row.qualityKey.isEmpty() ? std::nullopt
                                                  : m_services.quality->ofKey(row.qualityKey));
        if (qualities.last() && qualities.last()->fresh(now))
            ++m_bestChecked;
    }
    QList<LiveChannel> winners;
    for (int best : ChannelRanking::bestPerGroup(m_bestGroups, qualities, now)) {
        // A copy, because the pool must keep its rows for the next ranking, where another channel
        // of the group may win.
        LiveChannel row = m_bestPool.at(best);
        row.quality = qualities.at(best);
        // The pool's own mark dates from when it was read, while m_favorites has followed the
        // toggles made since.
        row.favorite = m_favorites.contains(row.item.extId);
        winners.append(std::move(row));
    }
    // Names with equal keys keep the order the ranking gave them: "Canal 1" and "CANAL 01" both
    // become "canal 000001".
    std::stable_sort(winners.begin(), winners.end(),
                     [](const LiveChannel& a, const LiveChannel& b) {
                         return liveSortKey(a.item.name) < liveSortKey(b.item.name);
                     });
    m_channels.replaceAll(std::move(winners));
    Q_EMIT bestChanged();
}

void LiveTvState::refreshBestMarks() {
    // Best-now marks its rows through setAllBest(), so ranking the winners among themselves would
    // be wrong there.
    if (m_category == LiveCategoryModel::kBest)
        return;
    QList<std::optional<ChannelQuality>> qualities;
    qualities.reserve(m_channels.count());
    for (const LiveChannel& row : m_channels.channels())
        qualities.append(row.quality);
    // The ranking covers only the channels loaded so far, so a new page can move a mark from an
    // earlier row to one of its own.
    const QList<int> best =
        ChannelRanking::best(m_channels.groups(), qualities, m_services.clock->nowMs());
    m_channels.setBest(QSet<int>(best.cbegin(), best.cend()));
}

// --- Texts

QString LiveTvState::emptyText() const {
    // This view can be empty while probes are still running, so its text speaks of a check in
    // progress and not of missing channels.
    if (m_category == LiveCategoryModel::kBest)
        return u"Revisando los canales de fútbol. Aquí aparecerá el mejor de cada emisión en "
               u"cuanto se compruebe que emite."_s;
    if (m_category == LiveCategoryModel::kFavorites)
        return u"Aún no tienes favoritos. Mantén pulsado un canal o usa la estrella."_s;
    return u"Sin canales. Actualiza la lista en \"Mis listas\"."_s;
}

QString LiveTvState::explanation() const {
    if (m_category != LiveCategoryModel::kBest)
        return {};
    const QString lead = u"El mejor canal de cada partido o emisión de fútbol, según su imagen "
                         u"real y cómo descarga ahora"_s;
    const int checked = m_bestChecked;
    const int pool = bestPoolSize();
    // With 12 of 40 channels checked the text ends in "Revisados 12 de 40…". Equal counts, zero
    // and zero included, take the closing form below.
    if (checked < pool)
        return lead + u". Revisados "_s + QString::number(checked) + u" de "_s +
               QString::number(pool) + u"…"_s;
    return lead + u" ("_s + QString::number(pool) + u" canales revisados)."_s;
}

} // namespace lumivo
