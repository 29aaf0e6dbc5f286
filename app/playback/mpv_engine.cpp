/*
 * Plays one source at a time through libmpv and turns the player's events into snapshots and
 * failures for the playback layer. An open queues its settings and then loadfile as asynchronous
 * requests, and coroutines wait on request ids kept in m_waiters. libmpv's wakeup callback queues
 * drainEvents on the engine's thread, which updates the state through handleEvent first and
 * resumes the waiting coroutines last. Two values tie late answers to the right open:
 * m_openCounter for coroutines and timers, m_currentEntry for file events. Live HLS may pass
 * through a local accelerator or proxy, which is closed before the next open starts. The player is
 * created by the first open and reused by later ones, and it ends when the last shared reference
 * to it goes.
 */
#include "playback/mpv_engine.h"

#include "core/app_logger.h"
#include "core/http_headers.h"
#include "core/redactor.h"
#include "playback/engine_errors.h"
#include "playback/hardware_decoder_choice.h"
#include "playback/hls_accelerator.h"
#include "playback/hls_stream_proxy.h"
#include "playback/mpv_video_gate.h"
#include "playback/mpv_video_item.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQuickItem>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <mpv/client.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <vector>

namespace lumivo {

// Finishing line of one diagnostics read, emitted on the engine's thread.
class DiagnosticsReadDone : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
Q_SIGNALS:
    // Q_OBJECT inside a .cpp needs the generated mpv_engine.moc included at the end; without that
    // include the signal has no body to link.
    void finished();
};

namespace {

const QString kChannel = QStringLiteral("Playback");
// FFmpeg's HTTP options: reconnect after a dropped connection and after a network error while
// connecting, with the delay limit given in seconds. libmpv takes them as one comma-separated
// text.
const QString kStreamLavfOptions =
    QStringLiteral("reconnect=1,reconnect_on_network_error=1,reconnect_delay_max=4");
// 32 MiB (2^25 bytes). openProperties uses it as the lower bound of the forward buffer for live
// HLS when the profile sets no cacheSeconds.
constexpr std::int64_t kHlsCushionBytes = 33554432;
// Request ids carry the RequestKind in the top byte and a running number below it: kind k and
// number 5 give k * 2^56 + 5.
constexpr int kKindShift = 56;

// Observed properties; the id of each observation is its value.
enum class Observed : std::uint64_t {
    // libmpv hands this number back as reply_userdata, and handlePropertyChange switches on it, so
    // each value must stay unique. The numbers cannot be mistaken for request ids, because
    // handleEvent separates change events from replies by event type first.
    pause = 1,
    pausedForCache,
    timePos,
    duration,
    cacheTime,
    volume,
    trackList,
    aid,
    sid,
    width,
    height,
    hwdecCurrent,
    currentAo,
};

// The format decides what the event's data points to: int for a flag, double, int64_t, char* for a
// string, mpv_node for a node. Changing a format here means changing the cast in
// handlePropertyChange as well.
struct ObservedProperty {
    Observed id;
    const char* name;
    mpv_format format;
};

// Every libmpv property the engine watches, in one place.
constexpr ObservedProperty kObserved[] = {
    {Observed::pause, "pause", MPV_FORMAT_FLAG},
    {Observed::pausedForCache, "paused-for-cache", MPV_FORMAT_FLAG},
    {Observed::timePos, "time-pos", MPV_FORMAT_DOUBLE},
    {Observed::duration, "duration", MPV_FORMAT_DOUBLE},
    {Observed::cacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE},
    {Observed::volume, "volume", MPV_FORMAT_DOUBLE},
    {Observed::trackList, "track-list", MPV_FORMAT_NODE},
    {Observed::aid, "aid", MPV_FORMAT_STRING},
    {Observed::sid, "sid", MPV_FORMAT_STRING},
    {Observed::width, "width", MPV_FORMAT_INT64},
    {Observed::height, "height", MPV_FORMAT_INT64},
    {Observed::hwdecCurrent, "hwdec-current", MPV_FORMAT_STRING},
    {Observed::currentAo, "current-ao", MPV_FORMAT_STRING},
};

// Options that keep the embedded player from reading files, running scripts or
// listening to keys and the terminal of the process.
constexpr std::pair<const char*, const char*> kHardening[] = {
    {"config", "no"},
    {"load-scripts", "no"},
    {"ytdl", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    {"input-terminal", "no"},
    {"input-builtin-bindings", "no"},
    {"terminal", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"osd-level", "0"},
    {"idle", "yes"},
    {"keep-open", "no"},
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"cover-art-auto", "no"},
    {"save-position-on-quit", "no"},
    {"resume-playback", "no"},
};

// Rounds to the nearest millisecond, so 2.7186 s becomes 2719 ms. NaN, infinity and negative times
// become 0, since llround has no defined result for the first two and a snapshot has no use for a
// time before zero.
std::chrono::milliseconds secondsToMs(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0)
        return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Makes a deep copy by recursion. The copy is needed because libmpv owns an event's data and
// reuses it at the next mpv_wait_event, while the track list is kept in m_tracks long after.
// Formats not listed, such as an absent value, give an invalid QVariant.
QVariant nodeToVariant(const mpv_node& node) {
    switch (node.format) {
    case MPV_FORMAT_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return node.u.flag != 0;
    case MPV_FORMAT_INT64:
        return QVariant::fromValue<qint64>(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node.u.list->num; ++i)
            list.append(nodeToVariant(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]),
                       nodeToVariant(node.u.list->values[i]));
        return map;
    }
    default:
        return {};
    }
}

// Builds libmpv nodes of texts; the storage lives as long as this object.
class NodeBuilder {
public:
    // Use one builder for one node: the texts are appended to m_strings and never cleared, while
    // the values are indexed from 0, so a second call would point at the first call's texts.
    mpv_node* stringArray(const QStringList& values) {
        // Every text is stored before the first pointer is taken, so the vector no longer grows
        // once the nodes refer to its elements.
        for (const QString& v : values)
            m_strings.push_back(v.toUtf8());
        m_values.resize(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            m_values[i].format = MPV_FORMAT_STRING;
            m_values[i].u.string = m_strings[i].data();
        }
        m_list.num = int(values.size());
        m_list.values = m_values.data();
        m_list.keys = nullptr;
        m_node.format = MPV_FORMAT_NODE_ARRAY;
        m_node.u.list = &m_list;
        return &m_node;
    }
    // Keys and values sit in parallel arrays, as libmpv's map layout demands: keys[i] names
    // values[i]. The single-use rule of stringArray holds here too.
    mpv_node* stringMap(const QList<std::pair<QString, QString>>& entries) {
        for (const auto& [k, v] : entries) {
            m_keyStrings.push_back(k.toUtf8());
            m_strings.push_back(v.toUtf8());
        }
        m_values.resize(entries.size());
        m_keys.resize(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            m_values[i].format = MPV_FORMAT_STRING;
            m_values[i].u.string = m_strings[i].data();
            m_keys[i] = m_keyStrings[i].data();
        }
        m_list.num = int(entries.size());
        m_list.values = m_values.data();
        m_list.keys = m_keys.data();
        m_node.format = MPV_FORMAT_NODE_MAP;
        m_node.u.list = &m_list;
        return &m_node;
    }

