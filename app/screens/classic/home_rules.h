#pragma once

#include "api/xtream_list.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace lumivo {

// The rules of the classic content home that need no page: which provider items enter
// its curated rows, how servers and latencies read, and the clock's lines.
class HomeRules {
public:
    HomeRules() = delete;

    // Below this a measured latency reads "Excelente", below kSlow "Medio".
    static constexpr int kFast = 200;
    static constexpr int kSlow = 500;

    // A map value as text (the maps are the provider's or the store's own).
    [[nodiscard]] static QString text(const QVariantMap& item, const QString& key);
    [[nodiscard]] static QString text(const QJsonObject& item, const QString& key);

    // The "cover", else the "stream_icon", is a picture: not empty and not "null". A
    // "cover" that holds the empty text is taken as it is.
    [[nodiscard]] static bool hasCover(const QVariantMap& item);
    [[nodiscard]] static bool hasCover(const QJsonObject& item);

    // The live category the football row reads (its name holds "es sport"); -1: none.
    [[nodiscard]] static qsizetype footballCategory(const QVariantList& categories);
    // The channels of that category whose names hold one of the football keywords.
    [[nodiscard]] static QVariantList footballChannels(const XtreamList& channels);
    // The VOD categories of the movies of the year ("vod es" in the name), and the
    // series categories of the Spanish series ("es"), in their order, with an id.
    [[nodiscard]] static QStringList spanishVodCategories(const QVariantList& categories);
    [[nodiscard]] static QStringList spanishSeriesCategories(const QVariantList& categories);
    // The movies whose names hold `year`; the series that have a cover.
    [[nodiscard]] static QVariantList moviesOfYear(const XtreamList& movies, const QString& year);
    [[nodiscard]] static QVariantList seriesWithCover(const XtreamList& series);
    [[nodiscard]] static QVariantList withCover(const QVariantList& series);

    // The chip's text for a server: its host; "Servidor Activo" when the address does
    // not parse.
    [[nodiscard]] static QString serverLabel(const QString& server);
    // The servers the sheet offers for the account map: "original_dns", else "dns",
    // split at commas (repeats kept), or "dns" split when that gives fewer than two.
    [[nodiscard]] static QStringList sheetServers(const QVariantMap& config);

    struct Measured {
        QString server;
        int ms = 0;
    };
    // The fastest of the results, kept in the order they were recorded (the first of
    // equals wins); `fallback` when there are none.
    [[nodiscard]] static QString fastest(const std::vector<Measured>& recorded,
                                         const QString& fallback);

    // The sheet's label of a measured latency, and its colour; none: not measured yet,
    // a failed measurement reads "Error".
    [[nodiscard]] static QString latencyLabel(std::optional<int> ms);
    [[nodiscard]] static QString latencyColor(std::optional<int> ms);

    // "HH:mm" and "5 de marzo de 2026" of a local time.
    [[nodiscard]] static QString clockTime(const QDateTime& local);
    [[nodiscard]] static QString clockDate(const QDateTime& local);
};

} // namespace lumivo
