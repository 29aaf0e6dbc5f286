/*
 * Runs the built program in a private home folder, sends it X key events and judges its state from
 * the lines it prints. start() sets up the environment and the process; readTrace() then drains
 * both output streams into m_lines, m_window and a timeline, and the waits and queries work on
 * those. Seeding has to come before start(), and keys can go out only after the trace has named
 * the window. A wait that fails prints the timeline. On destruction the program is ended first and
 * its keyring entries are removed after that.
 */
#include "e2e_driver.h"

#include "async_test.h"
#include "seeded_catalog.h"

#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "linking/linking_service.h"
#include "utils/device_registry_service.h"
#include "utils/device_service.h"
#include "utils/json_values.h"
#include "utils/secure_storage_service.h"
#include "utils/session_service.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>

namespace lumivo::test {

namespace {

QString xdotool() {
    return QStandardPaths::findExecutable(QStringLiteral("xdotool"));
}

// Mesa's software driver, loaded up front under the sanitizers (see tst_runner.cpp).
void pinDriver(QProcessEnvironment& env) {
    const QString driver = QStringLiteral("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so");
    // Applies only when the inherited environment already has ASAN_OPTIONS and the driver file
    // exists; otherwise the environment stays as it was.
    if (env.contains(QStringLiteral("ASAN_OPTIONS")) && QFile::exists(driver)) {
        env.insert(QStringLiteral("LD_PRELOAD"), driver);
        // Preloading puts the driver ahead of the sanitizer's runtime, which its link order check
        // would reject at start-up. The option is appended, so those already set are kept.
        env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) +
                                                       QStringLiteral(":verify_asan_link_order=0"));
    }
}

} // namespace

E2eDriver::E2eDriver() {
    // These four names must match the XDG folders that start() exports, and supportFolder() and
    // preferences() build on two of them.
    for (const char* sub : {"/config", "/data", "/cache", "/state"})
        QDir().mkpath(m_home.path() + QLatin1String(sub));
}

E2eDriver::~E2eDriver() {
    // The program has to be gone before removeSecrets() runs, or it could write a keyring entry
    // again after its removal. The home folder still exists here, since members are destroyed
    // after this body, so the catalog can still be read for its credential keys.
    if (isRunning()) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    removeSecrets();
}

QString E2eDriver::programPath() {
    return QStringLiteral(LUMIVO_BINARY_DIR "/bin/Lumivo");
}

QString E2eDriver::unavailableReason() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return QStringLiteral("no X display (the test script starts Xvfb and sets DISPLAY)");
    if (xdotool().isEmpty())
        return QStringLiteral("xdotool is not installed (scripts/packages.txt)");
    if (!QFile::exists(programPath()))
        return QStringLiteral("the Lumivo program is not built: ") + programPath();
    return {};
}

QString E2eDriver::supportFolder() const {
    return m_home.path() + QStringLiteral("/data/Lumivo/Lumivo");
}

QString E2eDriver::catalogPath() const {
    return supportFolder() + QStringLiteral("/lumivo_catalog.db");
}

PreferencesStore E2eDriver::preferences() const {
    return PreferencesStore(m_home.path() + QStringLiteral("/config/Lumivo/Lumivo.conf"));
}

void E2eDriver::seedSession(const QVariantMap& session) {
    preferences().setString(SessionService::kSessionKey, json_values::encodeObject(session));
}

bool E2eDriver::installCatalog(SeededCatalog& catalog) {
    // Everything into the main file, so one file is the whole catalog.
    catalog.connection().exec("PRAGMA wal_checkpoint(TRUNCATE)");
    QDir().mkpath(supportFolder());
    // QFile::copy() does not overwrite, so a catalog left by an earlier call must go first.
    QFile::remove(catalogPath());
    return QFile::copy(catalog.path(), catalogPath());
}

bool E2eDriver::start(const Options& options) {
    m_process = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString home = m_home.path();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
    env.insert(QStringLiteral("LUMIVO_TRACE_UI"), QStringLiteral("1"));
    // The silent update check stays off, as in every automated run.
    env.insert(QStringLiteral("LUMIVO_TEST_RUN"), QStringLiteral("1"));
    // The start-up's steps, with the times they come at, for a failure's report.
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("lumivo.Startup.debug=true"));
    if (!options.accountServer.isEmpty())
        env.insert(QStringLiteral("LUMIVO_TEST_ACCOUNT_SERVER"), options.accountServer);
    pinDriver(env);
    // The test's own entries go in last, so they win over the ones above: a QT_SCALE_FACTOR of "2"
    // in the options replaces the "1".
    for (auto it = options.environment.begin(); it != options.environment.end(); ++it)
        env.insert(it.key(), it.value());
    m_process->setProcessEnvironment(env);
    // Started before the process, so the times in the timeline include the launch itself.
    m_clock.start();
    m_process->start(programPath(), options.arguments);
    if (!m_process->waitForStarted(10000)) {
        qWarning("Lumivo did not start: %s", qPrintable(m_process->errorString()));
        return false;
    }
    return true;
}

