/*
 * Holds the state of one movie's detail page: the catalog item, the details fetched for it, and
 * what the user has watched or marked. setItem() must come before load(), which shows the stored
 * viewing state first and then asks an Xtream server for more. Playing and toggling the favourite
 * run as launched tasks that read the viewing state again afterwards, so the page follows the
 * database. A task that resumes after a wait tests its guard before touching members.
 */
#include "screens/catalog/movie_detail_state.h"

#include "api/xtream_service.h"
#include "data/catalog_service.h"
#include "data/db/viewing_repository.h"
#include "screens/catalog/catalog_actions.h"
#include "screens/player/player_page_state.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/snackbar.h"

#include <QJsonObject>

namespace lumivo {

namespace {

using std::chrono::milliseconds;

const QString kInfo = QStringLiteral("info");
const QString kCast = QStringLiteral("cast");
const QString kDirector = QStringLiteral("director");
const QString kLoadWhat = QStringLiteral("Detalles de la película");
const QString kPlayWhat = QStringLiteral("Reproducción de la película");
const QString kFavoriteWhat = QStringLiteral("Favorito de la película");

// Anything but an object under "info", such as an array or nothing at all, becomes an empty map
// instead of an error.
QVariantMap infoOf(const QJsonObject& reply) {
    const QJsonValue info = reply.value(kInfo);
    return info.isObject() ? info.toObject().toVariantMap() : QVariantMap();
}

} // namespace

MovieDetailState::MovieDetailState(QObject* parent)
    : PageState(parent) {}

MovieDetailState::~MovieDetailState() = default;

QVariant MovieDetailState::itemValue() const {
    return QVariant::fromValue(m_item);
}

void MovieDetailState::setItem(const QVariant& item) {
    // Taken before the page loads; the page shows one movie for its whole life.
    if (m_started || !item.canConvert<CatalogItem>())
        return;
    m_item = item.value<CatalogItem>();
    Q_EMIT changed();
}

void MovieDetailState::load() {
    if (m_started || closed())
        return;
    // Set before the task starts, so a second load() does nothing and setItem() can no longer
    // change the movie.
    m_started = true;
    launch(loadTask(), kLoadWhat);
}

QCoro::Task<> MovieDetailState::loadTask() {
    auto guard = this->guard();
    try {
        // This part runs before the first wait, so the favourite and resume state show while the
        // details are still on their way. If the catalog cannot be read, the load ends here with
        // the error text and no request is made.
        m_service = &CatalogService::instance();
        apply(viewingOf(m_service->repo(), m_item));
    } catch (const std::exception& e) {
        m_service = nullptr;
        m_failure = errorText(e);
        m_loading = false;
        Q_EMIT changed();
        co_return;
    }
    const std::optional<Source> source = m_service->repo().source(m_item.sourceId);
    std::exception_ptr failure;
    // Only an Xtream list is asked for details; with another kind, or a list that is gone, loading
    // finishes with what the page has.
    if (source && source->kind == SourceKind::xtream) {
        try {
            QCoro::Task<> fetching = fetchDetails(*source);
            co_await std::move(fetching);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!guard)
        co_return;
    // However the details went, the spinner goes: the catalog's own fields stay.
    m_loading = false;
    Q_EMIT changed();
    if (failure)
        Snackbar::instance().show(errorText(failure));
}

QCoro::Task<> MovieDetailState::fetchDetails(Source source) {
    auto guard = this->guard();
    QCoro::Task<std::optional<SourceSecret>> reading =
        CatalogActions::secretFor(*m_service, source);
    const std::optional<SourceSecret> secret = co_await std::move(reading);
    if (!guard || !secret || !secret->u)
        co_return;
    // A missing password is passed as an empty one, while a missing user name has already ended
    // the task. The object lives in the coroutine frame, so it lasts through the request below.
    const XtreamService xtream(source.url, *secret->u, secret->p.value_or(QString()),
                               XtreamService::kScreenTimeout, XtreamService::kScreenMaxBytes);
    QCoro::Task<QJsonObject> asking = xtream.getMovieInfo(m_item.extId);
    const QJsonObject reply = co_await std::move(asking);
    if (!guard)
        co_return;
    m_info = MovieInfo(infoOf(reply));
    Q_EMIT changed();
}

QString MovieDetailState::poster() const {
    return m_info.poster(m_item).value_or(QString());
}

QString MovieDetailState::backdrop() const {
    return m_info.backdrop().value_or(QString());
}

QString MovieDetailState::plot() const {
    return m_info.plot().value_or(QString());
}

QString MovieDetailState::cast() const {
    return m_info.text(kCast).value_or(QString());
}

QString MovieDetailState::director() const {
    return m_info.text(kDirector).value_or(QString());
}

bool MovieDetailState::isResumable(const std::optional<ProgressRecord>& progress) {
    return progress && progress->position > kResumeAfter &&
           !ViewingRepository::isFinished(progress->position, progress->duration);
}

bool MovieDetailState::resumable() const {
    return isResumable(m_progress);
}

QString MovieDetailState::resumeTime() const {
    return resumable() ? PlayerPageState::formatTime(m_progress->position) : QString();
}

double MovieDetailState::progress() const {
    // A progress of 0 of 0, as playFromStart() stores, gives 0.0 and not a division by zero; 30 of
    // 120 minutes give 0.25.
    if (!m_progress || m_progress->duration <= milliseconds(0))
        return 0.0;
    return std::clamp(double(m_progress->position.count()) / double(m_progress->duration.count()),
                      0.0, 1.0);
}

void MovieDetailState::play() {
    if (!ready() || m_playing || closed())
        return;
    launch(playTask(false), kPlayWhat);
}

void MovieDetailState::playFromStart() {
    if (!ready() || m_playing || closed())
        return;
    launch(playTask(true), kPlayWhat);
}

void MovieDetailState::toggleFavorite() {
    if (!ready() || closed())
        return;
    launch(favoriteTask(), kFavoriteWhat);
}

QCoro::Task<> MovieDetailState::playTask(bool fromStart) {
    auto guard = this->guard();
    // A QCoro task starts running at once, so the flag is set before play() returns and a second
    // press is turned away.
    m_playing = true;
    Q_EMIT changed();
    std::exception_ptr failure;
    try {
        QCoro::Task<> playing = CatalogActions::playMovie(this, m_item, fromStart);
        co_await std::move(playing);
    } catch (...) {
        // Held back so that the flag is cleared and the viewing state reread first; rethrown at
        // the end, it reaches launch().
        failure = std::current_exception();
    }
    if (!guard)
        co_return;
    m_playing = false;
    Q_EMIT changed();
    QCoro::Task<> rereading = rereadViewing();
    co_await std::move(rereading);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> MovieDetailState::favoriteTask() {
    auto guard = this->guard();
    QCoro::Task<bool> toggling = CatalogActions::toggleFavorite(m_item);
    // The answer is not used, since the reread fetches favourite and progress together.
    co_await std::move(toggling);
    if (!guard)
        co_return;
    QCoro::Task<> rereading = rereadViewing();
    co_await std::move(rereading);
}

QCoro::Task<> MovieDetailState::rereadViewing() {
    auto guard = this->guard();
    // The item is copied in because the work runs in the background and may outlast the page.
    std::function<Viewing(CatalogSession&)> work = [item = m_item](CatalogSession& s) {
        return viewingOf(s.repo, item);
    };
    QCoro::Task<Viewing> reading = CatalogAsync::instance().run<Viewing>(std::move(work));
    const Viewing viewing = co_await std::move(reading);
    if (!guard)
        co_return;
    apply(viewing);
}

// Takes its repository as an argument, so that loadTask() can pass the service's and
// rereadViewing() the background session's.
MovieDetailState::Viewing MovieDetailState::viewingOf(const CatalogRepository& repo,
                                                      const CatalogItem& item) {
    return Viewing{repo.progress(ViewingRepository::vodKey(item.sourceId, item.extId)),
                   repo.isFavorite(item.sourceId, ItemKind::vod, item.extId)};
}

void MovieDetailState::apply(const Viewing& viewing) {
    m_progress = viewing.progress;
    m_favorite = viewing.favorite;
    Q_EMIT changed();
}

} // namespace lumivo
