#pragma once

#include <QString>
#include <QVariantMap>

#include <QCoroTask>

namespace lumivo {

// Extra information (overview, rating, backdrop, genres) about a movie or a series for
// the detail screens. This build performs no lookup at all: every title is "not found"
// and the screens keep the provider's own information.
//
// Result keys: "found" is "true" or "false"; only with "true" do "overview",
// "vote_average", "backdrop_path" (texts) and "genres" (list of names) follow.
class TmdbService {
public:
    QCoro::Task<QVariantMap> getMovieExtraInfo(QString title);
    QCoro::Task<QVariantMap> getSeriesExtraInfo(QString title);

private:
    QCoro::Task<QVariantMap> searchInTmdb(QString title, QString type);
};

} // namespace lumivo
