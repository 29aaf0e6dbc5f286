#include "data/import/catalog_importers.h"

#include "core/number_text.h"
#include "data/import/item_names.h"
#include "data/m3u/m3u_playlist.h"
#include "data/m3u/m3u_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <chrono>
#include <unordered_set>
#include <vector>

namespace lumivo {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr quint64 kFnvOffset = 0xcbf29ce484222325ULL;
constexpr quint64 kFnvPrime = 0x100000001b3ULL;

// FNV-1a fed piece by piece, so ids are hashed without building their texts.
class Fnv {
public:
    Fnv& add(QByteArrayView bytes) {
        for (const char c : bytes) {
            m_hash ^= quint64(static_cast<unsigned char>(c));
            m_hash *= kFnvPrime;
        }
        return *this;
    }
    [[nodiscard]] quint64 value() const { return m_hash; }

private:
    quint64 m_hash = kFnvOffset;
};

QString formatId(quint64 hash) {
    const bool negative = qint64(hash) < 0;
    const quint64 magnitude = negative ? ~hash + 1 : hash;
    char digits[17];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, magnitude, 16);
    const qsizetype length = (end - digits) + (negative ? 1 : 0);
    // Zeros pad on the left, before the "-" of a negative value.
    char text[24];
    qsizetype at = 0;
    for (qsizetype pad = 16 - length; pad > 0; --pad)
        text[at++] = '0';
    if (negative)
        text[at++] = '-';
    for (const char* d = digits; d != end; ++d)
        text[at++] = *d;
    return QString::fromLatin1(text, at);
}

