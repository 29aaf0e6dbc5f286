#pragma once

// The mpv program, kept running and driven over its IPC socket, set up as the app's
// engine sets up its player: the engine's own options and, before every file, the
// engine's own per-open properties (MpvEngine::playerOptions and openProperties),
// hardware decoding included: each file asks for the decoder the engine would ask for
// at that moment (what the page's engine learned in this process), or, when told to,
// libmpv's whole list every time, as the program does on its own.

#include "zap_trace.h"

#include "playback/mpv_engine.h"

#include <QLocalSocket>
#include <QProcess>

namespace lumivo::bench {

class MpvPeer {
public:
    // `videoOutput`: "gpu" draws into a window of the page's size, on the same display
    // and OpenGL as the page; "null" draws nothing.
    bool start(const QString& program, const QString& socketPath, const QString& videoOutput,
               const MpvEngineOptions& options, const BufferProfile& profile,
               bool everyDecoder);
    ~MpvPeer();

    // Opens `source` as the engine does; its stages from the loadfile command on, ended
    // at the new file's playback-restart, which mpv sends once its window has shown the
    // new file's first frame. `end()` is negative on failure.
    ZapStages open(const PlaybackSource& source);
    void setPaused(bool paused);
    // The "hwdec" the last open asked for.
    [[nodiscard]] QString lastDecoder() const { return m_lastDecoder; }

private:
    [[nodiscard]] QString decoder() const;
    void command(const QJsonArray& args);
    void set(const MpvEngine::Setting& setting);
    void drain();

    MpvEngineOptions m_options;
    BufferProfile m_profile;
    bool m_everyDecoder = false;
    QString m_lastDecoder;
    QProcess m_process;
    QLocalSocket m_socket;
};

} // namespace lumivo::bench