    // A setting's value as libmpv takes it; null for a plain text.
    mpv_node* valueOf(const QVariant& value) {
        // Only these two types become nodes. Numbers and flags already arrive as text in a
        // Setting, and the null result tells the caller to send that text as a string.
        if (value.userType() == QMetaType::QStringList)
            return stringArray(value.toStringList());
        if (value.userType() == QMetaType::QVariantMap) {
            QList<std::pair<QString, QString>> entries;
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it)
                entries.append({it.key(), it.value().toString()});
            return stringMap(entries);
        }
        return nullptr;
    }

private:
    std::vector<QByteArray> m_strings;
    std::vector<QByteArray> m_keyStrings;
    std::vector<mpv_node> m_values;
    std::vector<char*> m_keys;
    // m_node points to m_list, and m_list points into the vectors above. A copied builder would
    // still refer to the original's storage, so pass on the node pointer and keep the builder
    // itself in place until the libmpv call has returned.
    mpv_node_list m_list{};
    mpv_node m_node{};
};

// libmpv replaces the whole demuxer-lavf-o map when it is set, so the whitelist is put in on both
// paths. Sending live_start_index alone would drop it.
QVariantMap lavfOptions(const MpvEngineOptions& options, std::optional<int> liveStartIndex) {
    QVariantMap entries{
        {QStringLiteral("protocol_whitelist"), options.protocolWhitelist.join(u',')}};
    if (liveStartIndex)
        entries.insert(QStringLiteral("live_start_index"), QString::number(*liveStartIndex));
    return entries;
}

// The headers of a source's requests: its own, or the default agent alone.
HeaderMap requestHeaders(const PlaybackSource& source) {
    if (!source.headers.isEmpty())
        return source.headers;
    return {{QStringLiteral("User-Agent"), MpvEngine::kDefaultUserAgent}};
}

// Separates an absent field from an empty one: a missing or null entry gives nullopt, while an
// empty text is returned as it is.
std::optional<QString> textField(const QVariantMap& track, const QString& key) {
    const QVariant v = track.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    return v.toString();
}

// Accepts whatever QVariant can turn into a whole number, so the integer 48000 and the text
// "48000" give the same result. A text that is no number gives nullopt instead of 0.
std::optional<qint64> intField(const QVariantMap& track, const QString& key) {
    const QVariant v = track.value(key);
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

QString trackId(const QVariantMap& track) {
    return track.value(QStringLiteral("id")).toString();
}

bool isPseudoTrack(const QString& id) {
    return id == u"auto" || id == u"no";
}

// The first real track of `type` that matches `selected` ("auto": any).
std::optional<QVariantMap> activeTrack(const QVariantList& tracks, const QString& type,
                                       const QString& selected) {
    // With tracks 1 and 2 of a type, "no" gives nothing, "auto" gives track 1 and "2" gives track
    // 2. An id that is not in the list also gives nothing. The type is compared as well as the id,
    // since libmpv numbers video, audio and subtitle tracks separately and audio 1 and subtitle 1
    // can both exist.
    if (selected == u"no")
        return std::nullopt;
    for (const QVariant& t : tracks) {
        const QVariantMap track = t.toMap();
        if (track.value(QStringLiteral("type")).toString() != type)
            continue;
        const QString id = trackId(track);
        if (isPseudoTrack(id))
            continue;
        if (selected == u"auto" || id == selected)
            return track;
    }
    return std::nullopt;
}

} // namespace

// Takes ownership of the handle; the destructor ends the player. Shared holders, such as a running
// diagnostics read, therefore postpone that end.
MpvHandle::MpvHandle(mpv_handle* handle)
    : m_handle(handle) {}

MpvHandle::~MpvHandle() {
    // The gate's client and thread go first: the player's end waits for every client.
    m_gate.reset();
    if (m_handle)
        mpv_terminate_destroy(m_handle);
}

void MpvHandle::setVideoGate(std::unique_ptr<MpvVideoGate> gate) {
    m_gate = std::move(gate);
}

// Suspends until libmpv answers the request with this id; resumes with its error code.
class MpvEngine::ReplyAwaiter {
public:
    // An id of 0 means that no request is under way. The caller then gets immediateError without
    // suspending, so a refused call and a failed reply are read in the same way. loadOf is the
    // open counter for a loadfile command and 0 for everything else.
    ReplyAwaiter(MpvEngine* engine, std::uint64_t id, int immediateError, int loadOf = 0)
        : m_engine(engine)
        , m_id(id)
        , m_error(immediateError)
        , m_loadOf(loadOf) {}
    bool await_ready() const noexcept { return m_id == 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        // The waiter keeps a pointer to m_error inside this awaiter, which lives in the suspended
        // coroutine's frame. The code must therefore be written before the handle is resumed, as
        // drainEvents and resumeAllWaiters both do.
        m_engine->m_waiters.insert(m_id, Waiter{handle, &m_error, nullptr, m_loadOf});
    }
    int await_resume() const noexcept { return m_error; }

private:
    MpvEngine* m_engine;
    std::uint64_t m_id;
    int m_error;
    int m_loadOf;
};

MpvEngine::MpvEngine(MpvEngineOptions options, QObject* parent)
    : PlaybackEngine(parent)
    , m_options(std::move(options)) {}

MpvEngine::~MpvEngine() {
    // Set before the player goes, so that a coroutine resumed below finds the engine disposed and
    // its further requests are refused instead of sent. A destructor cannot wait, so this is the
    // end of dispose() without the awaited closing of the loopback servers.
    m_disposed = true;
    destroyPlayer();
    resumeAllWaiters();
}

// Pairs each libmpv property with the key it is published under. diagnostics() walks the table
// twice, once to collect the names to read and once to map the answers, so a new entry needs no
// other change.
const QList<std::pair<QByteArray, QString>>& MpvEngine::diagnosticsProperties() {
    static const QList<std::pair<QByteArray, QString>> table{
        {"hwdec-current", QStringLiteral("decoder")},
        {"current-vo", QStringLiteral("output")},
        {"decoder-frame-drop-count", QStringLiteral("decoderDrops")},
        {"frame-drop-count", QStringLiteral("outputDrops")},
        {"cache-speed", QStringLiteral("downloadBytesPerSec")},
        {"demuxer-cache-duration", QStringLiteral("cacheSeconds")},
        {"video-params/pixelformat", QStringLiteral("pixelFormat")},
        {"cache-secs", QStringLiteral("cacheSecs")},
        {"cache-pause-wait", QStringLiteral("pauseWait")},
        {"cache-pause-initial", QStringLiteral("pauseInitial")},
        {"demuxer-readahead-secs", QStringLiteral("readAhead")},
        {"demuxer-lavf-o", QStringLiteral("lavfOptions")},
    };
    return table;
}

// Gives "Name: value" lines for http-header-fields. A header that fails the check is left out and
// the others still go. The warning does not name it, so neither its name nor its value reaches the
// log.
QStringList MpvEngine::headerLines(const HeaderMap& headers) {
    QStringList lines;
    for (const auto& [name, value] : headers) {
        if (!isSafeHeader(name, value)) {
            AppLogger::warn(
                QStringLiteral("Cabecera de la lista descartada (caracteres no válidos)"), {},
                kChannel);
            continue;
        }
        lines.append(name + QStringLiteral(": ") + value);
    }
    return lines;
}