QByteArrayView kindBytes(ItemKind kind) {
    switch (kind) {
    case ItemKind::live:
        return "live";
    case ItemKind::vod:
        return "vod";
    case ItemKind::series:
        return "series";
    }
    return "live";
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Every address is searched for a few path parts; a jump from one candidate first
// character to the next keeps that to a memchr per part.
bool containsNoCase(QByteArrayView haystack, QByteArrayView lowerNeedle) {
    const qsizetype n = lowerNeedle.size();
    if (n == 0)
        return true;
    const char first = lowerNeedle[0];
    const bool firstIsLetter = first >= 'a' && first <= 'z';
    for (qsizetype i = 0; i + n <= haystack.size(); ++i) {
        if (!firstIsLetter) {
            i = haystack.indexOf(first, i);
            if (i < 0 || i + n > haystack.size())
                return false;
        } else if (asciiLower(haystack[i]) != first) {
            continue;
        }
        qsizetype k = 1;
        while (k < n && asciiLower(haystack[i + k]) == lowerNeedle[k])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

// A "." and a movie file extension, followed by "?" or the end of the address.
bool hasVideoFileExtension(QByteArrayView url) {
    static constexpr QByteArrayView kExtensions[] = {"mp4", "mkv", "avi", "mov",
                                                     "m4v", "wmv", "webm"};
    for (qsizetype dot = url.indexOf('.'); dot >= 0; dot = url.indexOf('.', dot + 1)) {
        const QByteArrayView after = url.sliced(dot + 1);
        for (const QByteArrayView ext : kExtensions) {
            if (after.size() >= ext.size() &&
                m3u_text::equalsNoCase(after.first(ext.size()), ext) &&
                (after.size() == ext.size() || after[ext.size()] == '?'))
                return true;
        }
    }
    return false;
}

std::optional<QString> optionalText(QByteArrayView utf8) {
    if (utf8.isEmpty())
        return std::nullopt;
    return m3u_text::toQString(utf8);
}

std::chrono::microseconds since(SteadyClock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - start);
}

struct M3uCategory {
    ItemKind kind;
    QString extId;
    QString name;
};

struct CategoryKey {
    ItemKind kind;
    quint64 hash;
    bool operator==(const CategoryKey&) const = default;
};

struct CategoryKeyHash {
    size_t operator()(const CategoryKey& k) const { return size_t(k.hash) ^ size_t(k.kind); }
};

// How often each id hash has come so far: one flat table for the whole list instead
// of a node per entry. It holds at most one hash per entry, so sized for twice the
// entries it is never more than half full.
class OccurrenceCounter {
public:
    explicit OccurrenceCounter(qsizetype entries) {
        size_t capacity = 16;
        while (capacity < size_t(std::max<qsizetype>(entries, 1)) * 2)
            capacity *= 2;
        m_slots.resize(capacity);
        m_shift = 64 - std::countr_zero(capacity);
    }

    // The occurrence number of this one: 1 the first time.
    qint64 next(quint64 hash) {
        const size_t mask = m_slots.size() - 1;
        // Fibonacci hashing spreads the high bits of the product over the table.
        for (size_t i = size_t((hash * 0x9E3779B97F4A7C15ULL) >> m_shift);; i = (i + 1) & mask) {
            Slot& slot = m_slots[i];
            if (slot.count == 0)
                slot.hash = hash;
            else if (slot.hash != hash)
                continue;
            return ++slot.count;
        }
    }

private:
    struct Slot {
        quint64 hash = 0;
        qint64 count = 0; // 0: free
    };

    std::vector<Slot> m_slots;
    int m_shift = 0;
};

// The attributes an M3U row is made of, read in one pass over the #EXTINF line.
struct M3uAttributes {
    enum { tvgId, tvgLogo, logo, tvgName, catchupDays, timeshift, catchup, catchupSource, count };
    std::array<QByteArrayView, count> values;

    explicit M3uAttributes(const M3uEntry& entry) {
        static constexpr QByteArrayView kKeys[count] = {"tvg-id",   "tvg-logo",      "logo",
                                                        "tvg-name", "catchup-days",  "timeshift",
                                                        "catchup",  "catchup-source"};
        entry.attrViews(kKeys, values);
    }
    QByteArrayView operator[](int i) const { return values[size_t(i)]; }
};

// What a list shows for a name that held nothing but control characters.
QString nameless() {
    return QStringLiteral("Sin nombre");
}

QString shownName(const QString& name) {
    QString shown = item_names::oneLine(name);
    return shown.isEmpty() ? nameless() : shown;
}

ImportRow m3uRow(const M3uEntry& entry, const M3uAttributes& a, ItemKind kind, QString extId,
                 QString categoryId, const AddressCredentials& credentials) {
    using A = M3uAttributes;
    ImportRow row;
    row.kind = kind;
    row.extId = std::move(extId);
    row.name = shownName(entry.name());
    row.categoryExtId = std::move(categoryId);
    row.logo = optionalText(a[A::tvgLogo].isEmpty() ? a[A::logo] : a[A::tvgLogo]);
    row.epgChannelId = optionalText(a[A::tvgId].isEmpty() ? a[A::tvgName] : a[A::tvgId]);
    row.streamUrl = credentials.hide(entry.url());

    const QByteArrayView days = a[A::catchupDays].isEmpty() ? a[A::timeshift] : a[A::catchupDays];
    row.catchupDays =
        days.isEmpty()
            ? std::nullopt
            : number_text::parseInteger(std::string_view(days.data(), size_t(days.size())));
    if (!a[A::catchup].isEmpty())
        row.catchupType = m3u_text::toQString(a[A::catchup]);
    else if (!a[A::catchupSource].isEmpty() || row.catchupDays.value_or(0) > 0)
        row.catchupType = QStringLiteral("default");
    row.catchupSource = optionalText(a[A::catchupSource]);
    if (row.catchupSource)
        row.catchupSource = credentials.hide(*row.catchupSource);

    if (!entry.headers().isEmpty())
        row.headers = entry.headers();
    return row;
}

} // namespace

QString stableId(QByteArrayView utf8) {
    return formatId(Fnv().add(utf8).value());
}

QString stableId(const QString& text) {
    return stableId(QByteArrayView(text.toUtf8()));
}

ItemKind classifyM3uEntry(const M3uEntry& entry) {
    const QByteArrayView url = entry.urlView();
    if (containsNoCase(url, "/movie/") || containsNoCase(url, "/series/"))
        return ItemKind::vod;
    if (!hasVideoFileExtension(url))
        return ItemKind::live;
    if (entry.duration() && *entry.duration() != -1)
        return ItemKind::vod;
    return containsNoCase(url, "/live/") ? ItemKind::live : ItemKind::vod;
}

ImportReport importM3u(CatalogDb& db, qint64 sourceId, const M3uPlaylist& playlist,
                       CatalogWriter::CancelTest isCancelled,
                       const AddressCredentials& credentials) {
    const SteadyClock::time_point start = SteadyClock::now();
    CatalogWriter writer(db, sourceId, std::move(isCancelled));
    writer.begin();
    try {
        static constexpr QByteArrayView kNoGroup = "__sin_categoria__";
        std::vector<M3uCategory> categories;
        std::unordered_set<CategoryKey, CategoryKeyHash> seenCategories;
        // Keyed by the hash itself: the id text is a function of it.
        OccurrenceCounter occurrences(playlist.entries().size());
        qint64 duplicates = 0;

        auto next = playlist.entries().begin();
        const auto end = playlist.entries().end();
        writer.items([&]() -> std::optional<ImportRow> {
            if (next == end)
                return std::nullopt;
            const M3uEntry& entry = *next++;
            const ItemKind kind = classifyM3uEntry(entry);
            const QByteArrayView group = entry.groupView();
            const QByteArrayView groupKey = group.isEmpty() ? kNoGroup : group;

            const quint64 categoryHash = Fnv().add(kindBytes(kind)).add("|").add(groupKey).value();
            QString categoryId = formatId(categoryHash);
            if (seenCategories.insert({kind, categoryHash}).second) {
                categories.push_back({kind, categoryId,
                                      group.isEmpty() ? QStringLiteral("Sin categoría")
                                                      : shownName(m3u_text::toQString(group))});
            }

            const M3uAttributes attributes(entry);
            const quint64 baseHash = Fnv()
                                         .add(kindBytes(kind))
                                         .add("|")
                                         .add(attributes[M3uAttributes::tvgId])
                                         .add("|")
                                         .add(entry.nameView())
                                         .add("|")
                                         .add(groupKey)
                                         .value();
            const qint64 occurrence = occurrences.next(baseHash);
            QString extId = formatId(baseHash);
            if (occurrence > 1) {
                extId += u'#' + QString::number(occurrence);
                ++duplicates;
            }
            return m3uRow(entry, attributes, kind, std::move(extId), std::move(categoryId),
                          credentials);
        });

        qint64 sort = 0;
        for (const M3uCategory& c : categories)
            writer.category(c.kind, c.extId, c.name, sort++);
        return writer.commit(since(start), playlist.warnings(), duplicates);
    } catch (...) {
        writer.rollback();
        throw;
    }
}

} // namespace lumivo
