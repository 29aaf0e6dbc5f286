/*
 * Runs a catalog page from opening to paged items. start() opens the service and registers a
 * change listener, pickSource() finds the first list with items, and select() installs a list and
 * filter, clears the grid and calls more() for the first page; later choices go through select()
 * again. Failed catalog reads are caught here and end in readFailed(), so the page goes on with
 * what it has. Opening an item and toggling a favourite are coroutines that check a guard after
 * waiting, before they touch members again.
 */
#include "screens/catalog/vod_browser_state.h"

#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "screens/catalog/catalog_actions.h"
#include "ui/error_text.h"
#include "ui/l10n/texts.h"
#include "ui/snackbar.h"

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QString kChannel = u"VodBrowser"_s;
const QString kOpenWhat = u"Abrir elemento"_s;
const QString kFavoriteWhat = u"Favorito del catálogo"_s;
const QString kAddedKey = u"addFav"_s;
const QString kRemovedKey = u"removeFav"_s;

} // namespace

VodBrowserState::VodBrowserState(QObject* parent)
    : PageState(parent) {}

// The listener's lambda captures this, so it must not outlive the object. onClosed() zeroes
// m_listener, which makes this a no-op for a page that was closed first.
VodBrowserState::~VodBrowserState() {
    if (m_service && m_listener)
        m_service->removeListener(m_listener);
}

void VodBrowserState::onClosed() {
    if (m_service && m_listener)
        m_service->removeListener(m_listener);
    m_listener = 0;
}

void VodBrowserState::setKindName(const QString& name) {
    // Any name other than "series" means vod. Once start() has run the kind is fixed, because the
    // lists, chips and items were all read for it.
    const ItemKind kind = name == u"series" ? ItemKind::series : ItemKind::vod;
    if (m_started || kind == m_kind)
        return;
    m_kind = kind;
    Q_EMIT kindChanged();
}

void VodBrowserState::setPhase(Phase phase) {
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void VodBrowserState::readFailed(const QString& what, std::exception_ptr failure) {
    const QString text = errorText(failure);
    // The failure is logged even when the page has closed; only the message on screen depends on
    // it being open.
    AppLogger::error(what, LogError(text), kChannel);
    if (!closed())
        Snackbar::instance().show(text);
}

void VodBrowserState::start() {
    if (m_started || closed())
        return;
    // Set before the service is opened, so a failed opening is final: a second start() returns at
    // once.
    m_started = true;
    try {
        m_service = &CatalogService::instance();
    } catch (...) {
        m_service = nullptr;
        m_failure = errorText(std::current_exception());
        AppLogger::error(u"No se pudo abrir el catálogo"_s, LogError(m_failure), kChannel);
        setPhase(Phase::Failed);
        return;
    }
    m_listener = m_service->addListener([this] {
        // Notifications come from inside the service's own work; the page looks after it.
        if (m_changeQueued)
            return;
        // Several notifications before the event loop runs collapse into one queued call. With
        // this as its context, the call is dropped if the object is destroyed first.
        m_changeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before the work, so a notification raised during onCatalogChanged()
                // queues another pass instead of being lost.
                m_changeQueued = false;
                onCatalogChanged();
            },
            Qt::QueuedConnection);
    });
    pickSource();
}

void VodBrowserState::readSources() {
    QList<Source> qualifying;
    for (const Source& s : m_service->repo().sources()) {
        if (m_service->repo().countsBySource(s.id).value(m_kind) > 0)
            qualifying.append(s);
    }
    // An unchanged result leaves the model alone and emits nothing, so frequent catalog changes do
    // not rebuild the drop-down.
    if (qualifying == m_sources)
        return;
    m_sources = std::move(qualifying);
    QList<ChoiceEntry> entries;
    for (const Source& s : m_sources)
        entries.append({QString::number(s.id), s.name, std::nullopt});
    m_sourceModel.setEntries(std::move(entries));
    Q_EMIT sourcesChanged();
}

void VodBrowserState::pickSource() {
    try {
        readSources();
    } catch (...) {
        readFailed(u"No se pudieron leer las listas"_s, std::current_exception());
        // Only a page that has shown nothing yet turns to Failed; a later failure keeps the
        // current phase. Since m_source is still empty after a failed start, the next catalog
        // change comes back here and can still reach Ready.
        if (m_phase == Phase::Loading) {
            m_failure = errorText(std::current_exception());
            setPhase(Phase::Failed);
        }
        return;
    }
    if (!m_sources.isEmpty()) {
        select(m_sources.first(), std::nullopt);
        return;
    }
    // With no source set, more() returns early, so the true m_hasMore below starts no read.
    m_source.reset();
    m_filter.reset();
    m_sourceModel.setSelected({});
    m_filterModel.setEntries({});
    m_items.clear();
    m_cursor = 0;
    m_hasMore = true;
    Q_EMIT selectionChanged();
    setPhase(Phase::NoLists);
}