QString MpvEngine::decimalText(double value) {
    // Six decimals, then the spare zeros go but one digit stays after the point: 12.5 is
    // "12.500000" and ends as "12.5", while 3 ends as "3.0". QString::number writes a point
    // whatever the locale, which libmpv's number parser needs.
    QString text = QString::number(value, 'f', 6);
    while (text.endsWith(u'0') && !text.endsWith(QStringLiteral(".0")))
        text.chop(1);
    return text;
}

bool MpvEngine::isLoopbackHls(const PlaybackSource& source) {
    if (!isLiveHls(source))
        return false;
    // The prefix matches both http and https. Live HLS under another scheme goes to libmpv
    // directly.
    return QUrl(source.url).scheme().toLower().startsWith(QStringLiteral("http"));
}

bool MpvEngine::isLiveHls(const PlaybackSource& source) {
    if (!isLive(source.kind))
        return false;
    const QUrl url(source.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    // Only the path is looked at, so a query after the name does not matter and /live/One.M3U8
    // matches in any letter case. A playlist name that appears only in the query does not count.
    return url.path().toLower().endsWith(QStringLiteral(".m3u8"));
}

void MpvEngine::createPlayer(const BufferProfile& profile) {
    // libmpv refuses to start unless numbers are formatted the C way; Qt set the
    // process locale from the environment.
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle* h = mpv_create();
    if (!h)
        throw std::runtime_error("libmpv could not create a player");
    // The handle gets its owner before any option is set, so the exits below only have to drop
    // m_player to end the half-made player.
    m_player = std::make_shared<MpvHandle>(h);
    mpv_set_option_string(h, "vo", m_options.withVideo ? "libmpv" : "null");
    if (!m_options.audioOutput.isEmpty())
        mpv_set_option_string(h, "ao", m_options.audioOutput.toUtf8().constData());
    if (!m_options.audioDevice.isEmpty())
        mpv_set_option_string(h, "audio-device", m_options.audioDevice.toUtf8().constData());
    // These options have to be set before mpv_initialize, since several of them, such as config
    // and load-scripts, are read while the player starts.
    for (const Setting& option : playerOptions(m_options, profile, hardwareDecoderFor(m_options))) {
        NodeBuilder builder;
        if (mpv_node* node = builder.valueOf(option.second))
            mpv_set_option(h, option.first.constData(), MPV_FORMAT_NODE, node);
        else
            mpv_set_option_string(h, option.first.constData(),
                                  option.second.toString().toUtf8().constData());
    }
    if (mpv_initialize(h) < 0) {
        m_player.reset();
        throw std::runtime_error("libmpv could not start the player");
    }
    if (m_options.withVideo)
        m_player->setVideoGate(std::make_unique<MpvVideoGate>(h, m_options.videoOutputWait));
    // handleLog keeps only the levels error and warn. A more talkative logLevel just adds events
    // that are then dropped, and one quieter than warn shortens the log lines that go with a
    // failure.
    mpv_request_log_messages(h, m_options.logLevel.toUtf8().constData());
    for (const ObservedProperty& p : kObserved)
        mpv_observe_property(h, static_cast<std::uint64_t>(p.id), p.name, p.format);

    // The callback runs on one of libmpv's threads: it must not call libmpv, so it only
    // queues a drain on the engine's thread.
    mpv_set_wakeup_callback(
        h,
        [](void* ctx) {
            // The flag merges a burst of wakeups into one queued drain: the first call finds false
            // and posts, and later ones find true until drainEvents clears it.
            auto* engine = static_cast<MpvEngine*>(ctx);
            if (!engine->m_drainQueued.exchange(true))
                QMetaObject::invokeMethod(engine, &MpvEngine::drainEvents, Qt::QueuedConnection);
        },
        this);
    Q_EMIT playerCreated();
}

void MpvEngine::destroyPlayer() {
    if (!m_player)
        return;
    mpv_handle* h = m_player->get();
    // After this returns no callback runs any more, so none can reach a dead engine.
    mpv_set_wakeup_callback(h, nullptr, nullptr);
    // Stopped explicitly because the reset below may not be the last one: a view or a diagnostics
    // read can hold the player longer, and it would go on playing meanwhile.
    const char* stopCmd[] = {"stop", nullptr};
    mpv_command(h, stopCmd);
    // Views may still render from the player; the last reference ends it.
    m_player.reset();
}

void MpvEngine::resumeAllWaiters() {
    // The table is emptied before anything resumes, since a resumed coroutine can reach m_waiters
    // again and would change it under the loop. Without this step the coroutines would stay
    // suspended for good, because no reply comes from a player that has ended.
    const auto waiters = std::exchange(m_waiters, {});
    for (const Waiter& w : waiters) {
        if (w.error)
            *w.error = MPV_ERROR_UNINITIALIZED;
        w.handle.resume();
    }
}

MpvEngine::ReplyAwaiter MpvEngine::setPropertyAsync(const char* name, const QString& value) {
    if (!m_player || m_disposed)
        return ReplyAwaiter(this, 0, MPV_ERROR_UNINITIALIZED);
    // The id is made before the call, as libmpv returns it with the reply. The text only has to
    // live until the call returns, because libmpv copies it.
    const std::uint64_t id =
        (std::uint64_t(RequestKind::setProperty) << kKindShift) | m_nextRequest++;
    const QByteArray v = value.toUtf8();
    const char* data = v.constData();
    const int rc = mpv_set_property_async(m_player->get(), id, name, MPV_FORMAT_STRING, &data);
    // A negative code means the request was not queued and no reply will follow. Waiting for its
    // id would never end, so the code is handed over at once.
    if (rc < 0)
        return ReplyAwaiter(this, 0, rc);
    return ReplyAwaiter(this, id, 0);
}

// loadOf travels with the waiter into handleEvent, where it marks the reply that brings the
// playlist entry of an open.
MpvEngine::ReplyAwaiter MpvEngine::commandAsync(const QStringList& args, int loadOf) {
    if (!m_player || m_disposed)
        return ReplyAwaiter(this, 0, MPV_ERROR_UNINITIALIZED);
    const std::uint64_t id = (std::uint64_t(RequestKind::command) << kKindShift) | m_nextRequest++;
    NodeBuilder builder;
    const int rc = mpv_command_node_async(m_player->get(), id, builder.stringArray(args));
    if (rc < 0)
        return ReplyAwaiter(this, 0, rc);
    return ReplyAwaiter(this, id, 0, loadOf);
}

void MpvEngine::setPropertyNoWait(const char* name, const QString& value) {
    if (!m_player || m_disposed)
        return;
    const QByteArray v = value.toUtf8();
    const char* data = v.constData();
    // Reply id 0: nobody waits for it.
    mpv_set_property_async(m_player->get(), 0, name, MPV_FORMAT_STRING, &data);
}

void MpvEngine::setNodeNoWait(const char* name, mpv_node* node) {
    if (!m_player || m_disposed)
        return;
    // libmpv copies the node before the call returns.
    mpv_set_property_async(m_player->get(), 0, name, MPV_FORMAT_NODE, node);
}

void MpvEngine::drainEvents() {
    // Cleared before the queue is read. An event that arrives during the loop then queues another
    // drain; if the flag were cleared afterwards, that wakeup could be swallowed and the event
    // would lie unread until the next one.
    m_drainQueued = false;
    if (!m_player || m_disposed)
        return;
    // Held for the loop: a handler may end the engine's own reference.
    const MpvHandlePtr player = m_player;
    QList<std::pair<Waiter, int>> replies;
    while (!m_disposed && m_player == player) {
        // A timeout of 0 asks without blocking, which keeps the engine's thread free. The returned
        // event is valid only until the next call, so handleEvent copies whatever it keeps.
        mpv_event* event = mpv_wait_event(player->get(), 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event, replies);
    }
    // Taken out as a whole before reporting, because a failure handler may change the engine. That
    // is also why the player is compared again before each text.
    const QStringList errors = std::exchange(m_pendingErrors, {});
    for (const QString& error : errors)
        if (!m_disposed && m_player == player)
            handleErrorText(error);
    // Waiting coroutines resume only after the queue is drained, so none of them can
    // replace the player under the loop above.
    for (auto& [waiter, error] : replies) {
        if (waiter.error)
            *waiter.error = error;
        waiter.handle.resume();
    }
}

void MpvEngine::handleEvent(const mpv_event& event, QList<std::pair<Waiter, int>>& replies) {
    switch (event.event_id) {
    case MPV_EVENT_SET_PROPERTY_REPLY:
    case MPV_EVENT_COMMAND_REPLY: {
        // Requests sent with id 0 end here: ReplyAwaiter never suspends on 0, so there is no such
        // waiter and the reply is dropped, its error included.
        const auto it = m_waiters.find(event.reply_userdata);
        if (it == m_waiters.end())
            return;
        Waiter waiter = it.value();
        // Removed at once, so resumeAllWaiters cannot resume the same coroutine a second time
        // while its reply waits in the list.
        m_waiters.erase(it);
        // The entry of the latest open is taken here, in the queue's order, not when the
        // open resumes after the drain: a file that fails at once ends in the same drain,
        // right after this reply, and that end must count as the entry's.
        if (event.event_id == MPV_EVENT_COMMAND_REPLY && waiter.loadOf != 0 &&
            !stale(waiter.loadOf) && event.error >= 0) {
            const auto* reply = static_cast<const mpv_event_command*>(event.data);
            const QVariantMap result = nodeToVariant(reply->result).toMap();
            if (result.contains(QStringLiteral("playlist_entry_id"))) {
                m_currentEntry = result.value(QStringLiteral("playlist_entry_id")).toLongLong();
                m_entryActive = true;
            }
        }
        replies.append({waiter, event.error});
        return;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event.reply_userdata, event);
        return;
    case MPV_EVENT_LOG_MESSAGE:
        handleLog(event);
        return;
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<const mpv_event_start_file*>(event.data);
        // m_currentEntry is -1 from the beginning of an open until its loadfile reply, so a start
        // event that comes before the reply is passed over. The reply then marks the entry active
        // itself, so either order ends in the same state.
        if (start->playlist_entry_id == m_currentEntry) {
            m_entryActive = true;
            m_restarted = false;
            updatePlaying();
        }
        return;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
        // libmpv sends this event when playback really begins, and again after a seek. Without an
        // active entry it belongs to a file that no longer counts.
        if (m_entryActive) {
            m_restarted = true;
            updatePlaying();
        }
        return;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        // Only the entry of the latest open counts: a stop, or a replacing open, ends
        // the previous entry with another reason or another id.
        if (end->playlist_entry_id != m_currentEntry)
            return;
        m_entryActive = false;
        m_restarted = false;
        if (end->reason == MPV_END_FILE_REASON_EOF) {
            change({.playing = false, .buffering = false, .completed = true});
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            change({.playing = false, .buffering = false});
            // libmpv hands out log lines only once its event queue is empty, so the
            // lines that explain this error come after it: report after the drain.
            m_pendingErrors.append(QStringLiteral("Failed to open media: ") +
                                   QString::fromUtf8(mpv_error_string(end->error)));
        } else {
            change({.playing = false, .buffering = false});
        }
        return;
    }
    default:
        return;
    }
}

