#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <utility>

namespace lumivo {

// (season key, episode list) pairs of a get_series_info reply's "episodes". Providers
// send either a map from season key to its list, or a list of season lists, which are
// seasons 1, 2, …; anything else has no seasons. The values are as sent: a season that
// is not a list is the caller's to pass over.
[[nodiscard]] QList<std::pair<QString, QJsonValue>> seasonsOf(const QJsonValue& episodes);

} // namespace lumivo
