/*
 * Gives the playback value types their behaviour: text names for the enums, the retry verdict on
 * an error, copies with replaced fields, comparison, and an ordered key-value list. A network
 * failure enters through fromNetworkFailure, which narrows its kind to a playback kind;
 * isRetryable then judges by that kind alone. Snapshots are changed by copying and compared field
 * by field, so a difference in a track's title counts too. The functions here keep no shared state
 * and need no order of calls.
 */
#include "playback/playback_types.h"

namespace lumivo {

QString contentKindName(ContentKind kind) {
    switch (kind) {
    case ContentKind::live:
        return QStringLiteral("live");
    case ContentKind::liveLowLatency:
        return QStringLiteral("liveLowLatency");
    case ContentKind::vod:
        return QStringLiteral("vod");
    }
    // Reached only by a value outside the enumerators. The switches have no default, so a compiler
    // can warn when a new enumerator lacks its case.
    return {};
}

QString textForm(ContentKind kind) {
    return QStringLiteral("ContentKind.") + contentKindName(kind);
}

// The argument always replaces the start, so passing none clears an earlier startAt instead of
// keeping it. This differs from EngineSnapshot::copyWith, where an absent field means no change.
PlaybackSource PlaybackSource::copyWith(std::optional<milliseconds> newStartAt) const {
    PlaybackSource copy = *this;
    copy.startAt = newStartAt;
    return copy;
}

QString playbackErrorKindName(PlaybackErrorKind kind) {
    switch (kind) {
    case PlaybackErrorKind::network:
        return QStringLiteral("network");
    case PlaybackErrorKind::dns:
        return QStringLiteral("dns");
    case PlaybackErrorKind::tls:
        return QStringLiteral("tls");
    case PlaybackErrorKind::timeout:
        return QStringLiteral("timeout");
    case PlaybackErrorKind::unauthorized:
        return QStringLiteral("unauthorized");
    case PlaybackErrorKind::forbidden:
        return QStringLiteral("forbidden");
    case PlaybackErrorKind::notFound:
        return QStringLiteral("notFound");
    case PlaybackErrorKind::rateLimited:
        return QStringLiteral("rateLimited");
    case PlaybackErrorKind::serverError:
        return QStringLiteral("serverError");
    case PlaybackErrorKind::htmlInsteadOfMedia:
        return QStringLiteral("htmlInsteadOfMedia");
    case PlaybackErrorKind::playlistNotStream:
        return QStringLiteral("playlistNotStream");
    case PlaybackErrorKind::unsupportedFormat:
        return QStringLiteral("unsupportedFormat");
    case PlaybackErrorKind::streamInterrupted:
        return QStringLiteral("streamInterrupted");
    case PlaybackErrorKind::stalled:
        return QStringLiteral("stalled");
    case PlaybackErrorKind::unknown:
        return QStringLiteral("unknown");
    }
    return {};
}

QString textForm(PlaybackErrorKind kind) {
    return QStringLiteral("PlaybackErrorKind.") + playbackErrorKindName(kind);
}

// Only the kind decides; httpStatus and owner are not consulted. An unknown error counts as
// retryable, while kinds such as notFound or unsupportedFormat do not.
bool PlaybackError::isRetryable() const {
    switch (kind) {
    case PlaybackErrorKind::network:
    case PlaybackErrorKind::timeout:
    case PlaybackErrorKind::serverError:
    case PlaybackErrorKind::rateLimited:
    case PlaybackErrorKind::streamInterrupted:
    case PlaybackErrorKind::stalled:
    case PlaybackErrorKind::unknown:
        return true;
    case PlaybackErrorKind::dns:
    case PlaybackErrorKind::tls:
    case PlaybackErrorKind::unauthorized:
    case PlaybackErrorKind::forbidden:
    case PlaybackErrorKind::notFound:
    case PlaybackErrorKind::htmlInsteadOfMedia:
    case PlaybackErrorKind::playlistNotStream:
    case PlaybackErrorKind::unsupportedFormat:
        return false;
    }
    return false;
}

QString PlaybackError::toString() const {
    QString text = QStringLiteral("PlaybackError(") + playbackErrorKindName(kind);
    // Tests for presence, not for a non-zero value. The message is left out of this text.
    if (httpStatus)
        text += QStringLiteral(", HTTP ") + QString::number(*httpStatus);
    return text + u')';
}

namespace {

// Several failure kinds share one playback kind, and that choice also settles retrying:
// accountExpired becomes forbidden and is not retryable, while responseTooLarge becomes unknown
// and is.
PlaybackErrorKind playbackKindFor(FailureKind kind) {
    switch (kind) {
    case FailureKind::noConnection:
        return PlaybackErrorKind::network;
    case FailureKind::dns:
        return PlaybackErrorKind::dns;
    case FailureKind::tls:
        return PlaybackErrorKind::tls;
    case FailureKind::timeout:
        return PlaybackErrorKind::timeout;
    case FailureKind::invalidCredentials:
        return PlaybackErrorKind::unauthorized;
    case FailureKind::forbidden:
    case FailureKind::accountExpired:
        return PlaybackErrorKind::forbidden;
    case FailureKind::notFound:
        return PlaybackErrorKind::notFound;
    case FailureKind::rateLimited:
        return PlaybackErrorKind::rateLimited;
    case FailureKind::serverError:
        return PlaybackErrorKind::serverError;
    case FailureKind::htmlInsteadOfData:
        return PlaybackErrorKind::htmlInsteadOfMedia;
    case FailureKind::invalidResponse:
    case FailureKind::responseTooLarge:
    case FailureKind::unknown:
        return PlaybackErrorKind::unknown;
    }
    return PlaybackErrorKind::unknown;
}

} // namespace

// The message and owner are carried over because the kind alone can no longer tell, for example,
// an expired account from a plain refusal.
PlaybackError PlaybackError::fromNetworkFailure(const NetworkFailure& failure) {
    return PlaybackError{.kind = playbackKindFor(failure.kind()),
                         .message = failure.message(),
                         .owner = failure.owner(),
                         .httpStatus = failure.status(),
                         .detail = std::nullopt};
}

QString trackKindName(TrackKind kind) {
    switch (kind) {
    case TrackKind::audio:
        return QStringLiteral("audio");
    case TrackKind::subtitle:
        return QStringLiteral("subtitle");
    }
    return {};
}

QString textForm(TrackKind kind) {
    return QStringLiteral("TrackKind.") + trackKindName(kind);
}

// Language "es" with title "Stereo" gives "ES · Stereo"; an empty string counts as missing, so no
// stray separator appears. The index matters only when both are missing: index 0 then gives "Pista
// 1".
QString MediaTrackInfo::label(int index) const {
    QStringList parts;
    if (language && !language->isEmpty())
        parts << language->toUpper();
    if (title && !title->isEmpty())
        parts << *title;
    if (parts.isEmpty())
        return QStringLiteral("Pista ") + QString::number(index + 1);
    return parts.join(QStringLiteral(" · "));
}

// Each outer optional says whether to replace the field. An empty track list that is present
// therefore clears the list, whereas an absent one keeps it.
EngineSnapshot EngineSnapshot::copyWith(const Changes& c) const {
    EngineSnapshot s = *this;
    if (c.playing)
        s.playing = *c.playing;
    if (c.buffering)
        s.buffering = *c.buffering;
    if (c.completed)
        s.completed = *c.completed;
    if (c.position)
        s.position = *c.position;
    if (c.duration)
        s.duration = *c.duration;
    if (c.buffered)
        s.buffered = *c.buffered;
    if (c.volume)
        s.volume = *c.volume;
    if (c.audioTracks)
        s.audioTracks = *c.audioTracks;
    if (c.subtitleTracks)
        s.subtitleTracks = *c.subtitleTracks;
    // Two optionals are nested here: the outer one asks for a change, and the inner one is the new
    // value, which may be none. One dereference removes just the outer layer, so a selection can
    // be cleared.
    if (c.selectedAudioId)
        s.selectedAudioId = *c.selectedAudioId;
    if (c.selectedSubtitleId)
        s.selectedSubtitleId = *c.selectedSubtitleId;
    // Replaces the block as a whole: a tech field left unset in the change becomes unset in the
    // copy, even if it was known before.
    if (c.tech)
        s.tech = *c.tech;
    return s;
}

namespace {

// Track lists compare in full: a change of a title is a change of the list shown.
bool sameTracks(const QList<MediaTrackInfo>& a, const QList<MediaTrackInfo>& b) {
    // Passing both end iterators makes lists of different lengths unequal without reading past the
    // shorter one. Order matters as well.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const MediaTrackInfo& x, const MediaTrackInfo& y) {
                          // The track's own == covers only id and kind, so language and title are
                          // compared separately.
                          return x == y && x.language == y.language && x.title == y.title;
                      });
}

} // namespace