void MpvEngine::change(const EngineSnapshot::Changes& changes) {
    const EngineSnapshot next = snapshot().copyWith(changes);
    publishSnapshot(next);
}

void MpvEngine::updatePlaying() {
    // An entry that has not restarted yet counts as buffering, even when paused. Once restarted, a
    // stall for the cache gives playing false and buffering true, while a user's pause gives false
    // for both. Only a changed value is published, so repeated events cause no repeated snapshots.
    const bool playing = m_entryActive && m_restarted && !m_paused && !m_pausedForCache;
    const bool buffering = m_entryActive && (!m_restarted || m_pausedForCache);
    if (playing != snapshot().playing)
        change({.playing = playing});
    if (buffering != snapshot().buffering)
        change({.buffering = buffering});
}

void MpvEngine::handlePropertyChange(std::uint64_t id, const mpv_event& event) {
    const auto* prop = static_cast<const mpv_event_property*>(event.data);
    // libmpv reports a property that has become unavailable with format NONE and no value. Each
    // case below decides what that means: the position keeps its last value, the duration goes
    // back to 0 and the track selections go back to "auto".
    const bool has = prop->format != MPV_FORMAT_NONE && prop->data;
    switch (static_cast<Observed>(id)) {
    case Observed::pause:
        m_paused = has && *static_cast<int*>(prop->data) != 0;
        updatePlaying();
        return;
    case Observed::pausedForCache:
        m_pausedForCache = has && *static_cast<int*>(prop->data) != 0;
        updatePlaying();
        return;
    case Observed::timePos:
        if (has)
            change({.position = secondsToMs(*static_cast<double*>(prop->data))});
        return;
    case Observed::duration:
        change({.duration = has ? secondsToMs(*static_cast<double*>(prop->data))
                                : std::chrono::milliseconds(0)});
        return;
    case Observed::cacheTime:
        if (has)
            change({.buffered = secondsToMs(*static_cast<double*>(prop->data))});
        return;
    case Observed::volume:
        if (has)
            change({.volume = *static_cast<double*>(prop->data)});
        return;
    case Observed::trackList:
        // The list is stored first because both calls below read m_tracks. Ids that arrived
        // through aid or sid before the list are matched against it now.
        m_tracks =
            has ? nodeToVariant(*static_cast<mpv_node*>(prop->data)).toList() : QVariantList{};
        publishSelection();
        applyTracks(nullptr);
        return;
    case Observed::aid:
        m_selectedAudio =
            has ? QString::fromUtf8(*static_cast<char**>(prop->data)) : QStringLiteral("auto");
        publishSelection();
        return;
    case Observed::sid:
        m_selectedSubtitle =
            has ? QString::fromUtf8(*static_cast<char**>(prop->data)) : QStringLiteral("auto");
        publishSelection();
        return;
    case Observed::hwdecCurrent:
        // A value reported while no entry is active says nothing about the current file and must
        // not be learned.
        if (has && m_entryActive)
            learnHardwareDecoder(QString::fromUtf8(*static_cast<char**>(prop->data)));
        return;
    case Observed::currentAo:
        if (has)
            noteAudioOutput(QString::fromUtf8(*static_cast<char**>(prop->data)));
        return;
    case Observed::width:
    case Observed::height: {
        if (!has)
            return;
        const int v = int(*static_cast<std::int64_t*>(prop->data));
        MediaTechInfo tech = snapshot().tech;
        (static_cast<Observed>(id) == Observed::width ? tech.width : tech.height) = v;
        change({.tech = tech});
        return;
    }
    }
}

