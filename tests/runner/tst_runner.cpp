/*
 * Starts the runner executable as a child process and checks it from outside: through its standard
 * output, its exit code and a separate X connection. initTestCase opens that connection, and the
 * helpers that query the display work only until cleanupTestCase closes it. A test calls
 * startRunner, collects the trace lines and compares them with expectedStart plus what should
 * follow. The window test then finds the child's window by process id, reads its properties and
 * geometry, and sends it a close request.
 */
#include "test_main.h"

#include <QFile>
#include <QProcess>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

// Starts the real Lumivo program on the test's X display and looks at its window from
// the outside, as a window manager would.
class TestRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void opensOneWindowAndClosesCleanly_data();
    void opensOneWindowAndClosesCleanly();
    void failingRootViewExitsWithOne();

private:
    // xcb hands out replies in malloc'ed memory that the caller owns, so they are released with
    // free, not delete. A null reply never reaches the deleter, which lets a failed request be
    // held in a Reply and tested like a pointer.
    struct Free {
        void operator()(void* p) const { std::free(p); }
    };
    template <typename T> using Reply = std::unique_ptr<T, Free>;

    [[nodiscard]] xcb_atom_t atom(const char* name) const;
    [[nodiscard]] QByteArray property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const;
    [[nodiscard]] QList<xcb_window_t> viewableWindowsOf(qint64 pid) const;
    void startRunner(QProcess& process, const QStringList& arguments,
                     const QHash<QString, QString>& extraEnvironment);
    [[nodiscard]] static QList<QByteArray> expectedStart(const QStringList& arguments);

    // Stays null when initTestCase skips before connecting; cleanupTestCase relies on that.
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

void TestRunner::initTestCase() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display (the test script starts Xvfb and sets DISPLAY)");
    m_connection = xcb_connect(nullptr, nullptr);
    // xcb_connect returns an object even when connecting fails, so only this check shows the
    // failure. The failed connection still has to be released, which cleanupTestCase does.
    if (xcb_connection_has_error(m_connection))
        QSKIP("the X display cannot be reached");
    // The iterator starts at the first screen, so windows are looked for under that screen's root
    // only.
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
}

void TestRunner::cleanupTestCase() {
    if (m_connection)
        xcb_disconnect(m_connection);
}

xcb_atom_t TestRunner::atom(const char* name) const {
    // The 0 asks the server to create the atom if it does not exist yet, so XCB_ATOM_NONE comes
    // back only when the request itself failed.
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Returns the raw value bytes. The result is empty when the request fails, when the property is
// missing and when its type differs from the one asked for, so callers check the size before they
// read. The length limit of 1024 counts 32-bit units, that is 4096 bytes.
QByteArray TestRunner::property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const {
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, name, type, 0, 1024), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE)
        return QByteArray();
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                      xcb_get_property_value_length(reply.get()));
}

// Looks only at direct children of the root, so a window reparented into a window manager's frame
// would not be found. Unmapped windows of the process are left out.
QList<xcb_window_t> TestRunner::viewableWindowsOf(qint64 pid) const {
    QList<xcb_window_t> out;
    const xcb_atom_t pidAtom = atom("_NET_WM_PID");
    Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr));
    if (!tree)
        return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const QByteArray p = property(children[i], pidAtom, XCB_ATOM_CARDINAL);
        // A single 32-bit CARDINAL arrives as four bytes in this machine's byte order. The size
        // test comes first, so an absent property is never dereferenced.
        if (p.size() != 4 || *reinterpret_cast<const quint32*>(p.constData()) != quint32(pid))
            continue;
        Reply<xcb_get_window_attributes_reply_t> attrs(xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr));
        // A window destroyed since the tree was read gives no attributes and is passed over.
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE)
            out << children[i];
    }
    return out;
}

