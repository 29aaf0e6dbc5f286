#include "host_window.h"

#include "main.h"

#ifdef LUMIVO_TEST_HOOKS
#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#endif

#include <cstdio>

namespace {
constexpr QPoint kOrigin(10, 10);
constexpr QSize kClientSize(1280, 720); // logical pixels

#ifdef LUMIVO_TEST_HOOKS
void traceUi(const char* what, const QString& value) {
    std::fprintf(stdout, "%s: %s\n", what, value.toUtf8().constData());
    std::fflush(stdout);
}

// The QML type a page item was made from ("AppShell" for AppShell_QMLTYPE_3).
QString typeOf(const QQuickItem* item) {
    if (!item)
        return QStringLiteral("none");
    const QString name = QString::fromLatin1(item->metaObject()->className());
    const qsizetype cut = name.indexOf(QStringLiteral("_QML"));
    return cut < 0 ? name : name.left(cut);
}

// The focused element's name, or its nearest named ancestor's; an element outside every
// named one shows as its type ("none (QQuickRootItem)").
QString nameOf(const QQuickItem* item) {
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (!p->objectName().isEmpty())
            return p->objectName();
    if (!item)
        return QStringLiteral("none");
    return QStringLiteral("none (") + typeOf(item) + QLatin1Char(')');
}
#endif
} // namespace

HostWindow::HostWindow() {
    setTitle(QStringLiteral("Lumivo"));
    setColor(QColor(0x0B, 0x10, 0x1A));
    setPosition(kOrigin);
    resize(kClientSize);
    setOpacity(0.0);
    connect(this, &QQuickWindow::frameSwapped, this, &HostWindow::onFrameSwapped);
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            trace(opacity() == 0.0 ? "mapped-transparent" : "mapped-opaque");
    });
#ifdef LUMIVO_TEST_HOOKS
    if (qEnvironmentVariableIsSet("LUMIVO_TRACE_UI"))
        traceUiForTests();
#endif
}

HostWindow::~HostWindow() {
#ifdef LUMIVO_TEST_HOOKS
    // The trace reads the focused item, the page on top and their names: while the scene
    // goes, those are items half destroyed.
    stopTracingForTests();
#endif
    lumivo::appEnd(*this);
}

void HostWindow::registerPlugin(const char* name, Registration registration) {
    trace(QByteArray("plugin: ") + name);
    registration();
}

#ifdef LUMIVO_TEST_HOOKS
// What end-to-end tests read of the running program: the window, the page on top, its
// first frame, the focused element, the snack messages and the player's phases.
void HostWindow::traceUiForTests() {
    m_traceConnections << connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            traceUi("ui", QStringLiteral("window ") + QString::number(winId()));
    });
    lumivo::Navigator& navigator = lumivo::Navigator::instance();
    m_traceConnections << connect(&navigator, &lumivo::Navigator::depthChanged, this, [this,
                                                                                    &navigator] {
        const QString page = typeOf(navigator.currentPage());
        if (page == m_tracedPage)
            return;
        m_tracedPage = page;
        m_pageFramePending = true;
        traceUi("page", page);
    });
    m_traceConnections << connect(this, &QQuickWindow::frameSwapped, this, [this] {
        if (!m_pageFramePending)
            return;
        m_pageFramePending = false;
        traceUi("page-frame", m_tracedPage);
    });
    m_traceConnections << connect(this, &QQuickWindow::activeFocusItemChanged, this, [this] {
        const QString name = nameOf(activeFocusItem());
        if (name == m_tracedFocus)
            return;
        m_tracedFocus = name;
        traceUi("focus", name);
    });
    lumivo::Snackbar& snack = lumivo::Snackbar::instance();
    m_traceConnections << connect(&snack, &lumivo::Snackbar::changed, this, [this, &snack] {
        if (!snack.visible() || snack.serial() == m_tracedSnack)
            return;
        m_tracedSnack = snack.serial();
        traceUi("snack", snack.text());
    });
    m_traceConnections << connect(&lumivo::PlayerManagerNotifier::instance(),
                                  &lumivo::PlayerManagerNotifier::currentChanged, this,
                                  [this] { tracePlayerForTests(); });
}

// "player: <phase> <title>" at each phase of the session that plays, and "player: stopped"
// once it goes, so a journey knows that an item really plays rather than that the player
// page opened.
void HostWindow::tracePlayerForTests() {
    const lumivo::PlayerManager::SessionPtr session = lumivo::PlayerManager::session();
    if (session.get() == m_tracedSession.data())
        return;
    disconnect(m_sessionTrace);
    const bool stopped = m_tracedPhase.has_value() && !session;
    m_tracedSession = session.get();
    m_tracedPhase.reset();
    if (stopped)
        traceUi("player", QStringLiteral("stopped"));
    if (!session)
        return;
    m_sessionTrace = connect(session.get(), &lumivo::PlaybackSession::changed, this, [this] {
        if (!m_tracedSession)
            return;
        const lumivo::SessionPhase phase = m_tracedSession->phase();
        if (m_tracedPhase == phase)
            return;
        m_tracedPhase = phase;
        traceUi("player", lumivo::sessionPhaseName(phase) + u' ' +
                              lumivo::PlayerManager::currentTitle().value_or(QString()));
    });
}

void HostWindow::stopTracingForTests() {
    disconnect(m_sessionTrace);
    for (const QMetaObject::Connection& connection : std::as_const(m_traceConnections))
        disconnect(connection);
    m_traceConnections.clear();
}
#endif

void HostWindow::onFrameSwapped() {
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    trace("first-frame");
    setOpacity(1.0);
    trace("opaque");
    Q_EMIT firstFrameShown();
}

void HostWindow::trace(const QByteArray& event) {
#ifdef LUMIVO_TEST_HOOKS
    if (qEnvironmentVariableIsSet("LUMIVO_TRACE_WINDOW")) {
        std::fprintf(stdout, "window: %s\n", event.constData());
        std::fflush(stdout);
    }
#else
    Q_UNUSED(event);
#endif
}