void MpvEngine::noteAudioOutput(const QString& output) {
    // The output "null" means that libmpv fell back to silence. When the options ask for "null"
    // themselves, silence is what was wanted and needs no warning.
    if (output != u"null" || m_options.audioOutput == u"null")
        return;
    // Once per process: every file after the first would say it again.
    static std::atomic<bool> told = false;
    if (told.exchange(true))
        return;
    AppLogger::warn(QStringLiteral("No hay salida de audio utilizable: se reproduce sin sonido"),
                    {}, kChannel);
}

void MpvEngine::applyTracks(const mpv_node*) {
    QList<MediaTrackInfo> audio;
    QList<MediaTrackInfo> subtitles;
    for (const QVariant& t : m_tracks) {
        const QVariantMap track = t.toMap();
        const QString id = trackId(track);
        // Entries with the id "auto" or "no" are choices rather than tracks, so they stay out of
        // the lists offered to the user, as do video tracks.
        if (isPseudoTrack(id))
            continue;
        const QString type = track.value(QStringLiteral("type")).toString();
        if (type != u"audio" && type != u"sub")
            continue;
        MediaTrackInfo info{.id = id,
                            .kind = type == u"audio" ? TrackKind::audio : TrackKind::subtitle,
                            .language = textField(track, QStringLiteral("lang")),
                            .title = textField(track, QStringLiteral("title"))};
        (type == u"audio" ? audio : subtitles).append(info);
    }
    change({.audioTracks = audio, .subtitleTracks = subtitles});
}

void MpvEngine::publishSelection() {
    const auto video = activeTrack(m_tracks, QStringLiteral("video"), QStringLiteral("auto"));
    const auto audio = activeTrack(m_tracks, QStringLiteral("audio"), m_selectedAudio);
    const auto subtitle = activeTrack(m_tracks, QStringLiteral("sub"), m_selectedSubtitle);

    MediaTechInfo tech = snapshot().tech;
    if (video) {
        // The container's size only fills a gap. The observed width and height properties
        // overwrite it, and a track list that arrives later must not put the container's numbers
        // back.
        if (!tech.width)
            if (auto w = intField(*video, QStringLiteral("demux-w")))
                tech.width = int(*w);
        if (!tech.height)
            if (auto h = intField(*video, QStringLiteral("demux-h")))
                tech.height = int(*h);
        if (auto codec = textField(*video, QStringLiteral("codec")))
            tech.videoCodec = codec;
        if (video->contains(QStringLiteral("demux-fps")))
            tech.fps = video->value(QStringLiteral("demux-fps")).toDouble();
    }
    if (audio) {
        if (auto codec = textField(*audio, QStringLiteral("codec")))
            tech.audioCodec = codec;
        if (auto c = intField(*audio, QStringLiteral("demux-channel-count")))
            tech.channels = int(*c);
        else if (auto c2 = intField(*audio, QStringLiteral("audio-channels")))
            tech.channels = int(*c2);
        if (auto rate = intField(*audio, QStringLiteral("demux-samplerate")))
            tech.sampleRate = int(*rate);
    }
    // The two fall back differently when no track matches. Audio publishes the raw selection, so
    // "auto" stays "auto" before any track is known, while subtitles publish "no".
    const std::optional<QString> audioId = audio ? trackId(*audio) : m_selectedAudio;
    const QString subtitleId = subtitle ? trackId(*subtitle) : QStringLiteral("no");
    change({.selectedAudioId = audioId, .selectedSubtitleId = subtitleId, .tech = tech});
}

void MpvEngine::handleLog(const mpv_event& event) {
    const auto* msg = static_cast<const mpv_event_log_message*>(event.data);
    const QString level = QString::fromUtf8(msg->level);
    if (level != u"error" && level != u"warn")
        return;
    const QString text = QString::fromUtf8(msg->text).trimmed();
    if (text.contains(QStringLiteral("property not found")))
        return;
    // Lines are redacted before they are stored, because emitFailure hands the whole list out with
    // the error. Past kMaxLogLines the oldest go first, which keeps the lines nearest to the
    // failure.
    m_logLines.append(Redactor::text(QStringLiteral("[") + QString::fromUtf8(msg->prefix) +
                                     QStringLiteral("] ") + text));
    while (m_logLines.size() > EngineFailure::kMaxLogLines)
        m_logLines.removeFirst();
    // Decoder complaints are the errors libmpv reports only as log lines; anything that
    // stops playback ends the entry with an error and is reported from there once.
    if (level == u"error" && engineMessageAction(text) == EngineMessageAction::deferred)
        handleErrorText(text);
}

void MpvEngine::handleErrorText(const QString& raw) {
    const QString text = Redactor::text(raw);
    const EngineMessageAction action = engineMessageAction(text);
    if (action == EngineMessageAction::ignore)
        return;
    AppLogger::warn(QStringLiteral("libmpv error: ") + text, {}, kChannel);
    if (action == EngineMessageAction::fatal) {
        emitFailure(text);
        return;
    }
    // A deferred message is judged by what happens next. If it came at 12000 ms and playback is
    // running at 14000 ms when the timer fires, it only leaves a warning; if the position is still
    // 12000 ms, it becomes a failure. The counter keeps a message of one open from failing a later
    // one.
    const std::chrono::milliseconds position = snapshot().position;
    const int counter = m_openCounter;
    QTimer::singleShot(m_options.deferredErrorDelay, this, [this, position, counter, text] {
        if (stale(counter))
            return;
        if (snapshot().position > position && snapshot().playing) {
            AppLogger::warn(QStringLiteral("Aviso de libmpv superado (la reproducción avanza)"), {},
                            kChannel);
            return;
        }
        emitFailure(text);
    });
}

void MpvEngine::emitFailure(const QString& message) {
    // m_logLines is cleared by each open, so the attached lines come from the current source.
    publishFailure(EngineFailure{.message = message, .logLines = m_logLines});
}

QString MpvEngine::hardwareDecoderFor(const MpvEngineOptions& options) {
    // Switched-off acceleration wins over anything remembered. With it on, the process-wide choice
    // is asked only if the options allow remembering.
    if (!options.hardwareAcceleration)
        return HardwareDecoderChoice::kSoftware;
    return options.rememberHardwareDecoder ? HardwareDecoderChoice::process().request()
                                           : HardwareDecoderChoice::kAutomatic;
}