void TestRunner::startRunner(QProcess& process, const QStringList& arguments,
                             const QHash<QString, QString>& extraEnvironment) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_SCALE_FACTOR", "1");
    // Inherited per-screen factors would multiply with QT_SCALE_FACTOR and upset the pixel sizes
    // the tests expect.
    env.remove("QT_SCREEN_SCALE_FACTORS");
    env.remove("QT_AUTO_SCREEN_SCALE_FACTOR");
    env.insert("LUMIVO_TRACE_WINDOW", "1");
    // The window is under test, not the pages: a bare root keeps it from their state.
    env.insert("LUMIVO_TEST_ROOT_VIEW", "empty");
    // Mesa unloads its software driver before the leak check runs, so what the driver
    // keeps for the process (112 bytes) turns unreachable and is reported with unnamed
    // frames that no suppression can match. Loaded up front, the driver stays mapped and
    // its state stays reachable; the program itself is unchanged.
    const QString driver = QStringLiteral("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");
    if (env.contains("ASAN_OPTIONS") && QFile::exists(driver)) {
        env.insert("LD_PRELOAD", driver);
        // AddressSanitizer refuses to start when another library is loaded ahead of its runtime,
        // as the preload causes, unless this check is off. The option is appended after a colon so
        // the caller's own options remain in force.
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    }
    // Applied last so a test can override the defaults above: the 150 % row replaces
    // QT_SCALE_FACTOR "1" with "1.5".
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        env.insert(it.key(), it.value());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LUMIVO_RUNNER_PATH), arguments);
    QVERIFY2(process.waitForStarted(10000), qPrintable(process.errorString()));
}

// The steps of a start, as the runner traces them: the plugins in their order, the
// arguments handed to the app as UTF-8, then the window.
QList<QByteArray> TestRunner::expectedStart(const QStringList& arguments) {
    QList<QByteArray> steps{"window: plugin: SecureStoragePlugin",
                            "window: plugin: VideoLibrariesPlugin",
                            "window: plugin: VideoOutputPlugin"};
    // Hex keeps an argument on one ASCII line whatever it contains: "ñ" is the bytes C3 B1 and
    // gives "window: argument: c3b1". An empty argument gives the prefix with nothing after it.
    for (const QString& argument : arguments)
        steps << "window: argument: " + argument.toUtf8().toHex();
    return steps;
}

// Expected positions and sizes are device pixels as the X server reports them. At scale 1.5 the
// origin (10, 10) becomes (15, 15) and 1280x720 becomes 1920x1080. The argument row mixes an
// option-like word, a URL, a character outside the BMP and an empty string, which must all survive
// in order.
void TestRunner::opensOneWindowAndClosesCleanly_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QPoint>("origin");
    QTest::addColumn<QSize>("size");
    QTest::newRow("no arguments") << QStringList{} << "1" << QPoint(10, 10) << QSize(1280, 720);
    QTest::newRow("non-ASCII arguments arrive as UTF-8")
        << QStringList{"--ñandú", "カタログ", "http://bob:pw@h.tv/live/bob/pw/1.ts", "😀", ""} << "1"
        << QPoint(10, 10) << QSize(1280, 720);
    // Position and size are logical pixels: a 150 % display scales both.
    QTest::newRow("150 % display") << QStringList{} << "1.5" << QPoint(15, 15) << QSize(1920, 1080);
}

