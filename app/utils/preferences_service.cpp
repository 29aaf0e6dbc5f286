/*
 * Keeps the user's lists, choices and resume positions in the preferences store. Lists are read
 * whole, changed in memory and written back whole; the toggles take an id from the record, search
 * the stored texts for it, and then remove that entry or append the record. Resume positions share
 * one JSON object under a single key, which is pruned by age when it grows past its limit. Sorting
 * happens on decoded copies when a list is read, so the stored order stays as it was written.
 */
#include "utils/preferences_service.h"

#include "utils/credentials_utils.h"
#include "utils/json_values.h"

#include <algorithm>

namespace lumivo {

namespace jv = json_values;

namespace {

// The id an entry carries under `key`, or none (also for entries that do not decode).
std::optional<QString> idOf(const QString& entry, const QString& key) {
    const auto object = jv::decodeObject(entry);
    if (!object)
        return std::nullopt;
    const auto it = object->constFind(key);
    if (it == object->constEnd() || jv::isNull(*it))
        return std::nullopt;
    // The toggles pass the id they look for through the same conversion, so both sides are
    // compared as texts.
    return CredentialsUtils::stringForm(*it);
}

qsizetype indexOfId(const QStringList& entries, const QString& key, const QString& id) {
    // Gives the first match only, so a toggle removes one entry even if an id is stored twice. An
    // entry without an id yields none, which equals no text.
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (idOf(entries[i], key) == id)
            return i;
    return -1;
}

void sortNewestFirst(QList<QVariantMap>& records, const QString& timeKey) {
    // Stable, so records with equal times keep their stored order. A missing or unreadable time
    // counts as 0: times 100, none and 300 come out as 300, 100, none.
    std::stable_sort(records.begin(), records.end(),
                     [&](const QVariantMap& a, const QVariantMap& b) {
                         return jv::numberOf(a.value(timeKey)) > jv::numberOf(b.value(timeKey));
                     });
}

const QString kAddedAt = QStringLiteral("added_at");

} // namespace

// Only the clock's address is kept, so the clock must outlive the service.
PreferencesService::PreferencesService(PreferencesStore store, const Clock& clock)
    : m_store(std::move(store))
    , m_clock(&clock) {}

QStringList PreferencesService::readList(const QString& key) const {
    return m_store.stringList(key).value_or(QStringList{});
}

QList<QVariantMap> PreferencesService::readRecords(const QString& key) const {
    QList<QVariantMap> records;
    for (const QString& entry : readList(key))
        if (auto object = jv::decodeObject(entry))
            records.append(std::move(*object));
    return records;
}

QList<QVariantMap> PreferencesService::getFavoriteChannels() const {
    return readRecords(kFavoriteChannelsKey);
}

void PreferencesService::toggleFavoriteChannel(const QVariantMap& channel) {
    const QString id = CredentialsUtils::stringForm(channel.value(QStringLiteral("stream_id")));
    // Without an id the entry could never be found again to remove it.
    if (id.isEmpty())
        return;
    QStringList entries = readList(kFavoriteChannelsKey);
    // The index refers to the raw texts. Positions in getFavoriteChannels() may differ, because
    // entries that do not decode are skipped there.
    const qsizetype found = indexOfId(entries, QStringLiteral("stream_id"), id);
    if (found >= 0)
        entries.removeAt(found);
    else
        entries.append(jv::encodeObject(channel));
    m_store.setStringList(kFavoriteChannelsKey, entries);
}

void PreferencesService::saveReorderedList(const QList<QVariantMap>& channels) {
    // The given list replaces the stored one completely, so it must hold every favourite that is
    // to be kept and not just those that moved.
    QStringList entries;
    entries.reserve(channels.size());
    for (const QVariantMap& channel : channels)
        entries.append(jv::encodeObject(channel));
    m_store.setStringList(kFavoriteChannelsKey, entries);
}

QList<QVariantMap> PreferencesService::getWatchLater() const {
    QList<QVariantMap> records = readRecords(kWatchLaterKey);
    sortNewestFirst(records, kAddedAt);
    return records;
}

void PreferencesService::toggleWatchLater(const QVariantMap& movie) {
    const QString id = CredentialsUtils::stringForm(movie.value(QStringLiteral("stream_id")));
    if (id.isEmpty())
        return;
    QStringList entries = readList(kWatchLaterKey);
    const qsizetype found = indexOfId(entries, QStringLiteral("stream_id"), id);
    if (found >= 0) {
        entries.removeAt(found);
    } else {
        // The time is set on a copy, as the caller's map is const; an "added_at" already in the
        // record is overwritten.
        QVariantMap copy = movie;
        copy.insert(kAddedAt, m_clock->nowMs());
        entries.append(jv::encodeObject(copy));
    }
    m_store.setStringList(kWatchLaterKey, entries);
}

QList<QVariantMap> PreferencesService::getWatchLaterSeries() const {
    QList<QVariantMap> records = readRecords(kWatchLaterSeriesKey);
    sortNewestFirst(records, kAddedAt);
    return records;
}

void PreferencesService::toggleWatchLaterSeries(const QVariantMap& series) {
    QString id = CredentialsUtils::stringForm(series.value(QStringLiteral("series_id")));
    if (id.isEmpty())
        id = CredentialsUtils::stringForm(series.value(QStringLiteral("seriesId")));
    if (id.isEmpty())
        return;
    QStringList entries = readList(kWatchLaterSeriesKey);
    const qsizetype found = indexOfId(entries, QStringLiteral("series_id"), id);
    if (found >= 0) {
        entries.removeAt(found);
    } else {
        QVariantMap copy = series;
        // Stored under "series_id" even when the id came from "seriesId", because the search above
        // looks only at that key. Without this, toggling a series that carries only "seriesId" 77
        // a second time would add it again instead of removing it.
        copy.insert(QStringLiteral("series_id"), id);
        copy.insert(kAddedAt, m_clock->nowMs());
        entries.append(jv::encodeObject(copy));
    }
    m_store.setStringList(kWatchLaterSeriesKey, entries);
}

QList<QVariantMap> PreferencesService::getContinueWatchingMovies() const {
    QList<QVariantMap> records = readRecords(kContinueMoviesKey);
    sortNewestFirst(records, QStringLiteral("updated_at"));
    return records;
}

QStringList PreferencesService::getHidden() const {
    return readList(kHiddenChannelsKey);
}

void PreferencesService::hideChannel(const QString& id) {
    QStringList hidden = readList(kHiddenChannelsKey);
    // Keeps each id in the list once and saves a needless write.
    if (hidden.contains(id))
        return;
    hidden.append(id);
    m_store.setStringList(kHiddenChannelsKey, hidden);
}

void PreferencesService::restoreAllChannels() {
    // With the key gone, getHidden() gives an empty list.
    m_store.remove(kHiddenChannelsKey);
}

QStringList PreferencesService::getSectionOrder() const {
    // The default order applies only when nothing is stored; a stored list is returned as it is,
    // without adding missing sections.
    return m_store.stringList(kSectionOrderKey)
        .value_or(
            QStringList{QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")});
}

QString PreferencesService::getLastMovieFormat() const {
    return m_store.string(kLastMovieFormatKey).value_or(QStringLiteral("m3u8"));
}

void PreferencesService::setLastMovieFormat(const QString& extension) {
    m_store.setString(kLastMovieFormatKey, extension);
}

qint64 PreferencesService::getBufferSizeMB() const {
    return m_store.integer(kBufferSizeKey).value_or(kDefaultBufferMb);
}

qint64 PreferencesService::getBufferSize() const {
    // 1048576 is 1024 * 1024, so the default of 32 MB gives 33554432 bytes.
    return getBufferSizeMB() * 1048576;
}

void PreferencesService::setBufferSize(qint64 mb) {
    m_store.setInteger(kBufferSizeKey, mb);
}

QVariantMap PreferencesService::readProgress() const {
    const auto text = m_store.string(kProgressKey);
    if (!text)
        return {};
    // A text that does not decode reads as no positions at all, and the next saveProgress then
    // starts from an empty map.
    return jv::decodeObject(*text).value_or(QVariantMap{});
}

void PreferencesService::saveProgress(const QString& key, std::chrono::milliseconds position,
                                      std::chrono::milliseconds duration) {
    using namespace std::chrono_literals;
    QVariantMap progress = readProgress();
    // A duration of 0 or less skips the near-end test, so only the 30 s rule applies. For an item
    // of 7200 s, position 7139 s is kept and 7140 s is dropped. An item of 90 s or less, with a
    // positive duration, never keeps a position, as the two limits meet.
    const bool nearEnd = duration > 0ms && position >= duration - 60s;
    if (position < 30s || nearEnd) {
        progress.remove(key);
    } else {
        // All three are in milliseconds: position, duration and the time of saving, which decides
        // what is pruned below. An existing entry for the key is replaced.
        progress.insert(key, QVariantMap{{QStringLiteral("p"), qint64(position.count())},
                                         {QStringLiteral("d"), qint64(duration.count())},
                                         {QStringLiteral("u"), m_clock->nowMs()}});
        // Checked after the insert, so a new key on top of 300 makes 301 and one entry is removed;
        // updating a known key does not raise the count.
        if (progress.size() > kMaxProgressEntries) {
            QList<std::pair<qint64, QString>> byAge;
            byAge.reserve(progress.size());
            for (auto it = progress.cbegin(); it != progress.cend(); ++it) {
                // An entry that is not a map, or has no readable time, counts as saved at 0 and so
                // is among the first to go.
                const qint64 savedAt = it->typeId() == QMetaType::QVariantMap
                                           ? jv::numberOf(it->toMap().value(QStringLiteral("u")))
                                           : 0;
                byAge.append({savedAt, it.key()});
            }
            // Oldest first. Equal times stay in key order, since the map is walked in that order.
            std::stable_sort(byAge.begin(), byAge.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            const qsizetype excess = progress.size() - kMaxProgressEntries;
            for (qsizetype i = 0; i < excess; ++i)
                progress.remove(byAge[i].second);
        }
    }
    // Written after either branch, so that dropping a position is stored as well.
    m_store.setString(kProgressKey, jv::encodeObject(progress));
}

std::optional<ResumePosition> PreferencesService::getProgress(const QString& key) const {
    const QVariant entry = readProgress().value(key);
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap record = entry.toMap();
    const qint64 p = jv::numberOf(record.value(QStringLiteral("p")));
    // Also covers a missing or unreadable position, which numberOf gives as 0.
    if (p <= 0)
        return std::nullopt;
    // The values follow the struct's field order, duration before position. Both have the same
    // type, so swapping them would still compile.
    return ResumePosition{
        std::chrono::milliseconds(jv::numberOf(record.value(QStringLiteral("d")))),
        std::chrono::milliseconds(p)};
}

} // namespace lumivo