// Installs a list and filter as one step. The state and both models are complete before the
// signals go out, so whoever reads the properties on a signal sees the new selection, and more()
// comes last because it needs the source, filter and cursor set here.
void VodBrowserState::select(const Source& source, const std::optional<QString>& filter) {
    QList<Category> categories;
    try {
        categories = m_service->repo().categories(source.id, m_kind);
    } catch (...) {
        // Not fatal: categories stays empty, and the page opens with just the "all" and favourites
        // chips.
        readFailed(u"No se pudieron leer las categorías"_s, std::current_exception());
    }
    QList<ChoiceEntry> chips{{QString(), QString(), std::nullopt},
                             {kFavorites, kFavoritesLabel, std::nullopt}};
    for (const Category& c : categories) {
        if (c.count > 0)
            chips.append({c.extId, c.name, c.count});
    }
    m_source = source;
    m_filter = filter;
    m_sourceModel.setSelected(QString::number(source.id));
    m_filterModel.setEntries(std::move(chips));
    m_filterModel.setSelected(filter.value_or(QString()));
    m_items.clear();
    m_cursor = 0;
    m_hasMore = true;
    setPhase(Phase::Ready);
    Q_EMIT selectionChanged();
    Q_EMIT scrollToTopRequested();
    more();
}

void VodBrowserState::selectSource(qint64 sourceId) {
    if (closed() || !m_service)
        return;
    // An id that is not among the qualifying lists is ignored. Choosing the current list again
    // also drops its filter.
    for (const Source& s : m_sources) {
        if (s.id == sourceId) {
            select(s, std::nullopt);
            return;
        }
    }
}

void VodBrowserState::selectFilter(const QString& key) {
    // A key without a chip is refused, for example a category that had no items when the chips
    // were built.
    if (closed() || !m_source || !m_filterModel.contains(key))
        return;
    select(*m_source, key.isEmpty() ? std::nullopt : std::optional<QString>(key));
}

void VodBrowserState::more() {
    if (closed() || !m_service || !m_source || !m_hasMore)
        return;
    QList<CatalogItem> page;
    try {
        CatalogRepository& repo = m_service->repo();
        // An empty filter never equals kFavorites, so "all" takes the paged branch and passes the
        // empty optional on.
        if (m_filter == kFavorites) {
            // Favourites come in one piece, of this list only.
            for (const CatalogItem& item : repo.favorites(m_kind)) {
                if (item.sourceId == m_source->id)
                    page.append(item);
            }
            m_hasMore = false;
        } else {
            page = repo.items(m_source->id, m_kind, m_filter, kPageSize, m_cursor);
            // A full page means there may be more. With 240 items, two reads of 120 leave this
            // true; the third comes back empty, sets it to false and leaves the cursor where it
            // was.
            m_hasMore = page.size() == kPageSize;
            if (!page.isEmpty())
                m_cursor = repo.sortOf(page.last());
        }
    } catch (...) {
        // What is on screen stays; choosing the chip again starts over.
        m_hasMore = false;
        Q_EMIT selectionChanged();
        readFailed(u"No se pudo leer la página siguiente"_s, std::current_exception());
        return;
    }
    m_items.append(page);
    // hasMore is notified through selectionChanged, so the signal is needed when the end is
    // reached; until then its value has not changed.
    if (!m_hasMore)
        Q_EMIT selectionChanged();
}

void VodBrowserState::onCatalogChanged() {
    if (closed() || !m_service)
        return;
    try {
        // No list chosen yet, or the chosen one is gone from the catalog: start over with the
        // first that qualifies.
        if (!m_source || !m_service->repo().source(m_source->id)) {
            pickSource();
            return;
        }
        readSources();
    } catch (...) {
        readFailed(u"No se pudieron leer las listas"_s, std::current_exception());
        return;
    }
    // A loaded grid stays as it is (a refresh of the list shown); an empty one may have
    // something now.
    if (m_items.count() == 0)
        select(*m_source, m_filter);
}

void VodBrowserState::open(int index) {
    // m_opening turns away a second open while the first is still running. A QCoro task starts at
    // once, so the flag is set before this method returns.
    if (closed() || m_opening || index < 0 || index >= m_items.count())
        return;
    launch(openTask(m_items.at(index)), kOpenWhat);
}

// Takes the item by value, because the model may be reset while the coroutine waits.
QCoro::Task<> VodBrowserState::openTask(CatalogItem item) {
    auto guard = this->guard();
    m_opening = true;
    std::exception_ptr failure;
    try {
        QCoro::Task<> opening = CatalogActions::open(this, std::move(item));
        co_await std::move(opening);
    } catch (...) {
        // Kept rather than handled here, so that m_opening is cleared before the failure goes on
        // to launch(). If the guard is gone by then, the failure is dropped and no member is
        // touched.
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    m_opening = false;
    if (failure)
        std::rethrow_exception(failure);
}

void VodBrowserState::toggleFavorite(int index) {
    if (closed() || index < 0 || index >= m_items.count())
        return;
    launch(favoriteTask(m_items.at(index)), kFavoriteWhat);
}

QCoro::Task<> VodBrowserState::favoriteTask(CatalogItem item) {
    auto guard = this->guard();
    // Read before the item is moved into the call below.
    const qint64 sourceId = item.sourceId;
    QCoro::Task<bool> toggling = CatalogActions::toggleFavorite(std::move(item));
    const bool favorite = co_await std::move(toggling);
    if (!guard)
        co_return;
    Snackbar::instance().dismiss();
    const QString text = Texts::instance().get(favorite ? kAddedKey : kRemovedKey);
    Snackbar::instance().show(text, Snackbar::kBriefTime);
    // The user may have changed list or filter during the wait, so both are checked again. Only
    // the favourites view of the item's own list is read anew, as its contents have just changed.
    if (m_filter == kFavorites && m_source && m_source->id == sourceId)
        select(*m_source, kFavorites);
}

} // namespace lumivo
