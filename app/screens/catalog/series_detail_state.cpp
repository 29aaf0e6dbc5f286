/*
 * Takes a series page from its stored copy through a provider refresh to playback. load() starts
 * loadTask(), which reads the list, its secret and the stored copy, shows them, and goes on to
 * refreshTask() when the copy is stale and the provider can be asked. Both hand their series to
 * showInfo(). That method and rereadViewing() get a Viewing from viewingOf() and pass it to
 * apply(), which updates the season, the rows and the page. Playing an episode and toggling the
 * favourite end in such a reread, so the page follows the catalog instead of guessing the new
 * state.
 */
#include "screens/catalog/series_detail_state.h"

#include "api/xtream_service.h"
#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "screens/catalog/catalog_actions.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/snackbar.h"

#include <QJsonArray>
#include <QStringList>

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QString kChannel = u"SeriesDetail"_s;
const QString kLoadWhat = u"Detalles de la serie"_s;
const QString kPlayWhat = u"Reproducción del episodio"_s;
const QString kFavoriteWhat = u"Favorito de la serie"_s;
const QString kSeasonsSuffix = u" temporadas"_s;
const QString kStoredUnreadable = u"No se pudo leer la copia de la serie"_s;
const QString kViewingUnreadable = u"No se pudo leer lo visto de la serie"_s;

// Scalars, null and a missing key count as unfilled, so {"info": [], "episodes": {}} holds
// nothing.
bool isFilled(const QJsonValue& value) {
    if (value.isObject())
        return !value.toObject().isEmpty();
    if (value.isArray())
        return !value.toArray().isEmpty();
    return false;
}

} // namespace

SeriesDetailState::SeriesDetailState(QObject* parent)
    : PageState(parent) {}

SeriesDetailState::~SeriesDetailState() = default;

QVariant SeriesDetailState::itemValue() const {
    return QVariant::fromValue(m_item);
}

void SeriesDetailState::setItem(const QVariant& item) {
    // Taken before the page loads; the page shows one series for its whole life.
    if (m_started || !item.canConvert<CatalogItem>())
        return;
    m_item = item.value<CatalogItem>();
    Q_EMIT changed();
}

bool SeriesDetailState::holdsSeries(const QJsonObject& reply) {
    // Either part is enough: a reply with an empty "info" but one season under "episodes" is still
    // accepted.
    return isFilled(reply.value("info"_L1)) || isFilled(reply.value("episodes"_L1));
}

void SeriesDetailState::load() {
    if (m_started || closed())
        return;
    // Set before the task starts: a second load() returns at once, and setItem() can no longer
    // change the item whose ids the tasks read after suspending. It stays set after a failure, so
    // the page does not retry.
    m_started = true;
    launch(loadTask(), kLoadWhat);
}

QCoro::Task<> SeriesDetailState::loadTask() {
    auto guard = this->guard();
    CatalogService* service = nullptr;
    try {
        service = &CatalogService::instance();
        m_list = service->repo().source(m_item.sourceId);
    } catch (const std::exception& e) {
        // m_service is still null here, so ready() stays false and the page has the failure text
        // to show.
        m_failure = errorText(e);
        Q_EMIT changed();
        co_return;
    }
    std::exception_ptr secretFailure;
    if (m_list) {
        try {
            QCoro::Task<std::optional<SourceSecret>> reading =
                CatalogActions::secretFor(*service, *m_list);
            std::optional<SourceSecret> secret = co_await std::move(reading);
            m_secret = std::move(secret);
        } catch (...) {
            // Without the secret the stored copy still shows; only asking the provider
            // and playing need it.
            secretFailure = std::current_exception();
        }
        if (!guard)
            co_return;
    }
    std::optional<SeriesInfo> stored;
    std::optional<QDateTime> fetchedAt;
    try {
        stored = service->viewing().seriesInfo(m_item.sourceId, m_item.extId);
        // If this second read throws, the copy read above is kept and the missing time makes it
        // count as stale.
        fetchedAt = service->viewing().seriesFetchedAt(m_item.sourceId, m_item.extId);
    } catch (const std::exception& e) {
        AppLogger::warn(kStoredUnreadable, LogError(e), kChannel);
    }
    // Must come before showInfo() and isFresh(), which both use m_service. It also turns ready()
    // true; the signal for that comes from apply().
    m_service = service;
    showInfo(std::move(stored));
    if (secretFailure)
        Snackbar::instance().show(errorText(secretFailure));

    // Checks what refreshTask() dereferences without testing: m_list and the secret's u. A series
    // with no fetch time is not fresh, so its first visit asks the provider.
    const bool asks = !isFresh(fetchedAt) && m_list && m_list->kind == SourceKind::xtream &&
                      m_secret && m_secret->u;
    if (!asks) {
        if (!m_info) {
            // A list that was not found also gets the credentials text; the M3U text needs a list
            // of that kind.
            m_message = m_list && m_list->kind == SourceKind::m3u ? kNoM3uSeasons : kNoCredentials;
            Q_EMIT changed();
        }
        co_return;
    }
    QCoro::Task<> refreshing = refreshTask();
    co_await std::move(refreshing);
}