bool E2eDriver::isRunning() const {
    return m_process && m_process->state() != QProcess::NotRunning;
}

qint64 E2eDriver::processId() const {
    return m_process ? m_process->processId() : 0;
}

void E2eDriver::readTrace() {
    if (!m_process)
        return;
    m_pending += m_process->readAllStandardOutput();
    const QByteArray errors = m_process->readAllStandardError();
    m_errors += errors;
    m_pendingErrors += errors;
    // Output arrives in chunks that can end in mid-line, so only text up to a newline is taken and
    // the rest waits for the next read: "page: Ho" followed by "me\n" gives one line, "page:
    // Home". Log lines are handled before trace lines, so within one read the timeline does not
    // show the true order between the two streams.
    qsizetype end = 0;
    while ((end = m_pendingErrors.indexOf('\n')) >= 0) {
        m_timeline.append({m_clock.elapsed(), "  log: " + m_pendingErrors.left(end)});
        m_pendingErrors.remove(0, end + 1);
    }
    while ((end = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.left(end).trimmed();
        m_pending.remove(0, end + 1);
        // The prefix is 11 characters long; what follows is the window id that keyboard() passes
        // to xdotool.
        if (line.startsWith("ui: window "))
            m_window = QString::fromLatin1(line.mid(11));
        m_lines << line;
        m_timeline.append({m_clock.elapsed(), line});
    }
}

QList<QByteArray> E2eDriver::trace() {
    readTrace();
    return m_lines;
}

bool E2eDriver::waitFor(const std::function<bool()>& condition, int timeoutMs) {
    const bool met = QTest::qWaitFor(
        [&] {
            readTrace();
            // The end of the program also stops the wait, so a crash does not cost the whole
            // time-out. That is why the condition is tested again below, after the last output has
            // been read: a program that printed the awaited line and then ended still counts as a
            // success.
            return condition() || !isRunning();
        },
        timeoutMs);
    readTrace();
    if (met && condition())
        return true;
    QByteArray timed;
    for (const auto& [ms, text] : m_timeline)
        timed += QByteArray::number(double(ms) / 1000.0, 'f', 2) + " s  " + text.left(400) + '\n';
    // Each entry is cut to 400 bytes and only the last 16000 bytes are printed, which keeps the
    // part nearest the failure.
    std::fprintf(stderr, "--- Lumivo, %.2f s after its start ---\n%s---\n",
                 double(m_clock.elapsed()) / 1000.0, timed.right(16000).constData());
    return false;
}

bool E2eDriver::waitForLine(const QByteArray& line, int timeoutMs) {
    // Compares whole lines and looks at the entire trace since the driver was made, so a line that
    // came earlier satisfies the wait at once.
    return waitFor([&] { return m_lines.contains(line); }, timeoutMs);
}

bool E2eDriver::waitForPage(const QString& type, int timeoutMs) {
    return waitFor([&] { return currentPage() == type; }, timeoutMs);
}

bool E2eDriver::waitForFocus(const QString& objectName, int timeoutMs) {
    return waitFor([&] { return focused() == objectName; }, timeoutMs);
}

QString E2eDriver::latest(const QByteArray& prefix) {
    // Searches from the end, so the newest line wins: after "page: A", "focus: x", "page: B" the
    // prefix "page: " gives "B". Without a match the result is empty.
    for (auto it = m_lines.crbegin(); it != m_lines.crend(); ++it)
        if (it->startsWith(prefix))
            return QString::fromUtf8(it->mid(prefix.size()));
    return {};
}

QString E2eDriver::currentPage() {
    return latest("page: ");
}

QString E2eDriver::focused() {
    return latest("focus: ");
}

QString E2eDriver::destination() {
    return latest("shell: ");
}

QString E2eDriver::player() {
    return latest("player: ");
}

QStringList E2eDriver::snacks() {
    QStringList out;
    for (const QByteArray& line : m_lines)
        if (line.startsWith("snack: "))
            out << QString::fromUtf8(line.mid(7));
    return out;
}

bool E2eDriver::keyboard(const QStringList& arguments) {
    readTrace();
    // The id is known only once the "ui: window" line has been read, so a key sent before that
    // fails instead of going to some other window.
    if (m_window.isEmpty() || !isRunning())
        return false;
    // No window manager runs on the test display: give the window the input focus,
    // then type through XTEST, which reaches whichever window has it.
    const int focused = QProcess::execute(
        xdotool(), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), m_window});
    const int typed = QProcess::execute(xdotool(), arguments);
    return focused == 0 && typed == 0;
}

