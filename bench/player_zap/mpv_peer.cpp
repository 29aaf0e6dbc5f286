/*
 * Drives an mpv process over its JSON IPC socket and times how long it takes to open a source.
 * start() splits the engine's options into command-line arguments and values sent once the socket
 * is connected. open() writes the per-open properties and loadfile, then stamps the event lines
 * that come back and hands them to fillStages(). Everything after the launch goes through the one
 * socket, so start() must have succeeded before open() or setPaused().
 */
#include "mpv_peer.h"

#include "bench_measure.h"

#include "playback/hardware_decoder_choice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumivo::bench {

namespace {

constexpr int kTimeoutMs = 30000;

// Options that only serve the app's embedding, which the program's own window has no
// use for: the output is the program's, and frames reach it without the app's hand-over.
bool embeddingOnly(const QByteArray& name) {
    return name == "vo" || name == "video-timing-offset";
}

} // namespace

// Asked again at every open: without m_everyDecoder the engine decides each time, so the answer
// may change from one file to the next.
QString MpvPeer::decoder() const {
    if (m_everyDecoder)
        return m_options.hardwareAcceleration ? HardwareDecoderChoice::kAutomatic
                                              : HardwareDecoderChoice::kSoftware;
    return MpvEngine::hardwareDecoderFor(m_options);
}

bool MpvPeer::start(const QString& program, const QString& socketPath,
                    const QString& videoOutput, const MpvEngineOptions& options,
                    const BufferProfile& profile, bool everyDecoder) {
    m_options = options;
    m_profile = profile;
    m_everyDecoder = everyDecoder;
    QStringList args{QStringLiteral("--no-config"),
                     QStringLiteral("--vo=") + videoOutput,
                     QStringLiteral("--gpu-context=x11egl"),
                     QStringLiteral("--force-window=yes"),
                     QStringLiteral("--geometry=1280x720"),
                     QStringLiteral("--ao=null"),
                     QStringLiteral("--really-quiet"),
                     QStringLiteral("--input-ipc-server=") + socketPath};
    QList<MpvEngine::Setting> later;
    // Only values held as QString become arguments: "cache" with "yes" gives --cache=yes. Numbers
    // and booleans wait for the socket too.
    for (const MpvEngine::Setting& option :
         MpvEngine::playerOptions(options, profile, decoder())) {
        if (embeddingOnly(option.first))
            continue;
        // Lists and maps go over the socket, where they need no quoting.
        if (option.second.userType() == QMetaType::QString)
            args.append(QStringLiteral("--") + QString::fromLatin1(option.first) + u'=' +
                        option.second.toString());
        else
            later.append(option);
    }
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.start(program, args);
    if (!m_process.waitForStarted(10000))
        return false;
    // The program creates its socket some time after it has started, so a refused connection is
    // tried again, 50 ms at most per attempt.
    const bool connected = spinUntil(
        [&] {
            if (m_socket.state() != QLocalSocket::ConnectedState)
                m_socket.connectToServer(socketPath);
            return m_socket.waitForConnected(50);
        },
        kTimeoutMs);
    if (!connected)
        return false;
    // Written before start() returns, so they precede any loadfile on the same socket.
    for (const MpvEngine::Setting& option : later)
        set(option);
    return true;
}

// Asks politely, kills after 5 s, then waits again so that m_process is not destroyed while the
// program still runs.
MpvPeer::~MpvPeer() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    command({QStringLiteral("quit")});
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(5000);
}

ZapStages MpvPeer::open(const PlaybackSource& source) {
    // A playback-restart left over from the previous file would end this open at once.
    drain();
    // Taken before the properties are written, so choosing the decoder and sending them count in
    // the time.
    const qint64 start = nowNs();
    m_lastDecoder = decoder();
    for (const MpvEngine::Setting& property :
         MpvEngine::openProperties(m_options, source, m_profile, m_lastDecoder))
        set(property);
    command({QStringLiteral("loadfile"), source.url, QStringLiteral("replace")});
    std::vector<MpvEventLog::Event> events;
    bool failed = false;
    const auto ended = [&] {
        for (const MpvEventLog::Event& e : events)
            if (e.id == MPV_EVENT_PLAYBACK_RESTART)
                return true;
        return failed;
    };
    spinUntil(
        [&] {
            // Waits 1 ms at most, then takes each complete line; a partial one stays buffered
            // until its newline arrives. Times are those of reading, not of sending.
            m_socket.waitForReadyRead(1);
            while (m_socket.canReadLine()) {
                const qint64 at = nowNs();
                // Replies to commands have no "event" key, so they match none of the names below.
                // Replacing a file also sends an end-file, but with another reason than "error".
                const QJsonObject message = QJsonDocument::fromJson(m_socket.readLine()).object();
                const QString event = message.value(QStringLiteral("event")).toString();
                if (event == u"start-file")
                    events.push_back({MPV_EVENT_START_FILE, at});
                else if (event == u"file-loaded")
                    events.push_back({MPV_EVENT_FILE_LOADED, at});
                else if (event == u"video-reconfig")
                    events.push_back({MPV_EVENT_VIDEO_RECONFIG, at});
                else if (event == u"playback-restart")
                    events.push_back({MPV_EVENT_PLAYBACK_RESTART, at});
                else if (event == u"end-file" &&
                         message.value(QStringLiteral("reason")).toString() == u"error")
                    failed = true;
            }
            return ended();
        },
        kTimeoutMs);
    ZapStages stages;
    // After a load error the stages keep their defaults; after a timeout they hold whatever events
    // came.
    if (!failed)
        fillStages(stages, events, start);
    return stages;
}

void MpvPeer::setPaused(bool paused) {
    command({QStringLiteral("set_property"), QStringLiteral("pause"), paused});
}

// mpv reads one message per line, so the JSON must be compact: setPaused(true) sends
// {"command":["set_property","pause",true]}. The flush sends it now instead of at the next turn of
// the event loop.
void MpvPeer::command(const QJsonArray& args) {
    QJsonObject message{{QStringLiteral("command"), args}};
    m_socket.write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    m_socket.flush();
}

void MpvPeer::set(const MpvEngine::Setting& setting) {
    command({QStringLiteral("set_property"), QString::fromLatin1(setting.first),
             QJsonValue::fromVariant(setting.second)});
}

void MpvPeer::drain() {
    m_socket.waitForReadyRead(1);
    m_socket.readAll();
}

} // namespace lumivo::bench