QList<MpvEngine::Setting> MpvEngine::playerOptions(const MpvEngineOptions& options,
                                                   const BufferProfile& profile,
                                                   const QString& hardwareDecoder) {
    QList<Setting> list;
    // Among these, idle keeps the player alive between files, so one player can serve many opens,
    // and keep-open set to no makes a file that reaches its end send the end event that
    // handleEvent turns into completed.
    for (const auto& [name, value] : kHardening)
        list.append({name, QString::fromLatin1(value)});
    // No usable sound device (none there, unplugged, busy): the picture plays without
    // sound at once; a file whose only other track waits for a view would otherwise end
    // with an error and wait for a retry. Each file asks the device again, so sound
    // comes back once it can be opened.
    list.append({"audio-fallback-to-null", QStringLiteral("yes")});
    list.append({"hwdec", hardwareDecoder});
    // Without hardware decoding, no decoder interop is probed for the views either.
    if (!options.hardwareAcceleration)
        list.append({"gpu-hwdec-interop", QStringLiteral("no")});
    list.append({"demuxer-max-bytes", QString::number(profile.maxForwardBytes)});
    list.append({"demuxer-lavf-o", lavfOptions(options, std::nullopt)});
    // Frames are handed to the views at their display time rather than ahead of it,
    // since the views draw them at once (renderWithoutWaiting).
    if (options.withVideo && options.renderWithoutWaiting)
        list.append({"video-timing-offset", QStringLiteral("0")});
    return list;
}

// The order of the list matters: the entries are sent one after another, and for a repeated name
// the later one wins. Live HLS relies on this to replace demuxer-readahead-secs and
// demuxer-max-bytes, which were set further up from the general profile.
QList<MpvEngine::Setting> MpvEngine::openProperties(const MpvEngineOptions& options,
                                                    const PlaybackSource& source,
                                                    const BufferProfile& profile,
                                                    const QString& hardwareDecoder) {
    QList<Setting> list{
        {"demuxer-readahead-secs", decimalText(profile.readAheadSeconds)},
        {"cache-pause-wait", decimalText(profile.resumeAfterSeconds)},
        {"cache-pause-initial", profile.waitOnStart ? QStringLiteral("yes") : QStringLiteral("no")},
    };
    if (profile.cacheSeconds) {
        list.append({"cache", QStringLiteral("yes")});
        // Sent as whole seconds, rounded to the nearest: 7.6 becomes 8. The network timeout below
        // is cut instead, so 7900 ms would be sent as 7.
        list.append({"cache-secs", QString::number(std::llround(*profile.cacheSeconds))});
    }
    list.append({"demuxer-max-bytes", QString::number(profile.maxForwardBytes)});
    list.append({"demuxer-max-back-bytes", QString::number(profile.maxBackBytes)});
    list.append(
        {"network-timeout",
         QString::number(
             std::chrono::duration_cast<std::chrono::seconds>(profile.openTimeout).count())});
    list.append({"hwdec", hardwareDecoder});
    list.append({"stream-lavf-o", kStreamLavfOptions});

    const HeaderMap headers = requestHeaders(source);
    // libmpv adds its own User-Agent unless one is set: the list's, or none at all.
    QString userAgent;
    // The name is matched in any letter case and the last usable value wins. If none is found the
    // text stays empty, which is still sent so that an agent set by an earlier open does not
    // remain.
    for (const auto& [name, value] : headers)
        if (name.compare(QStringLiteral("User-Agent"), Qt::CaseInsensitive) == 0 &&
            isSafeHeaderValue(value))
            userAgent = value;
    list.append({"http-header-fields", headerLines(headers)});
    list.append({"user-agent", userAgent});

    // The protocol whitelist rides in the same option as the HLS cushion, so it is set
    // again with every open.
    if (!isLiveHls(source)) {
        list.append({"demuxer-lavf-o", lavfOptions(options, std::nullopt)});
    } else {
        list.append({"demuxer-lavf-o", lavfOptions(options, profile.hlsLiveStartIndex)});
        list.append({"demuxer-readahead-secs",
                     QString::number(std::llround(profile.hlsReadAheadSeconds))});
        // The bound applies only without cacheSeconds: a 16 MiB profile is raised to 33554432
        // bytes, but keeps its 16777216 when cacheSeconds is set. Larger profiles are left alone.
        const qint64 bytes = !profile.cacheSeconds && profile.maxForwardBytes < kHlsCushionBytes
                                 ? kHlsCushionBytes
                                 : profile.maxForwardBytes;
        list.append({"demuxer-max-bytes", QString::number(bytes)});
    }

    // A start of 90500 ms is sent as "+90.5", where the plus sign counts from the beginning of the
    // file. "none" has to be sent too, because the property outlives a file and the next one would
    // otherwise start at the old offset.
    list.append({"start", source.startAt ? QStringLiteral("+") +
                                               decimalText(source.startAt->count() / 1000.0)
                                         : QStringLiteral("none")});
    // The same holds for pause: a player paused on the previous source would load the new one and
    // stand still.
    list.append({"pause", QStringLiteral("no")});
    return list;
}

void MpvEngine::setNoWait(const Setting& setting) {
    NodeBuilder builder;
    if (mpv_node* node = builder.valueOf(setting.second))
        setNodeNoWait(setting.first.constData(), node);
    else
        setPropertyNoWait(setting.first.constData(), setting.second.toString());
}

void MpvEngine::learnHardwareDecoder(const QString& decoder) {
    // The reported decoder is worth remembering only if this open left the choice to libmpv. After
    // a specific request the report would mostly repeat that request.
    if (!m_exploringDecoder || !m_options.rememberHardwareDecoder)
        return;
    HardwareDecoderChoice::process().observe(decoder, snapshot().tech.videoCodec.value_or(QString()));
}

namespace {

QStringList loadFileArgs(const QString& url) {
    return {QStringLiteral("loadfile"), url, QStringLiteral("replace")};
}

QString clockText(const std::optional<qint64>& ms) {
    return ms ? QString::number(*ms) : QStringLiteral("-");
}

const QString kHlsChannel = QStringLiteral("HLS");
const QString kProxyFailed =
    QStringLiteral("Proxy HLS de prueba no arrancó; se usa la URL directa");

} // namespace

// Returns the URL libmpv should open: a local one from the accelerator or the proxy, or the
// source's own. The two differ on failure: the accelerator's exception goes up to open, while the
// proxy's is logged and the direct URL is used. An empty text means that the engine is gone. The
// references stay valid across the waits because open keeps the objects in its own frame.
QCoro::Task<QString> MpvEngine::handOff(const PlaybackSource& source, const HeaderMap& headers,
                                        const BufferProfile& profile) {
    QPointer<MpvEngine> self(this);
    if (m_options.acceleratedHls && isLoopbackHls(source)) {
        // A failure to start is the open's failure: the session reports it.
        m_accelerator = std::make_unique<HlsAccelerator>(headers, QUrl(source.url));
        QCoro::Task<QUrl> started = m_accelerator->start();
        const QUrl local = co_await std::move(started);
        if (!self)
            co_return QString();
        co_return local.toString();
    }
    if (!m_options.streamingHls || !isLoopbackHls(source))
        co_return QString(source.url);
    auto proxy =
        std::make_unique<HlsStreamProxy>(headers, profile.maxForwardBytes, QUrl(source.url));
    // The owner moves into m_proxy before the start, for the same reason as the accelerator, so
    // this plain pointer is what remains to call it by.
    HlsStreamProxy* starting = proxy.get();
    m_proxy = std::move(proxy);
    try {
        QCoro::Task<QUrl> started = starting->start();
        const QUrl local = co_await std::move(started);
        if (!self)
            co_return QString();
        co_return local.toString();
    } catch (const std::exception& e) {
        if (!self)
            co_return QString();
        AppLogger::warn(kProxyFailed, LogError(e), kHlsChannel);
    }
    std::unique_ptr<HlsStreamProxy> failed = std::move(m_proxy);
    // Reached only after a failed start. It stands outside the handler because C++ does not allow
    // co_await inside a catch block. The pointer can be empty, since closeLoopback may have taken
    // the proxy during the wait.
    if (failed) {
        QCoro::Task<> closing = failed->close();
        co_await std::move(closing);
    }
    co_return QString(source.url);
}