void TestRunner::opensOneWindowAndClosesCleanly() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, scale);
    QFETCH(QPoint, origin);
    QFETCH(QSize, size);
    // If a check below returns early, the destructor kills the runner, so no process outlives its
    // row.
    QProcess runner;
    startRunner(runner, arguments, {{"QT_SCALE_FACTOR", scale}});

    // The window becomes opaque after its first frame; under the sanitizers and a
    // software renderer that can take a while.
    QByteArray trace;
    const bool painted = QTest::qWaitFor(
        [&] {
            // Each read drains the pipe, so the pieces are gathered in trace; a line split over
            // two reads is still found. The wait also ends when the runner exits, which saves the
            // full minute after a crash. For that reason the next check asks for a running process
            // as well.
            trace += runner.readAllStandardOutput();
            return trace.contains("window: opaque") || runner.state() == QProcess::NotRunning;
        },
        60000);
    QVERIFY2(painted && runner.state() == QProcess::Running,
             qPrintable(trace + runner.readAllStandardError()));
    QList<xcb_window_t> windows;
    // The lambda stores its latest result in windows, so the list that ended the wait is the one
    // checked below.
    QVERIFY(QTest::qWaitFor(
        [&] { return !(windows = viewableWindowsOf(runner.processId())).isEmpty(); }, 10000));
    QCOMPARE(windows.size(), 1);
    const xcb_window_t window = windows.first();

    // The whole trace is compared, so an extra, missing or reordered line fails the test. Trimming
    // touches only the two ends of the output; the space after an empty argument's prefix survives
    // because window lines follow it.
    const QList<QByteArray> events = trace.trimmed().split('\n');
    const QList<QByteArray> shown{"window: mapped-transparent", "window: first-frame",
                                  "window: opaque"};
    QCOMPARE(events, expectedStart(arguments) + shown);

    QCOMPARE(property(window, atom("_NET_WM_NAME"), atom("UTF8_STRING")), QByteArray("Lumivo"));
    // The older name property may be stored under different types, so any type is accepted here.
    QCOMPARE(property(window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY), QByteArray("Lumivo"));
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr));
    QVERIFY(geometry);
    QCOMPARE(QSize(geometry->width, geometry->height), size);
    // X gives a position relative to the parent. The window was found directly under the root, so
    // these are screen coordinates.
    QCOMPARE(QPoint(geometry->x, geometry->y), origin);
    // Opaque now: the opacity hint is gone or full.
    const QByteArray opacity = property(window, atom("_NET_WM_WINDOW_OPACITY"), XCB_ATOM_CARDINAL);
    QVERIFY(opacity.isEmpty() ||
            *reinterpret_cast<const quint32*>(opacity.constData()) == 0xFFFFFFFFu);

    // Close it as a window manager does.
    const xcb_atom_t protocols = atom("WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom("WM_DELETE_WINDOW");
    const QByteArray supported = property(window, protocols, XCB_ATOM_ATOM);
    bool canDelete = false;
    // The property is a packed list of four-byte atoms; the bound keeps the last read inside the
    // array.
    for (qsizetype i = 0; i + 4 <= supported.size(); i += 4)
        canDelete |=
            *reinterpret_cast<const xcb_atom_t*>(supported.constData() + i) == deleteWindow;
    QVERIFY(canDelete);
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = protocols;
    event.data.data32[0] = deleteWindow;
    event.data.data32[1] = XCB_CURRENT_TIME;
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the runner.
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&event));
    // xcb only queues requests. No later call waits for a reply, so without the flush the close
    // message could stay in the buffer and the wait below would time out.
    xcb_flush(m_connection);

    QVERIFY2(runner.waitForFinished(60000), "the runner did not exit after its window was closed");
    const QByteArray errors = runner.readAllStandardError();
    // The exit code means something only after a normal exit, so the status is checked first.
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QVERIFY2(runner.exitCode() == 0, errors.constData());
    QVERIFY(!errors.contains("Failed to create view controller."));
}

// The runner has to end by itself here, since nothing asks it to close. Its output must stop after
// the plugin and argument lines, which expectedStart describes in full.
void TestRunner::failingRootViewExitsWithOne() {
    QProcess runner;
    startRunner(runner, {"ñ"}, {{"LUMIVO_TEST_FAIL_ROOT_VIEW", "1"}});
    QVERIFY(runner.waitForFinished(60000));
    const QByteArray errors = runner.readAllStandardError();
    QCOMPARE(runner.exitStatus(), QProcess::NormalExit);
    QVERIFY2(runner.exitCode() == 1, errors.constData());
    QVERIFY2(errors.contains("Failed to create view controller.\n"), errors.constData());
    // The plugins were in place before the root view was tried; no window was ever shown.
    QCOMPARE(runner.readAllStandardOutput().trimmed().split('\n'), expectedStart({"ñ"}));
}

LUMIVO_TEST_MAIN(TestRunner)
#include "tst_runner.moc"