// Written by hand because a defaulted comparison would use the track's == and miss changed titles.
// A field added to the snapshot must be added here too, or its changes go unseen.
bool EngineSnapshot::operator==(const EngineSnapshot& o) const {
    return playing == o.playing && buffering == o.buffering && completed == o.completed &&
           position == o.position && duration == o.duration && buffered == o.buffered &&
           volume == o.volume && sameTracks(audioTracks, o.audioTracks) &&
           sameTracks(subtitleTracks, o.subtitleTracks) && selectedAudioId == o.selectedAudioId &&
           selectedSubtitleId == o.selectedSubtitleId && tech == o.tech;
}

QString EngineFailure::toString() const {
    return QStringLiteral("EngineFailure(") + message + u')';
}

// Goes through insert so that keys stay unique: a=1, b=2, a=3 ends as a=3, b=2.
DiagnosticsMap::DiagnosticsMap(std::initializer_list<std::pair<QString, QString>> entries) {
    for (const auto& [key, value] : entries)
        insert(key, value);
}

// A linear search keeps the order of first insertion, which a hash or sorted map would lose.
void DiagnosticsMap::insert(const QString& key, const QString& value) {
    for (auto& entry : m_entries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    m_entries.append({key, value});
}

// None means the key is absent; a key stored with an empty text still returns a value, and
// contains() relies on that difference.
std::optional<QString> DiagnosticsMap::value(const QString& key) const {
    for (const auto& [k, v] : m_entries)
        if (k == key)
            return v;
    return std::nullopt;
}

} // namespace lumivo