QCoro::Task<> MpvEngine::closeLoopback() {
    // Moved out of the member before the wait, so a second call made meanwhile finds null and does
    // not close the same server again. The local variable owns it until the close has finished.
    std::unique_ptr<HlsAccelerator> accelerator = std::move(m_accelerator);
    if (accelerator) {
        QCoro::Task<> closing = accelerator->close();
        co_await std::move(closing);
    }
    std::unique_ptr<HlsStreamProxy> proxy = std::move(m_proxy);
    if (proxy) {
        QCoro::Task<> closing = proxy->close();
        co_await std::move(closing);
    }
}

void MpvEngine::addLoopbackDiagnostics(DiagnosticsMap& map) const {
    if (m_accelerator) {
        map.insert(QStringLiteral("accelBitsPerSec"),
                   QString::number(std::llround(m_accelerator->downloadBitsPerSecond())));
        // Shown as running downloads over the limit, so 3 of 8 reads "3/8".
        map.insert(QStringLiteral("accelActive"),
                   QString::number(m_accelerator->activeDownloads()) + u'/' +
                       QString::number(m_accelerator->connectionLimit()));
    }
    if (m_proxy) {
        // Each clock stays "-" until it has a value, which tells "nothing yet" from 0 ms.
        map.insert(QStringLiteral("proxyFirstUpstreamByteMs"),
                   clockText(m_proxy->firstUpstreamByteMs()));
        map.insert(QStringLiteral("proxyFirstPlayerByteMs"),
                   clockText(m_proxy->firstPlayerByteMs()));
        map.insert(QStringLiteral("proxyMaxActive"), QString::number(m_proxy->maxActiveObserved()));
        map.insert(QStringLiteral("hlsPlaylistStale"),
                   m_proxy->playlistStale() ? QStringLiteral("1") : QStringLiteral("0"));
        map.insert(QStringLiteral("hlsSegmentInFlight"),
                   m_proxy->segmentInFlight() ? QStringLiteral("1") : QStringLiteral("0"));
        map.insert(QStringLiteral("proxyPeakBytes"), QString::number(m_proxy->peakBufferedBytes()));
    }
}

// Source and profile are taken by value because the coroutine goes on after its caller has
// returned, and references could be dead by the first wait.
QCoro::Task<> MpvEngine::open(PlaybackSource source, BufferProfile profile) {
    if (m_disposed)
        co_return;
    // Raised before any wait. The value is compared after the waits below that are followed by
    // more work, so when two opens overlap, the earlier one stops at its next check instead of
    // loading its file over the newer one.
    const int counter = ++m_openCounter;
    if (!m_player)
        createPlayer(profile);
    m_logLines.clear();
    m_lastDiagnostics = {};
    // Until the loadfile reply brings a new id, -1 matches no entry, so late events of the
    // previous file cannot touch the fresh snapshot.
    m_currentEntry = -1;
    m_entryActive = false;
    m_restarted = false;
    // The volume is carried over because libmpv reports it only when it changes. Everything else
    // describes the old source and goes back to its defaults.
    replaceSnapshot(EngineSnapshot{}.copyWith({.volume = snapshot().volume}));

    // A server still serving an earlier source is closed before anything else opens.
    co_await closeLoopback();
    if (stale(counter))
        co_return;

    const HeaderMap headers = requestHeaders(source);
    QCoro::Task<QString> handing = handOff(source, headers, profile);
    const QString url = co_await std::move(handing);
    if (stale(counter))
        co_return;

    // libmpv carries out requests in the order they are made, so the settings of the
    // open are all queued at once, ahead of the file: none waits for an answer on this
    // thread, which may be busy (a window showing its first frame) while libmpv opens.
    const QString decoder = hardwareDecoderFor(m_options);
    // Noted per open, so that learnHardwareDecoder knows whether the decoder reported later was
    // libmpv's own pick.
    m_exploringDecoder = decoder == HardwareDecoderChoice::kAutomatic;
    for (const Setting& setting : openProperties(m_options, source, profile, decoder))
        setNoWait(setting);

    if (m_options.withVideo) {
        // Without a render context libmpv gives the video track up for good when it
        // chooses the file's tracks, and switched on later the picture only starts at
        // the next keyframe. Without a context the file opens without video; when a
        // view is about to make one, the gate lets the file wait for it after probing,
        // and a context made later switches video on (videoOutputReady).
        MpvVideoGate* gate = m_player->videoGate();
        const bool output = gate && gate->hasOutput();
        if (gate)
            gate->expectOutput(!output && viewAboutToRender());
        setPropertyNoWait("vid", output ? QStringLiteral("auto") : QStringLiteral("no"));
    }

    const QStringList loadArgs = loadFileArgs(url);
    const int rc = co_await commandAsync(loadArgs, counter);
    if (stale(counter))
        co_return;
    // Covers both a command that could not be queued and one that libmpv answered with an error. A
    // file that fails after loadfile was accepted does not come this way; it ends its entry and is
    // reported by handleEvent.
    if (rc < 0)
        throw std::runtime_error(std::string("libmpv could not open the media: ") +
                                 mpv_error_string(rc));
    // The reply set the current entry (and an end in the same drain has been counted).
    updatePlaying();
    // Subtitles begin switched off and selectSubtitle turns them on. The returned code is not
    // used, so a failure here does not fail the open.
    co_await setPropertyAsync("sid", QStringLiteral("no"));
}

void MpvEngine::play() {
    // The snapshot is not touched here. The observed pause property comes back through
    // handlePropertyChange, which then works out playing.
    setPropertyNoWait("pause", QStringLiteral("no"));
}

void MpvEngine::pause() {
    setPropertyNoWait("pause", QStringLiteral("yes"));
}

QCoro::Task<> MpvEngine::stop() {
    if (!m_player || m_disposed)
        co_return;
    QPointer<MpvEngine> self(this);
    const QStringList args{QStringLiteral("stop")};
    // The stop is answered before the loopback servers are closed, so libmpv has let go of the
    // local URL by the time its server disappears.
    co_await commandAsync(args);
    if (!self)
        co_return;
    co_await closeLoopback();
}

void MpvEngine::seek(std::chrono::milliseconds position) {
    if (!m_player || m_disposed)
        return;
    NodeBuilder builder;
    // The target goes as absolute seconds, so 90500 ms is "90.5". The command has id 0, so no one
    // waits for it; the new position shows up through time-pos.
    const QStringList args{QStringLiteral("seek"), decimalText(position.count() / 1000.0),
                           QStringLiteral("absolute")};
    mpv_command_node_async(m_player->get(), 0, builder.stringArray(args));
}

