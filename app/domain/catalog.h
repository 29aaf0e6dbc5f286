#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

// The values in which the catalog hands its data to the rest of the program. They are
// plain records: built from one database row (or one guide entry), copied freely,
// never written back; a changed list is a new Source with the changed fields.

namespace lumivo {

enum class SourceKind { xtream, m3u };

enum class ItemKind { live, vod, series };

// Both kinds are stored by their value name ("xtream", "live", ...).
[[nodiscard]] QString sourceKindName(SourceKind kind);
[[nodiscard]] QString itemKindName(ItemKind kind);

// Exact, case-sensitive lookup of a stored source kind; anything else is no kind.
[[nodiscard]] std::optional<SourceKind> sourceKindFromName(const QString& name);
// Exact, case-sensitive lookup; every other text (empty included) reads as live.
[[nodiscard]] ItemKind itemKindFromName(const QString& name);

// "SourceKind.xtream", "ItemKind.vod".
[[nodiscard]] QString textForm(SourceKind kind);
[[nodiscard]] QString textForm(ItemKind kind);

// Request headers in the order they were given; names are not folded.
using HeaderMap = QList<std::pair<QString, QString>>;

// The JSON object stored in items.headers: texts only, in the map's order. An empty
// map is stored as NULL (no value).
[[nodiscard]] std::optional<QString> headersToJson(const HeaderMap& headers);
// Reads the stored object back in its own order. NULL, text that is not a JSON object
// and members that are not texts give nothing: a bad column never stops a screen.
[[nodiscard]] HeaderMap headersFromJson(const std::optional<QString>& json);

// One catalog list: an Xtream Codes account or an M3U list.
struct Source {
    qint64 id = 0;
    SourceKind kind = SourceKind::xtream;
    QString name;
    // Xtream: the normalised server base. M3U: the address with its secrets masked;
    // the full address lives only in the list's secret.
    QString url;
    std::optional<QString> epgUrl;
    std::optional<QString> userAgent;
    std::optional<QString> referer;
    std::optional<QString> credentialKey;
    // End of the last successful import, in local time.
    std::optional<QDateTime> lastRefreshAt;
    // "ok" or "error"; absent before the first import.
    std::optional<QString> lastStatus;
    std::optional<QString> lastError;

    // The headers of every request made for this list: User-Agent, then Referer, each
    // only when set and not empty.
    [[nodiscard]] HeaderMap headers() const;

    friend bool operator==(const Source&, const Source&) = default;
};

struct CatchupInfo {
    qint64 days = 0;

    friend bool operator==(const CatchupInfo&, const CatchupInfo&) = default;
};

// One live channel, movie or series of a list. It stays the same item across imports
// as long as (sourceId, kind, extId) is equal; id is only the row id of today's row.
struct CatalogItem {
    qint64 id = 0;
    qint64 sourceId = 0;
    ItemKind kind = ItemKind::live;
    QString extId;
    QString name;
    std::optional<QString> categoryExtId;
    std::optional<QString> logo;
    std::optional<QString> epgChannelId;
    // Only M3U items carry their address; Xtream addresses are built when played.
    std::optional<QString> streamUrl;
    std::optional<QString> containerExt;
    std::optional<double> rating;
    std::optional<qint64> year;
    std::optional<CatchupInfo> catchup;
    HeaderMap headers;

    friend bool operator==(const CatalogItem&, const CatalogItem&) = default;
};

struct Category {
    QString extId;
    QString name;
    // Items of the same list and kind in this category, counted when read.
    qint64 count = 0;

    friend bool operator==(const Category&, const Category&) = default;
};

// One guide programme; start and stop are UTC instants.
struct EpgProgramme {
    QString channelId;
    QDateTime start;
    QDateTime stop;
    QString title;
    std::optional<QString> description;

    // Elapsed share in [0, 1], on whole seconds; a programme shorter than a second
    // never shows progress.
    [[nodiscard]] double progress(const QDateTime& now) const;

    friend bool operator==(const EpgProgramme&, const EpgProgramme&) = default;
};

} // namespace lumivo
