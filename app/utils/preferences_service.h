#pragma once

#include "core/clock.h"
#include "utils/preferences_store.h"

#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <optional>

namespace lumivo {

// A resume position kept for an item played from the older screens.
struct ResumePosition {
    std::chrono::milliseconds duration{0};
    std::chrono::milliseconds position{0};

    friend bool operator==(const ResumePosition&, const ResumePosition&) = default;
};

// The user's own lists and small choices in the plain preferences store: favourite
// channels, watch later, continue watching, hidden channels, the home section order,
// the last movie format, the buffer size and resume positions. It holds no state of its
// own; every call reads, changes and writes its key before returning, so two changes of
// the same list can never overwrite each other. Records are kept as one JSON text per
// entry; entries that do not decode are skipped on reading and left in place.
class PreferencesService {
public:
    static inline const QString kFavoriteChannelsKey = QStringLiteral("fav_channels_data_v2");
    static inline const QString kWatchLaterKey = QStringLiteral("watch_later_items");
    static inline const QString kWatchLaterSeriesKey = QStringLiteral("watch_later_series");
    static inline const QString kContinueMoviesKey = QStringLiteral("continue_movies");
    static inline const QString kHiddenChannelsKey = QStringLiteral("hidden_channels");
    static inline const QString kSectionOrderKey = QStringLiteral("home_section_order");
    static inline const QString kLastMovieFormatKey = QStringLiteral("last_movie_format");
    static inline const QString kBufferSizeKey = QStringLiteral("player_buffer_size");
    static inline const QString kProgressKey = QStringLiteral("playback_progress_v1");

    static constexpr qint64 kDefaultBufferMb = 32;
    static constexpr int kMaxProgressEntries = 300;

    explicit PreferencesService(PreferencesStore store = {}, const Clock& clock = Clock::system());

    // Favourite channels in the user's order.
    [[nodiscard]] QList<QVariantMap> getFavoriteChannels() const;
    // Removes the favourite with the channel's "stream_id", or appends the channel.
    // A channel without a "stream_id" changes nothing.
    void toggleFavoriteChannel(const QVariantMap& channel);
    void saveReorderedList(const QList<QVariantMap>& channels);

    // Newest "added_at" first.
    [[nodiscard]] QList<QVariantMap> getWatchLater() const;
    // By "stream_id"; a movie without one changes nothing.
    void toggleWatchLater(const QVariantMap& movie);
    [[nodiscard]] QList<QVariantMap> getWatchLaterSeries() const;
    // By "series_id", else "seriesId"; a series with neither changes nothing.
    void toggleWatchLaterSeries(const QVariantMap& series);

    // Newest "updated_at" first.
    [[nodiscard]] QList<QVariantMap> getContinueWatchingMovies() const;

    [[nodiscard]] QStringList getHidden() const;
    void hideChannel(const QString& id);
    void restoreAllChannels();

    [[nodiscard]] QStringList getSectionOrder() const;

    [[nodiscard]] QString getLastMovieFormat() const;
    void setLastMovieFormat(const QString& extension);

    [[nodiscard]] qint64 getBufferSizeMB() const;
    // In bytes.
    [[nodiscard]] qint64 getBufferSize() const;
    void setBufferSize(qint64 mb);

    // Keeps a resume position, or drops it when it is under 30 s or within the last
    // 60 s of the item; at most the 300 newest positions are kept.
    void saveProgress(const QString& key, std::chrono::milliseconds position,
                      std::chrono::milliseconds duration);
    [[nodiscard]] std::optional<ResumePosition> getProgress(const QString& key) const;

private:
    [[nodiscard]] QList<QVariantMap> readRecords(const QString& key) const;
    [[nodiscard]] QStringList readList(const QString& key) const;
    [[nodiscard]] QVariantMap readProgress() const;

    PreferencesStore m_store;
    const Clock* m_clock;
};

} // namespace lumivo
