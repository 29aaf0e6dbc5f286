#pragma once

#include "native_plugins.h"

#include <QPointer>
#include <QQuickView>

#include <optional>

namespace lumivo {
class PlaybackSession;
enum class SessionPhase;
} // namespace lumivo

// The runner's one top-level window. It stays fully transparent until the scene has
// been drawn once, so the user never sees an unpainted window. The native plugins
// register through it.
class HostWindow : public QQuickView, public lumivo::PluginRegistrar {
    Q_OBJECT
public:
    HostWindow();
    // Takes the app out of the window first (lumivo::appEnd), with the trace stopped.
    ~HostWindow() override;

    void registerPlugin(const char* name, Registration registration) override;

    // With the test hooks compiled in and LUMIVO_TRACE_WINDOW set, one line on standard
    // output per step of the window's start, for the runner's tests.
    static void trace(const QByteArray& event);

Q_SIGNALS:
    void firstFrameShown();

private:
    void onFrameSwapped();

    bool m_firstFrameSeen = false;
#ifdef LUMIVO_TEST_HOOKS
    void traceUiForTests();
    void stopTracingForTests();
    void tracePlayerForTests();
    QList<QMetaObject::Connection> m_traceConnections;
    QMetaObject::Connection m_sessionTrace;
    QPointer<lumivo::PlaybackSession> m_tracedSession;
    std::optional<lumivo::SessionPhase> m_tracedPhase;
    QString m_tracedPage, m_tracedFocus;
    quint64 m_tracedSnack = 0;
    bool m_pageFramePending = false;
#endif
};
