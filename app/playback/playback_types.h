#pragma once

#include "core/network_failure.h"
#include "domain/catalog.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <utility>

// The values that travel between the playback session, its engine, the failure
// classifier, the stream probe and the player screens. All are plain values: a change
// is made on a copy. Fields that sit side by side with the same type (width and
// height, the two codecs) are meant to be set by name: `MediaTechInfo{.width = 640}`.

namespace lumivo {

using std::chrono::milliseconds;

// The position of each value matters: the buffer-profile choice indexes by it.
enum class ContentKind {
    live = 0,
    // Asks for the low-latency profile; otherwise it behaves as live everywhere.
    liveLowLatency = 1,
    vod = 2,
};

[[nodiscard]] QString contentKindName(ContentKind kind);
[[nodiscard]] QString textForm(ContentKind kind); // "ContentKind.vod"
// Everything that is not on demand counts as live.
[[nodiscard]] inline bool isLive(ContentKind kind) {
    return kind != ContentKind::vod;
}

// What to play.
struct PlaybackSource {
    QString url;
    QString title; // carried along for the screens, never sent to the engine
    ContentKind kind = ContentKind::live;
    HeaderMap headers;                   // sent in this order; may be empty
    std::optional<milliseconds> startAt; // none: the beginning, or the live edge
    std::optional<QString> streamId;

    [[nodiscard]] PlaybackSource copyWith(std::optional<milliseconds> newStartAt) const;
    bool operator==(const PlaybackSource&) const = default;
};

// Always used by name, never by position.
enum class PlaybackErrorKind {
    network,
    dns,
    tls,
    timeout,
    unauthorized,
    forbidden,
    notFound,
    rateLimited,
    serverError,
    htmlInsteadOfMedia,
    playlistNotStream,
    unsupportedFormat,
    streamInterrupted,
    stalled,
    unknown,
};

[[nodiscard]] QString playbackErrorKindName(PlaybackErrorKind kind);
[[nodiscard]] QString textForm(PlaybackErrorKind kind);

// A classified playback failure; the message is shown to the user unchanged.
struct PlaybackError {
    PlaybackErrorKind kind = PlaybackErrorKind::unknown;
    QString message;
    FailureOwner owner = FailureOwner::unknown;
    std::optional<int> httpStatus;
    std::optional<QString> detail; // technical text for the diagnostics view

    [[nodiscard]] bool isRetryable() const;
    // "PlaybackError(notFound, HTTP 404)"; the status part only when there is one.
    [[nodiscard]] QString toString() const;
    // Keeps the failure's message, owner and status; no detail.
    [[nodiscard]] static PlaybackError fromNetworkFailure(const NetworkFailure& failure);

    bool operator==(const PlaybackError&) const = default;
};

enum class TrackKind { audio, subtitle };

[[nodiscard]] QString trackKindName(TrackKind kind);
[[nodiscard]] QString textForm(TrackKind kind);

// One selectable audio or subtitle track.
struct MediaTrackInfo {
    QString id; // the engine's track id
    TrackKind kind = TrackKind::audio;
    std::optional<QString> language;
    std::optional<QString> title;

    // The text of track menus; `index` is the track's position in its list, from 0.
    [[nodiscard]] QString label(int index) const;

    // The engine knows a track by its id within its kind; language and title are
    // descriptions of it.
    bool operator==(const MediaTrackInfo& o) const { return id == o.id && kind == o.kind; }
};

// Technical facts of the media that plays now; all absent until the engine learns them.
struct MediaTechInfo {
    std::optional<int> width;  // pixels
    std::optional<int> height; // pixels
    std::optional<QString> videoCodec;
    std::optional<QString> audioCodec;
    std::optional<double> fps;
    std::optional<int> channels;   // audio channels
    std::optional<int> sampleRate; // Hz

    bool operator==(const MediaTechInfo&) const = default;
};

// The engine's view of playback at one moment.
struct EngineSnapshot {
    bool playing = false;
    bool buffering = false;
    bool completed = false; // the engine reached the end of the media
    milliseconds position{0};
    milliseconds duration{0}; // zero while unknown
    milliseconds buffered{0}; // how far the engine has data
    double volume = 100.0;    // 0 to 100
    QList<MediaTrackInfo> audioTracks;
    QList<MediaTrackInfo> subtitleTracks;
    std::optional<QString> selectedAudioId;
    std::optional<QString> selectedSubtitleId; // "no" when subtitles are off
    MediaTechInfo tech;

    // The fields to replace, by name; every field left out keeps its value. The
    // optional fields can also be cleared: `.selectedAudioId = std::optional<QString>()`.
    struct Changes {
        std::optional<bool> playing;
        std::optional<bool> buffering;
        std::optional<bool> completed;
        std::optional<milliseconds> position;
        std::optional<milliseconds> duration;
        std::optional<milliseconds> buffered;
        std::optional<double> volume;
        std::optional<QList<MediaTrackInfo>> audioTracks;
        std::optional<QList<MediaTrackInfo>> subtitleTracks;
        std::optional<std::optional<QString>> selectedAudioId;
        std::optional<std::optional<QString>> selectedSubtitleId;
        std::optional<MediaTechInfo> tech;
    };
    [[nodiscard]] EngineSnapshot copyWith(const Changes& changes) const;

    bool operator==(const EngineSnapshot& o) const;
};

// One error reported by the engine.
struct EngineFailure {
    QString message;      // already redacted
    QStringList logLines; // the engine's latest warning and error lines, oldest first
    static constexpr int kMaxLogLines = 12;

    [[nodiscard]] QString toString() const; // "EngineFailure(<message>)"
    bool operator==(const EngineFailure&) const = default;
};

// Technical readings of the engine for the diagnostics overlay, in the order they were
// taken (the overlay shows them in that order).
class DiagnosticsMap {
public:
    DiagnosticsMap() = default;
    DiagnosticsMap(std::initializer_list<std::pair<QString, QString>> entries);

    // Replaces the value of a key that is already there, in its place.
    void insert(const QString& key, const QString& value);
    [[nodiscard]] std::optional<QString> value(const QString& key) const;
    [[nodiscard]] bool contains(const QString& key) const { return value(key).has_value(); }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }
    [[nodiscard]] qsizetype size() const { return m_entries.size(); }
    [[nodiscard]] const QList<std::pair<QString, QString>>& entries() const { return m_entries; }

    bool operator==(const DiagnosticsMap&) const = default;

private:
    QList<std::pair<QString, QString>> m_entries;
};

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::EngineSnapshot)
Q_DECLARE_METATYPE(lumivo::EngineFailure)
