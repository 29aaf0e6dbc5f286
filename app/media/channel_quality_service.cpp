/*
 * Schedules channel probes and merges their results with what the player reports into one record
 * per key. Requests enter two queues, pump() moves jobs into free slots, and each job runs as a
 * coroutine that stores its result and then frees its slot in finish(), whose timer pumps again.
 * Pausing closes the connections and raises a generation number, by which a cut probe knows to
 * requeue itself instead of storing. New and changed records pass through write(), which announces
 * them and restarts the save timer; load() fills the same table from the store.
 */
#include "media/channel_quality_service.h"

#include "core/app_logger.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include <algorithm>

namespace lumivo {

namespace {

const QString kLogChannel = QStringLiteral("Quality");

// Folds the engine's spellings into the names the records use, so "AVC1" becomes "h264", the name
// chipOk() compares with. For a spelling not listed, the codec already on record wins; without one
// the lowercased name is kept as it is.
QString videoCodecName(const std::optional<QString>& codec, const std::optional<VideoInfo>& known) {
    const QString c = codec.value_or(QString()).toLower();
    if (c == u"h264" || c == u"avc" || c == u"avc1")
        return QStringLiteral("h264");
    if (c == u"hevc" || c == u"h265")
        return QStringLiteral("hevc");
    if (c == u"mpeg2video" || c == u"mpeg2")
        return QStringLiteral("mpeg2");
    return known ? known->codec : c;
}

} // namespace

// The clock is kept by reference and must outlive the service. Both timers are single-shot and
// owned here, so their callbacks may capture this.
ChannelQualityService::ChannelQualityService(PreferencesStore store, const Clock& clock,
                                             TimerSource& timers, QualityServiceTimings timings)
    : m_store(std::move(store))
    , m_clock(clock)
    , m_timings(timings)
    , m_gapTimer(timers.create())
    , m_saveTimer(timers.create()) {
    m_gapTimer->setSingleShot(true);
    m_gapTimer->setCallback([this] { pump(); });
    m_saveTimer->setSingleShot(true);
    m_saveTimer->setCallback([this] { save(); });
}

ChannelQualityService::~ChannelQualityService() {
    // The probes find the service gone when they resume and only release their connections.
    const auto connections = m_connections;
    // The list is emptied before closing because a closed connection resumes its probe, and run()
    // takes a connection missing from the list as the sign to leave. The local copy keeps the
    // connections alive for the loop.
    m_connections.clear();
    for (const auto& connection : connections)
        connection->close();
}

ChannelQualityService& ChannelQualityService::instance() {
    // Held by a plain pointer, so no destructor runs at process exit.
    static ChannelQualityService* service = new ChannelQualityService;
    return *service;
}

// Cuts the extension together with any query behind it: "live/5.TS?x=1" and "live/5.m3u8" both
// hash as "live/5". An address without such an ending keeps its query. The keys are also those of
// the saved records, so a change here leaves the stored ones unreachable.
QString ChannelQualityService::keyFor(const QString& url) {
    static const QRegularExpression suffix(QStringLiteral("\\.(ts|m3u8)(\\?.*)?$"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString base = url;
    base.remove(suffix);
    const QByteArray digest =
        QCryptographicHash::hash(base.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QString::fromLatin1(digest.left(20));
}

std::optional<ChannelQuality> ChannelQualityService::of(const QString& url) const {
    return ofKey(keyFor(url));
}

std::optional<ChannelQuality> ChannelQualityService::ofKey(const QString& key) const {
    const auto it = m_records.constFind(key);
    if (it == m_records.constEnd())
        return std::nullopt;
    return *it;
}

QStringList ChannelQualityService::foregroundKeys() const {
    QStringList keys;
    for (const Job& job : m_foreground)
        keys.append(job.key);
    return keys;
}

QStringList ChannelQualityService::backgroundKeys() const {
    QStringList keys;
    for (const Job& job : m_background)
        keys.append(job.key);
    return keys;
}

bool ChannelQualityService::isFresh(const QString& key) const {
    const auto it = m_records.constFind(key);
    return it != m_records.constEnd() && it->fresh(m_clock.nowMs());
}

bool ChannelQualityService::isQueued(const QString& key) const {
    const auto same = [&key](const Job& job) { return job.key == key; };
    return std::any_of(m_foreground.begin(), m_foreground.end(), same) ||
           std::any_of(m_background.begin(), m_background.end(), same);
}

// Puts the channel at the head of the foreground queue. A fresh record or a running probe makes
// the request pointless, so it ends there.
void ChannelQualityService::request(const QString& url, const Headers& headers) {
    if (!m_enabled)
        return;
    const QString key = keyFor(url);
    if (isFresh(key) || m_inFlight.contains(key))
        return;
    const auto same = [&key](const Job& job) { return job.key == key; };
    // An older job for the same key leaves both queues first, so a repeated request moves up
    // instead of running twice, and the newest headers are used.
    m_foreground.removeIf(same);
    m_background.removeIf(same);
    m_foreground.prepend(Job{key, url, headers});
    // The head holds the newest request, so the overflow drops the one that has waited longest.
    while (m_foreground.size() > kMaxForeground)
        m_foreground.removeLast();
    pump();
}

// Appends in the caller's order and never moves a waiting job. isQueued() also sees the jobs added
// earlier in this loop, so duplicates within the list are skipped. Past the limit it is the last
// entries that are dropped.
void ChannelQualityService::requestBackground(const QList<Entry>& entries) {
    if (!m_enabled)
        return;
    for (const Entry& entry : entries) {
        const QString key = keyFor(entry.url);
        if (isFresh(key) || m_inFlight.contains(key) || isQueued(key))
            continue;
        m_background.append(Job{key, entry.url, entry.headers});
    }
    while (m_background.size() > kMaxBackground)
        m_background.removeLast();
    pump();
}

// Probes already running go on; only waiting jobs are forgotten.
void ChannelQualityService::clearBackground() {
    m_background.clear();
}

void ChannelQualityService::pause() {
    // Both counters must change before any connection closes: the resumed probes compare the
    // generation at once, and the depth keeps pump() from starting them again. The copy is needed
    // because finish() removes entries from the list during the loop.
    ++m_pauseDepth;
    ++m_generation;
    // Closing resumes the probes at once, and each leaves the list as it ends.
    const auto connections = m_connections;
    for (const auto& connection : connections)
        connection->close();
}

void ChannelQualityService::resume() {
    // A surplus resume is ignored, so the depth cannot go negative. With pauses still open, pump()
    // returns by itself.
    if (m_pauseDepth > 0)
        --m_pauseDepth;
    pump();
}

void ChannelQualityService::pump() {
    if (!m_enabled || m_pauseDepth > 0)
        return;
    if (!m_exclusive.isEmpty()) {
        if (m_active == 0)
            start(m_exclusive.takeFirst());
        return;
    }
    // Fills the free slots, and takes from the background only when the foreground is empty.
    while (m_active < kMaxRunning) {
        if (!m_foreground.isEmpty())
            start(m_foreground.takeFirst());
        else if (!m_background.isEmpty())
            start(m_background.takeFirst());
        else
            return;
    }
}

// The bookkeeping comes before run() because a QCoro task starts at once and runs up to its first
// suspension. finish() undoes each of these steps. The generation is passed as it stands now, for
// comparison when the probe ends.
void ChannelQualityService::start(Job job) {
    ++m_active;
    m_inFlight.insert(job.key);
    auto connection = std::make_shared<ProbeConnection>();
    m_connections.append(connection);
    run(std::move(job), m_generation, std::move(connection));
}

// Parameters are taken by value so that they live in the coroutine frame across the suspension;
// references could dangle by then.
QCoro::Task<> ChannelQualityService::run(Job job, int generation,
                                         std::shared_ptr<ProbeConnection> connection) {
    // Becomes null when the service is destroyed, so it must be tested after the wait before any
    // member is touched.
    QPointer<ChannelQualityService> self(this);
    const QUrl url(job.url, QUrl::StrictMode);
    // An address that fails strict parsing or lacks a scheme gets no record; its job only gives
    // back the slot.
    if (url.isValid() && !url.scheme().isEmpty()) {
        try {
            // Bound to locals first: temporaries inside co_await are unsafe with GCC 12.
            const Clock& clock = m_clock;
            ProbeLimits limits = m_timings.probe;
            ChannelQuality result =
                co_await probeChannel(url, job.headers, connection, limits, clock);
            // A service being destroyed has already let go of its connections.
            if (!self || !m_connections.contains(connection))
                co_return;
            // Started in generation 4 and paused into 5, a probe holds the outcome of a cut
            // connection. That says nothing about the channel, so it is discarded and the job
            // returns to the head of the queue.
            if (m_generation == generation)
                storeProbe(job.key, result);
            else
                m_foreground.prepend(job);
        } catch (const std::exception& e) {
            AppLogger::warn(QStringLiteral("Revisión de canal: ") +
                                QString::fromStdString(e.what()),
                            {}, kLogChannel);
        } catch (...) {
            AppLogger::warn(QStringLiteral("Revisión de canal: error desconocido"), {},
                            kLogChannel);
        }
        // Tested again because an exception skips the check above, and finish() uses members.
        if (!self || !m_connections.contains(connection))
            co_return;
    }
    finish(job.key, connection);
}

void ChannelQualityService::finish(const QString& key,
                                   const std::shared_ptr<ProbeConnection>& connection) {
    m_connections.removeAll(connection);
    connection->close();
    m_inFlight.remove(key);
    --m_active;
    // The queue is not pumped directly. A timer already running is left alone, so probes that end
    // within the same gap share one pump.
    if (!m_gapTimer->isActive())
        m_gapTimer->start(m_timings.gap);
}

// Builds the new record from the probe and keeps those older facts that are still recent.
// fromPlayback stays false, so a later probe may replace this record freely.
void ChannelQualityService::storeProbe(const QString& key, const ChannelQuality& r) {
    const qint64 now = m_clock.nowMs();
    const auto it = m_records.constFind(key);
    const std::optional<ChannelQuality> old =
        it == m_records.constEnd() ? std::nullopt : std::optional(*it);
    // A fresh verdict from real playback outranks a probe, unless the probe brings a measured
    // speed.
    if (old && old->fromPlayback && old->fresh(now) && !r.speedRatio)
        return;
    const bool keepSpeed = !r.speedRatio && old && old->speedFresh(now);
    const bool keepStats = old && old->hasRecentStats(now);
    ChannelQuality q;
    q.status = r.status;
    q.checkedAt = r.checkedAt;
    q.video = r.video;
    q.audio = r.audio;
    q.hw = r.hw;
    q.detail = r.detail;
    // The observed decoder result is kept only as long as the viewing facts beside it; after that
    // chipOk() falls back on the declaration.
    q.played = keepStats ? old->played : std::nullopt;
    if (keepSpeed) {
        q.speedRatio = old->speedRatio;
        q.kbps = old->kbps;
        q.speedAt = old->speedAt;
    } else if (r.speedRatio) {
        q.speedRatio = r.speedRatio;
        q.kbps = r.kbps;
        // Stamped with the time of storing, from which speedFresh() counts.
        q.speedAt = now;
    }
    if (keepStats) {
        q.stalls = old->stalls;
        q.stallSecs = old->stallSecs;
        q.watchSecs = old->watchSecs;
        q.statsAt = old->statsAt;
    }
    write(key, q);
}

// Merges what the player saw with the last record: size and decoder use come from the player,
// while gaps are filled from the older video.
void ChannelQualityService::recordPlayback(const PlaybackObservation& seen) {
    const QString key = keyFor(seen.url);
    const auto it = m_records.constFind(key);
    const std::optional<ChannelQuality> old =
        it == m_records.constEnd() ? std::nullopt : std::optional(*it);
    const std::optional<VideoInfo> v = old ? old->video : std::nullopt;
    VideoInfo video;
    video.codec = videoCodecName(seen.codec, v);
    video.width = seen.width;
    video.height = seen.height;
    video.fps = seen.fps ? seen.fps : (v ? v->fps : std::nullopt);
    // Profile and level have meaning only within one codec. Carried over to another, an old
    // profileIdc could mislead chipOk().
    if (v && v->codec == video.codec) {
        video.profile = v->profile;
        video.profileIdc = v->profileIdc;
        video.level = v->level;
        video.levelIdc = v->levelIdc;
    }
    if (v) {
        video.interlaced = v->interlaced;
        video.bitDepth = v->bitDepth;
        video.chroma = v->chroma;
    }
    ChannelQuality q;
    q.status = QualityStatus::ok;
    q.checkedAt = m_clock.nowMs();
    q.video = video;
    // Speed and viewing facts keep their own times, so copying them does not make them look newer.
    if (old) {
        q.audio = old->audio;
        q.hw = old->hw;
        q.speedRatio = old->speedRatio;
        q.kbps = old->kbps;
        q.speedAt = old->speedAt;
        q.stalls = old->stalls;
        q.stallSecs = old->stallSecs;
        q.watchSecs = old->watchSecs;
        q.statsAt = old->statsAt;
    }
    q.played = seen.played;
    // Shields the record from storeProbe() while it is fresh.
    q.fromPlayback = true;
    write(key, q);
}

// Replaces the record whole: video, speed and viewing facts are gone after a failure.
void ChannelQualityService::recordFailure(const QString& url, bool denied, const QString& detail) {
    ChannelQuality q;
    q.status = denied ? QualityStatus::denied : QualityStatus::offline;
    q.checkedAt = m_clock.nowMs();
    q.detail = detail;
    write(keyFor(url), q);
}

void ChannelQualityService::recordStats(const QString& url, std::chrono::milliseconds stallTime,
                                        int stalls, std::chrono::milliseconds watchTime) {
    // The same minimum as kMinWatchSecs, in which exactly 30 seconds counts. Shorter viewings
    // leave the earlier facts in place.
    if (watchTime < std::chrono::seconds(30))
        return;
    const QString key = keyFor(url);
    const auto it = m_records.constFind(key);
    // Viewing facts alone carry no verdict, so without a record there is nothing to attach them
    // to.
    if (it == m_records.constEnd())
        return;
    const ChannelQuality q =
        it->copyWith(stalls, m_clock.nowMs(), double(stallTime.count()) / 1000.0,
                     double(watchTime.count()) / 1000.0);
    write(key, q);
}

// A key joins m_order only when it is new, so the order list holds each key once. The signal
// follows the insertion, so listeners already read the new record.
void ChannelQualityService::write(const QString& key, const ChannelQuality& record) {
    if (!m_records.contains(key))
        m_order.append(key);
    m_records.insert(key, record);
    Q_EMIT changed();
    scheduleSave();
}

void ChannelQualityService::load() {
    if (m_loaded)
        return;
    // Set before reading, so a missing or unreadable store is not tried again.
    m_loaded = true;
    const std::optional<QString> text = m_store.string(kStoreKey);
    if (!text)
        return;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    const QJsonObject stored = doc.object();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        // A bad entry is skipped alone and the others still load.
        if (!it.value().isObject())
            continue;
        const std::optional<ChannelQuality> q = ChannelQuality::fromJson(it.value().toObject());
        if (!q)
            continue;
        if (!m_records.contains(it.key()))
            m_order.append(it.key());
        m_records.insert(it.key(), *q);
    }
    // Emitted directly instead of through write(), since records just read need no saving.
    Q_EMIT changed();
}

void ChannelQualityService::scheduleSave() {
    // Each change restarts the delay, so a burst of records is saved once, after it has settled.
    m_saveTimer->stop();
    m_saveTimer->start(m_timings.saveDelay);
}

void ChannelQualityService::save() {
    QList<QString> keys = m_order;
    // Newest first, so the cut at kMaxSaved leaves out the oldest checks. Those stay in memory.
    // The stable sort keeps insertion order between equal times.
    std::stable_sort(keys.begin(), keys.end(), [this](const QString& a, const QString& b) {
        return m_records.value(a).checkedAt > m_records.value(b).checkedAt;
    });
    QJsonObject out;
    for (qsizetype i = 0; i < keys.size() && i < kMaxSaved; ++i)
        out.insert(keys[i], m_records.value(keys[i]).toJson());
    try {
        m_store.setString(kStoreKey,
                          QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
    } catch (const std::exception& e) {
        AppLogger::warn(QStringLiteral("No se han podido guardar las revisiones de canales"), e,
                        kLogChannel);
    }
}

} // namespace lumivo
