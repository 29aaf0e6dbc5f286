#include "api/tmdb_service.h"

namespace lumivo {

namespace {
QVariantMap notFound() {
    return {{QStringLiteral("found"), QStringLiteral("false")}};
}
} // namespace

QCoro::Task<QVariantMap> TmdbService::getMovieExtraInfo(QString title) {
    co_return co_await searchInTmdb(std::move(title), QStringLiteral("movie"));
}

QCoro::Task<QVariantMap> TmdbService::getSeriesExtraInfo(QString title) {
    co_return co_await searchInTmdb(std::move(title), QStringLiteral("tv"));
}

QCoro::Task<QVariantMap> TmdbService::searchInTmdb(QString title, QString type) {
    Q_UNUSED(title);
    Q_UNUSED(type);
    co_return notFound();
}

} // namespace lumivo
