#pragma once

#include <QJsonObject>
#include <QString>

namespace lumivo::bench {

struct VodListShape {
    int movies = 150'000;
    int categories = 50;
};

// One M3U list of movies in categories, each with a poster under `pictureBase`, written
// as an import writes it; answers the list's id.
qint64 writeBigVodList(const QString& dbPath, const VodListShape& shape,
                       const QString& pictureBase);

// A get_series_info reply of `seasons` seasons of `episodes` episodes, with pictures.
QJsonObject bigSeriesReply(int seasons, int episodes, const QString& pictureBase);

} // namespace lumivo::bench