void MpvEngine::setVolume(double volume) {
    // Values outside the range are pulled to its ends, so 150 is sent as "100.0". The snapshot's
    // volume follows from the observed property rather than from this call.
    setPropertyNoWait("volume", decimalText(std::clamp(volume, 0.0, 100.0)));
}

void MpvEngine::selectAudio(const QString& id) {
    for (const QVariant& t : m_tracks) {
        const QVariantMap track = t.toMap();
        // Type and id must both match, since a subtitle may have the same number as an audio
        // track. An id that is not in the current list is ignored, which covers a choice made from
        // a list that has since changed.
        if (track.value(QStringLiteral("type")).toString() == u"audio" && trackId(track) == id) {
            setPropertyNoWait("aid", id);
            return;
        }
    }
}

void MpvEngine::selectSubtitle(const std::optional<QString>& id) {
    // nullopt means subtitles off. As with audio, the published selection changes only when libmpv
    // reports the new sid.
    if (!id) {
        setPropertyNoWait("sid", QStringLiteral("no"));
        return;
    }
    for (const QVariant& t : m_tracks) {
        const QVariantMap track = t.toMap();
        if (track.value(QStringLiteral("type")).toString() == u"sub" && trackId(track) == *id) {
            setPropertyNoWait("sid", *id);
            return;
        }
    }
}

void MpvEngine::setResumeAfter(double seconds) {
    // Holds until the next open, which writes cache-pause-wait again from its own profile.
    setPropertyNoWait("cache-pause-wait", decimalText(seconds));
}

// Runs on the diagnostics worker and works only with its arguments, since the engine's members
// belong to another thread. These reads block until the player answers, which is why they are kept
// off the engine's thread.
QHash<QByteArray, QString> MpvEngine::readProperties(const MpvHandlePtr& player,
                                                     const QList<QByteArray>& names) {
    QHash<QByteArray, QString> values;
    if (!player)
        return values;
    for (const QByteArray& name : names) {
        char* answer = mpv_get_property_string(player->get(), name.constData());
        // A property with no value at the moment gives null and is left out of the result. Other
        // answers are allocated by libmpv and must go back through mpv_free once copied.
        if (!answer)
            continue;
        values.insert(name, QString::fromUtf8(answer));
        mpv_free(answer);
    }
    return values;
}

QCoro::Task<DiagnosticsMap> MpvEngine::diagnostics() {
    // One read runs at a time. A call made during it gets the last finished result at once instead
    // of starting a second thread.
    if (!m_player || m_disposed || m_diagnosticsBusy)
        co_return DiagnosticsMap(m_lastDiagnostics);
    m_diagnosticsBusy = true;
    const int counter = m_openCounter;
    QList<QByteArray> names;
    for (const auto& [property, key] : diagnosticsProperties())
        names.append(property);

    struct Read {
        QHash<QByteArray, QString> values;
    };
    // Shared by the worker and this coroutine, so the values outlive whichever of the two ends
    // first. They are written before the finishing signal is queued and read only after it
    // arrives, so they need no lock.
    auto read = std::make_shared<Read>();
    auto* done = new DiagnosticsReadDone(this);
    m_diagnosticsDone = done;
    QPointer<DiagnosticsReadDone> doneGuard(done);
    // The worker holds the player so it cannot end under the read.
    QThread* worker = QThread::create([player = m_player, names, read, doneGuard] {
        read->values = readProperties(player, names);
        QMetaObject::invokeMethod(doneGuard.data(), &DiagnosticsReadDone::finished,
                                  Qt::QueuedConnection);
    });
    // The thread has no parent and deletes itself when it ends, so it does not depend on the
    // engine still being there.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    QPointer<MpvEngine> self(this);
    worker->start();
    co_await qCoro(done, &DiagnosticsReadDone::finished);
    done->deleteLater();
    if (!self)
        co_return DiagnosticsMap{};
    // Cleared before the check for a newer open; otherwise an overtaken read would leave the flag
    // set and every later call would get only the stored result.
    m_diagnosticsBusy = false;
    // A read that began before a newer open belongs to the previous channel.
    if (stale(counter))
        co_return DiagnosticsMap(m_lastDiagnostics);

    DiagnosticsMap map;
    for (const auto& [property, key] : diagnosticsProperties()) {
        const QString value = read->values.value(property);
        // Properties without a value are left out, so a missing key means "not known" rather than
        // an empty answer.
        if (!value.isEmpty())
            map.insert(key, value);
    }
    addLoopbackDiagnostics(map);
    m_lastDiagnostics = map;
    co_return map;
}

QQuickItem* MpvEngine::buildView(VideoFit fit) {
    if (!m_options.withVideo || m_disposed) {
        // Callers get an item of zero size rather than null, so they can place it like any other
        // view.
        auto* empty = new QQuickItem();
        empty->setSize(QSizeF(0, 0));
        return empty;
    }
    // The view renders the player the engine has once it exists; the fit is a player
    // property, so the last view built decides it.
    if (m_player) {
        // fill stretches the picture by giving up its aspect ratio, and cover keeps the ratio but
        // crops through panscan. Both properties are sent for each fit, so nothing of the previous
        // view's fit remains.
        setPropertyNoWait("keepaspect",
                          fit == VideoFit::fill ? QStringLiteral("no") : QStringLiteral("yes"));
        setPropertyNoWait("panscan",
                          fit == VideoFit::cover ? QStringLiteral("1.0") : QStringLiteral("0.0"));
    }
    auto* view = new MpvVideoItem(this, fit);
    // The list holds QPointers and does not own the views. One that has been destroyed turns null
    // and is swept out by viewAboutToRender.
    m_views.append(view);
    return view;
}

bool MpvEngine::viewAboutToRender() {
    m_views.removeAll(nullptr);
    for (const QPointer<MpvVideoItem>& view : std::as_const(m_views))
        if (view->expectsRenderContext())
            return true;
    return false;
}

void MpvEngine::videoOutputReady() {
    // libmpv drops the video track when it found no render context for it.
    if (m_options.withVideo)
        setPropertyNoWait("vid", QStringLiteral("auto"));
}

QCoro::Task<> MpvEngine::dispose() {
    if (m_disposed)
        co_return;
    QPointer<MpvEngine> self(this);
    // A diagnostics read still running finishes before the player goes.
    if (m_diagnosticsBusy && m_diagnosticsDone) {
        // A local copy, since m_diagnosticsDone may be replaced while this coroutine waits.
        QPointer<DiagnosticsReadDone> done = m_diagnosticsDone;
        co_await qCoro(done.data(), &DiagnosticsReadDone::finished);
        if (!self)
            co_return;
    }
    // Checked again because two calls can both wait for the same read; the first to resume does
    // the work and the second leaves here.
    if (m_disposed)
        co_return;
    // Set before the next wait, so that no open, command or drain uses the player while the
    // servers are closing.
    m_disposed = true;
    co_await closeLoopback();
    if (!self)
        co_return;
    destroyPlayer();
    // Comes after the player has gone, so a resumed coroutine finds no player and its requests
    // return an error at once instead of suspending again. The streams are closed last, once these
    // coroutines have had their turn.
    resumeAllWaiters();
    closeStreams();
}

} // namespace lumivo

#include "mpv_engine.moc"