bool E2eDriver::press(const QString& key) {
    return keyboard({QStringLiteral("key"), key});
}

bool E2eDriver::type(const QString& text) {
    return keyboard({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("10"), text});
}

bool E2eDriver::pressUntil(const QString& key, const std::function<bool()>& reached, int presses) {
    readTrace();
    for (int i = 0; i < presses && !reached(); ++i) {
        qsizetype lines = m_lines.size();
        if (!press(key))
            break;
        // This press's focus line (not the passing "none" of a page that goes), or a page
        // that has not taken the key yet; then what else the press brings (a page's own
        // line comes a moment after the focus of the page under it).
        QElapsedTimer quiet;
        bool moved = false;
        const bool settled = QTest::qWaitFor(
            [&] {
                readTrace();
                if (reached() || !isRunning())
                    return true;
                // Looks only at lines that came since the previous poll. Once set, moved stays set
                // for the rest of this press.
                for (qsizetype line = lines; line < m_lines.size(); ++line)
                    moved |= m_lines[line].startsWith("focus: ") &&
                             !m_lines[line].startsWith("focus: none");
                // The first poll starts the timer and each new line restarts it. With a focus line
                // at 40 ms and a page line at 150 ms, the press settles at about 450 ms, after 300
                // ms without output. A press that moves no focus runs into the 2000 ms limit, and
                // the loop then presses again.
                if (m_lines.size() != lines || !quiet.isValid()) {
                    lines = m_lines.size();
                    quiet.start();
                }
                return moved && quiet.elapsed() >= 300;
            },
            2000);
        Q_UNUSED(settled);
    }
    // Covers each way out of the loop, including a key that could not be sent. The 1 ms time-out
    // makes this a final check that also prints the timeline on failure.
    return waitFor(reached, 1);
}

bool E2eDriver::pressUntilFocus(const QString& key, const QString& objectName, int presses) {
    return pressUntil(
        key, [&] { return focused() == objectName; }, presses);
}

int E2eDriver::waitForExit(int timeoutMs) {
    if (!m_process)
        return -1;
    // Reading goes on during the wait, so the program's last lines still reach the trace and
    // errors().
    const bool ended = QTest::qWaitFor(
        [&] {
            readTrace();
            return !isRunning();
        },
        timeoutMs);
    readTrace();
    if (!ended) {
        m_process->kill();
        m_process->waitForFinished(10000);
        return -1;
    }
    if (m_process->exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process->exitCode();
}

QByteArray E2eDriver::errors() {
    readTrace();
    return m_errors;
}

qint64 E2eDriver::itemsOfList(const QString& name) const {
    // An existing list without items gives 0, while -1 means that the catalog or the list could
    // not be found or read.
    if (!QFile::exists(catalogPath()))
        return -1;
    try {
        SQLite::Database db(catalogPath().toStdString(), SQLite::OPEN_READONLY);
        // The running program may hold a lock on the database; the query retries for up to two
        // seconds before it throws, which ends as -1 below.
        db.setBusyTimeout(2000);
        SQLite::Statement list(db, "SELECT id FROM sources WHERE name = ?");
        list.bind(1, name.toStdString());
        if (!list.executeStep())
            return -1;
        SQLite::Statement items(db, "SELECT COUNT(*) FROM items WHERE source_id = ?");
        items.bind(1, list.getColumn(0).getInt64());
        return items.executeStep() ? items.getColumn(0).getInt64() : -1;
    } catch (const std::exception&) {
        return -1; // not created yet, or being migrated
    }
}

void E2eDriver::removeSecrets() {
    // The program's own name in the keyring: the entries it may have made here.
    QStringList keys{SessionService::kSessionKey,   DeviceService::kSecureIdKey,
                     LinkingService::kTokenKey,     LinkingService::kDeviceIdKey,
                     LinkingService::kSecretKeyKey, LinkingService::kRefsKey};
    keys << DeviceRegistryService::secretKeys();
    // The lists' credential keys are known only from the catalog. If it cannot be read, the fixed
    // keys above are still removed.
    if (QFile::exists(catalogPath())) {
        try {
            CatalogDb db = CatalogDb::open(catalogPath());
            const Clock& clock = Clock::system();
            for (const Source& source : CatalogRepository(db, clock).sources())
                if (source.credentialKey)
                    keys << *source.credentialKey;
        } catch (const std::exception& e) {
            qWarning("could not read the lists of the finished program: %s", e.what());
        }
    }
    SecureStorageService store;
    // Each key has its own try block, so one failed removal gives a warning and the remaining keys
    // are still tried.
    for (const QString& key : keys) {
        try {
            await(store.remove(key));
        } catch (const std::exception& e) {
            qWarning("could not remove %s from the keyring: %s", qPrintable(key), e.what());
        }
    }
}

} // namespace lumivo::test