QCoro::Task<> SeriesDetailState::refreshTask() {
    auto guard = this->guard();
    // Copied out of the page because the save below runs off the UI thread and must not reach into
    // members.
    const qint64 sourceId = m_item.sourceId;
    const QString seriesId = m_item.extId;
    const XtreamService xtream(m_list->url, *m_secret->u, m_secret->p.value_or(QString()),
                               XtreamService::kScreenTimeout, XtreamService::kScreenMaxBytes);
    QCoro::Task<QJsonObject> asking = xtream.getSeriesInfo(seriesId);
    const QJsonObject reply = co_await std::move(asking);
    if (!guard)
        co_return;
    if (!holdsSeries(reply)) {
        if (!m_info) {
            m_message = kNoEpisodes;
            Q_EMIT changed();
        }
        co_return;
    }
    // The write replaces every episode in one transaction and may wait for an import's
    // write lock: off the UI thread.
    std::function<SeriesInfo(CatalogSession&)> work = [sourceId, seriesId,
                                                       reply](CatalogSession& s) {
        return s.viewing.saveSeriesInfo(sourceId, seriesId, reply);
    };
    std::optional<SeriesInfo> saved;
    std::exception_ptr failure;
    try {
        QCoro::Task<SeriesInfo> saving = CatalogAsync::instance().run<SeriesInfo>(std::move(work));
        SeriesInfo stored = co_await std::move(saving);
        saved = std::move(stored);
    } catch (...) {
        // Held until the guard has been tested, because handling it touches the page.
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    if (failure) {
        if (!m_info) {
            m_message = kNoEpisodes;
            Q_EMIT changed();
        }
        // Travels on through loadTask() to the task given to launch(), so the cause is not lost
        // behind the general message.
        std::rethrow_exception(failure);
    }
    showInfo(std::move(saved));
}

// Runs for the stored copy and again for a saved reply. m_info is replaced before viewingOf()
// reads it, and the chips are set before apply() selects one of them.
void SeriesDetailState::showInfo(std::optional<SeriesInfo> info) {
    m_info = std::move(info);
    Viewing viewing;
    try {
        viewing = viewingOf(m_service->repo(), m_service->viewing(), m_item, m_info, m_season);
    } catch (const std::exception& e) {
        AppLogger::warn(kViewingUnreadable, LogError(e), kChannel);
        // The other fields keep their defaults after a failed read: no next episode, no favourite,
        // no rows. The season is carried over so that the selection survives.
        viewing.season = m_season;
    }
    QList<ChoiceEntry> chips;
    if (m_info) {
        // The chip's key is the plain number, the same form that apply() selects and
        // selectSeason() looks up.
        for (qint64 season : m_info->seasons())
            chips.append({QString::number(season), QString::number(season), std::nullopt});
    }
    m_seasonModel.setEntries(std::move(chips));
    apply(std::move(viewing));
}

bool SeriesDetailState::isFresh(const std::optional<QDateTime>& fetchedAt) const {
    if (!fetchedAt || !m_service)
        return false;
    const qint64 age = m_service->clock().nowMs() - fetchedAt->toMSecsSinceEpoch();
    // The limit is 43,200,000 ms, and a copy of exactly that age still counts as fresh.
    return age <= std::chrono::milliseconds(kFreshFor).count();
}

// Static and free of page members, so it can run on the UI thread for showInfo() and on the
// background connection for rereadViewing().
SeriesDetailState::Viewing SeriesDetailState::viewingOf(const CatalogRepository& repo,
                                                        const ViewingRepository& viewing,
                                                        const CatalogItem& item,
                                                        const std::optional<SeriesInfo>& info,
                                                        std::optional<qint64> season) {
    Viewing out;
    out.favorite = repo.isFavorite(item.sourceId, ItemKind::series, item.extId);
    out.season = season;
    // The favourite does not depend on episodes, so it is known even without a copy.
    if (!info)
        return out;
    out.next = viewing.nextEpisodeToWatch(*info);
    if (out.next)
        out.nextProgress = repo.progress(out.next->progressKey());
    // A season already chosen wins, so a return from the player does not move the list. Otherwise
    // a next episode in season 2 opens season 2, and with no next episode the first season is
    // listed. The episodes test keeps first() off an empty list.
    if (!out.season && !info->episodes.isEmpty())
        out.season = out.next ? out.next->season : info->seasons().first();
    if (out.season)
        out.rows = rowsOf(repo, *info, *out.season);
    return out;
}

QList<EpisodeRow> SeriesDetailState::rowsOf(const CatalogRepository& repo,
                                            const SeriesInfo& info, qint64 season) {
    QList<EpisodeRow> rows;
    for (const Episode& episode : info.episodes) {
        // Rows keep the order of info.episodes, with one progress lookup for each episode of the
        // season.
        if (episode.season == season)
            rows.append({episode, repo.progress(episode.progressKey())});
    }
    return rows;
}

void SeriesDetailState::apply(Viewing viewing) {
    // A season picked by viewingOf() becomes the page's own here, so later rereads keep it even
    // when the next episode lies in another season.
    m_season = viewing.season;
    m_seasonModel.setSelected(m_season ? QString::number(*m_season) : QString());
    m_episodes.setRows(viewing.rows);
    // Moved last, since the lines above still read from it. The parameter is a copy, which lets
    // selectSeason() pass m_viewing itself.
    m_viewing = std::move(viewing);
    Q_EMIT changed();
}

QString SeriesDetailState::facts() const {
    QStringList parts;
    if (m_item.year)
        parts.append(QString::number(*m_item.year));
    if (m_info && m_info->genre && !m_info->genre->isEmpty())
        parts.append(*m_info->genre);
    // With a copy loaded the count is added even without year or genre, as in "2019 · Drama · 3
    // temporadas".
    if (m_info)
        parts.append(QString::number(m_info->seasons().size()) + kSeasonsSuffix);
    return parts.join(u" · "_s);
}

QString SeriesDetailState::cover() const {
    // An empty provider cover counts as missing and gives way to the catalog's logo.
    if (m_info && m_info->cover && !m_info->cover->isEmpty())
        return *m_info->cover;
    return m_item.logo.value_or(QString());
}

QString SeriesDetailState::plot() const {
    return m_info ? m_info->plot.value_or(QString()) : QString();
}

QString SeriesDetailState::nextLabel() const {
    return m_viewing.next ? m_viewing.next->label() : QString();
}

void SeriesDetailState::selectSeason(int season) {
    // Accepts just the seasons that have a chip, so the number always belongs to the loaded
    // series.
    if (!ready() || closed() || !m_info || !m_seasonModel.contains(QString::number(season)))
        return;
    m_season = season;
    try {
        // Reads the rows alone; the next episode and the favourite stay as last read.
        m_viewing.rows = rowsOf(m_service->repo(), *m_info, season);
    } catch (const std::exception& e) {
        AppLogger::warn(kViewingUnreadable, LogError(e), kChannel);
        // Rebuilds the rows without progress, so the season can still be listed and played when
        // the catalog read fails.
        m_viewing.rows.clear();
        for (const Episode& episode : m_info->episodes) {
            if (episode.season == season)
                m_viewing.rows.append({episode, std::nullopt});
        }
    }
    m_viewing.season = m_season;
    apply(m_viewing);
}

void SeriesDetailState::playNext() {
    if (!ready() || closed() || m_playing || !m_viewing.next)
        return;
    launch(playTask(*m_viewing.next), kPlayWhat);
}

void SeriesDetailState::play(int row) {
    if (!ready() || closed() || m_playing || row < 0 || row >= m_episodes.count())
        return;
    // The task takes its own copy of the episode, so rows replaced during playback do not affect
    // it.
    launch(playTask(m_episodes.at(row).episode), kPlayWhat);
}

QCoro::Task<> SeriesDetailState::playTask(Episode episode) {
    auto guard = this->guard();
    std::optional<PlayerRequest> request;
    if (m_list && m_info)
        request = CatalogActions::episodePlayer(*m_service, *m_list, m_secret, m_item, *m_info,
                                                episode);
    if (!request) {
        Snackbar::instance().show(kNoPlayCredentials);
        co_return;
    }
    // Set once there is a request to play, so the early return above leaves the buttons usable.
    m_playing = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<> playing = CatalogActions::showPlayer(std::move(*request));
        co_await std::move(playing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    // Cleared before the reread and before any rethrow, so neither failure can leave the buttons
    // blocked.
    m_playing = false;
    Q_EMIT changed();
    QCoro::Task<> rereading = rereadViewing();
    co_await std::move(rereading);
    // Rethrown last, so what was watched is read again even when playback ended in an error.
    if (failure)
        std::rethrow_exception(failure);
}

void SeriesDetailState::toggleFavorite() {
    if (!ready() || closed())
        return;
    launch(favoriteTask(), kFavoriteWhat);
}

QCoro::Task<> SeriesDetailState::favoriteTask() {
    auto guard = this->guard();
    QCoro::Task<bool> toggling = CatalogActions::toggleFavorite(m_item);
    // The returned flag is not used; the reread takes the favourite from the catalog.
    co_await std::move(toggling);
    if (!guard)
        co_return;
    QCoro::Task<> rereading = rereadViewing();
    co_await std::move(rereading);
}

// After every write queued before it (the player's last position is one).
QCoro::Task<> SeriesDetailState::rereadViewing() {
    auto guard = this->guard();
    // Captures copies and not the page, which may be gone while the work waits its turn.
    std::function<Viewing(CatalogSession&)> work = [item = m_item, info = m_info,
                                                    season = m_season](CatalogSession& s) {
        return viewingOf(s.repo, s.viewing, item, info, season);
    };
    QCoro::Task<Viewing> reading = CatalogAsync::instance().run<Viewing>(std::move(work));
    Viewing viewing = co_await std::move(reading);
    if (!guard)
        co_return;
    apply(std::move(viewing));
}

} // namespace lumivo
