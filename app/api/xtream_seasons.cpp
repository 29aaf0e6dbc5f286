#include "api/xtream_seasons.h"

#include <QJsonArray>
#include <QJsonObject>

namespace lumivo {

QList<std::pair<QString, QJsonValue>> seasonsOf(const QJsonValue& episodes) {
    QList<std::pair<QString, QJsonValue>> seasons;
    if (episodes.isObject()) {
        const QJsonObject map = episodes.toObject();
        for (auto it = map.begin(); it != map.end(); ++it)
            seasons.append({it.key(), it.value()});
    } else if (episodes.isArray()) {
        const QJsonArray list = episodes.toArray();
        for (qsizetype i = 0; i < list.size(); ++i)
            seasons.append({QString::number(i + 1), list.at(i)});
    }
    return seasons;
}

} // namespace lumivo
