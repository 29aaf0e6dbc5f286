/*
 * Runs Windows executables under wine and judges them by exit code, standard output lines and
 * standard error; one test instead parses the executable's bytes. initTestCase boots a private
 * prefix and starts a lasting wine server, and m_environment carries the settings that lead later
 * processes to both. Launches in the tests go through wine(), with runner() as the shortcut for
 * the main program, and linesStartingWith picks one kind of report out of a Run. A test scripts
 * the program through environment variables, whose step lists end in "close" so that it exits.
 * Registry changes stay in the shared prefix from one test to the next.
 */
#include "test_main.h"
#include "tst_win32_runner_pe.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <memory>

// The runner's Win32 layer, cross-compiled with a stand-in engine, run under wine: one
// wine prefix for the whole program, booted once.
class TestWin32Runner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void wideToUtf8_data();
    void wideToUtf8();
    void showsTheWindowOnlyAfterTheFirstFrame_data();
    void showsTheWindowOnlyAfterTheFirstFrame();
    void keepsTheViewFillingTheWindow();
    void failingViewControllerEndsWithOne_data();
    void failingViewControllerEndsWithOne();
    void titleBarFollowsTheAppTheme_data();
    void titleBarFollowsTheAppTheme();
    void executableCarriesItsResources();

private:
    // An exitCode of -1 stands for a run that timed out or crashed; the tests accept only 0 or 1.
    // Lines are split at the newline alone, so a carriage return would stay in the line and break
    // an exact comparison.
    struct Run {
        int exitCode = -1;
        QList<QByteArray> lines; // standard output
        QByteArray errors;
    };
    [[nodiscard]] Run wine(const QString& program, const QStringList& arguments,
                           const QHash<QString, QString>& extraEnvironment = {});
    [[nodiscard]] Run runner(const QStringList& arguments,
                             const QHash<QString, QString>& extraEnvironment = {});
    void setLightThemeValue(const QString& type, const QString& value);
    [[nodiscard]] static QList<QByteArray> linesStartingWith(const Run& run,
                                                             const QByteArray& prefix);

    QString m_wine;
    QString m_bin;
    // Created only after the skip checks, so cleanupTestCase takes null to mean that there is no
    // server to stop. The directory is deleted with this object, after the server has been told to
    // end.
    std::unique_ptr<QTemporaryDir> m_prefix;
    // The base for each process started here. wine() changes a copy, so one run's overrides do not
    // leak into the next.
    QProcessEnvironment m_environment;
    QElapsedTimer m_elapsed;
};

void TestWin32Runner::initTestCase() {
    m_elapsed.start();
    m_bin = QStringLiteral(LUMIVO_WIN32_RUNNER_DIR);
    if (m_bin.isEmpty())
        QSKIP("no mingw-w64 compiler was found when the build was configured");
    m_wine = QStandardPaths::findExecutable(QStringLiteral("wine"));
    if (m_wine.isEmpty())
        QSKIP("wine is not installed");
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("no X display for wine's windows (the test script starts Xvfb)");
    // From here on a problem is a failure and no longer a skip: the build had a compiler, so the
    // program has to be there.
    QVERIFY(QFile::exists(m_bin + "/Lumivo.exe"));

    m_prefix = std::make_unique<QTemporaryDir>();
    QVERIFY(m_prefix->isValid());
    m_environment = QProcessEnvironment::systemEnvironment();
    // Keeps the tests out of the user's own wine prefix. It must be set before wineboot runs,
    // because that creates the prefix at this path.
    m_environment.insert("WINEPREFIX", m_prefix->path());
    m_environment.insert("WINEARCH", "win64");
    // Silences wine's own diagnostics, which would otherwise mix with the program's messages on
    // standard error.
    m_environment.insert("WINEDEBUG", "-all");
    // No .NET or HTML engine to install into the prefix and no desktop menu entries to
    // write: nothing here needs them, and booting the prefix is most of the test's time.
    m_environment.insert("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d");
    // Wine decodes the Unix command line with the locale's character set.
    m_environment.insert("LANG", "C.UTF-8");
    // LC_ALL outranks LANG and the other locale variables, so an inherited value cannot undo the
    // UTF-8 setting.
    m_environment.insert("LC_ALL", "C.UTF-8");
    // An inherited preload would be loaded into wine's processes as well.
    m_environment.remove("LD_PRELOAD");

    QProcess boot;
    boot.setProcessEnvironment(m_environment);
    boot.start(QStandardPaths::findExecutable(QStringLiteral("wineboot")), {"--init"});
    // If wineboot is not found, the start fails and this wait returns false, so that case ends
    // here too.
    QVERIFY2(boot.waitForFinished(240000), "wineboot did not finish");
    QCOMPARE(boot.exitCode(), 0);
    // One wine server for the whole program. Left to itself it ends a few seconds after
    // its last program, and a program started as it ends fails at once, with no word.
    QProcess server;
    server.setProcessEnvironment(m_environment);
    server.start(QStandardPaths::findExecutable(QStringLiteral("wineserver")), {"--persistent"});
    // The command puts the server in the background and returns, so this waits for the launch and
    // not for the server's end.
    QVERIFY2(server.waitForFinished(30000), "wineserver did not start");
    qInfo("wine prefix booted in %lld ms", m_elapsed.elapsed());
}

void TestWin32Runner::cleanupTestCase() {
    if (!m_prefix)
        return;
    QProcess server;
    server.setProcessEnvironment(m_environment);
    // A persistent server does not end by itself. The same environment is needed because
    // WINEPREFIX decides which server receives the request.
    server.start(QStandardPaths::findExecutable(QStringLiteral("wineserver")), {"--kill"});
    server.waitForFinished(30000);
    qInfo("wine tests took %lld ms", m_elapsed.elapsed());
}

// Runs one program to its end and gathers its results. It makes no test checks itself, so callers
// must look at exitCode before they trust the output.
TestWin32Runner::Run TestWin32Runner::wine(const QString& program, const QStringList& arguments,
                                           const QHash<QString, QString>& extraEnvironment) {
    QProcessEnvironment env = m_environment;
    for (auto it = extraEnvironment.begin(); it != extraEnvironment.end(); ++it)
        env.insert(it.key(), it.value());
    QProcess process;
    process.setProcessEnvironment(env);
    // The arguments go as a list with no shell between, so "a b" stays one argument.
    process.start(m_wine, QStringList{program} + arguments);
    Run run;
    // After a kill the second wait collects the process. exitCode keeps its -1 and lines stays
    // empty, so partial output is never taken for a result.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        run.errors = "timed out";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    // Splitting an empty array would give one empty line, so no output is kept apart as an empty
    // list. Just one final newline is dropped: "a\n" gives one line, while a lone "\n" gives one
    // empty line.
    if (!out.isEmpty())
        run.lines = out.chopped(out.endsWith('\n') ? 1 : 0).split('\n');
    run.errors = process.readAllStandardError();
    return run;
}

TestWin32Runner::Run TestWin32Runner::runner(const QStringList& arguments,
                                             const QHash<QString, QString>& extraEnvironment) {
    return wine(m_bin + "/Lumivo.exe", arguments, extraEnvironment);
}

// Writes to the current user's registry inside the prefix. "/f" overwrites an existing value
// without the question that reg would otherwise ask. The type is a parameter so that a test can
// also store the value as text.
void TestWin32Runner::setLightThemeValue(const QString& type, const QString& value) {
    const Run run =
        wine("reg", {"add", R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize)",
                     "/v", "AppsUseLightTheme", "/t", type, "/d", value, "/f"});
    QVERIFY2(run.exitCode == 0, run.errors.constData());
}

// Keeps the lines whole, in order and with duplicates, so callers can check how often something
// was reported as well as what.
QList<QByteArray> TestWin32Runner::linesStartingWith(const Run& run, const QByteArray& prefix) {
    QList<QByteArray> out;
    for (const QByteArray& line : run.lines)
        if (line.startsWith(prefix))
            out << line;
    return out;
}

// The pair d83d de00 stands for U+1F600, in UTF-8 the bytes F0 9F 98 80. Malformed input must give
// an empty result as a whole: in 0041 d83d 0042 the lone surrogate also costs the valid "A" and
// "B" around it.
void TestWin32Runner::wideToUtf8_data() {
    // UTF-16 code units as four hex digits each; "none" is no text at all.
    QTest::addColumn<QString>("wide");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("no text") << "none" << QByteArray();
    QTest::newRow("ASCII") << "004c0075006d00690076006f" << QByteArray("Lumivo");
    QTest::newRow("two-byte") << "00f1" << QByteArray("ñ");
    QTest::newRow("three-byte") << "30ab30bf30ed30b0" << QByteArray("カタログ");
    QTest::newRow("surrogate pair") << "d83dde00" << QByteArray("😀");
    QTest::newRow("lone high surrogate") << "0041d83d0042" << QByteArray();
    QTest::newRow("lone low surrogate") << "de00" << QByteArray();
    QTest::newRow("surrogates swapped") << "de00d83d" << QByteArray();
}

void TestWin32Runner::wideToUtf8() {
    QFETCH(QString, wide);
    QFETCH(QByteArray, utf8);
    const Run run = wine(m_bin + "/layer_probe.exe", {"wide-to-utf8", wide});
    QVERIFY2(run.exitCode == 0, QByteArray("exit code " + QByteArray::number(run.exitCode) + ": " +
                                           run.errors).constData());
    // One line is required even for an empty result, where the probe must still print a bare
    // newline. That tells "converted to nothing" from "printed nothing".
    QCOMPARE(run.lines.size(), 1);
    QCOMPARE(QByteArray::fromHex(run.lines.first()), utf8);
}

// 96 DPI is 100 %, so 144 DPI is a factor of 1.5: the origin 10,10 becomes 15,15 and 1280x720
// becomes 1920x1080.
void TestWin32Runner::showsTheWindowOnlyAfterTheFirstFrame_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("dpi");
    QTest::addColumn<QByteArray>("windowRect");
    QTest::newRow("100 %, no arguments") << QStringList{} << "96" << QByteArray("10,10 1280x720");
    QTest::newRow("non-ASCII arguments")
        << QStringList{"--ñandú", "カタログ", "a b", "😀"} << "96" << QByteArray("10,10 1280x720");
    // Origin and outer size, frame included, scale with the monitor's DPI.
    QTest::newRow("150 %") << QStringList{} << "144" << QByteArray("15,15 1920x1080");
}

// Follows one start through its report lines: arguments, project, plugins, first frame, visibility
// and release. The "close" step ends the program, so its output is complete when it is checked.
void TestWin32Runner::showsTheWindowOnlyAfterTheFirstFrame() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, dpi);
    QFETCH(QByteArray, windowRect);
    const Run run =
        runner(arguments, {{"LUMIVO_STANDIN_DPI", dpi}, {"LUMIVO_STANDIN_STEPS", "close"}});
    QVERIFY2(run.exitCode == 0, run.errors.constData());
    QVERIFY2(!run.errors.contains("Failed to create view controller."), run.errors.constData());

    QList<QByteArray> expectedArguments;
    for (const QString& argument : arguments)
        expectedArguments << "argument: " + argument.toUtf8().toHex();
    QCOMPARE(linesStartingWith(run, "argument: "), expectedArguments);
    QCOMPARE(linesStartingWith(run, "project: "),
             QList<QByteArray>{R"(project: data\ui_assets data\icudtl.dat data\app.so entry '')"});
    // The lists are compared in order, so the plugins must also be registered in this sequence.
    QCOMPARE(linesStartingWith(run, "plugin: "),
             (QList<QByteArray>{"plugin: secure storage with SecureStoragePlugin",
                                "plugin: video libraries with VideoLibrariesPlugin",
                                "plugin: video output with VideoOutputPlugin"}));

    // The view was made as large as the client area and fills it from the start.
    const QList<QByteArray> frame = linesStartingWith(run, "frame 1: ");
    QCOMPARE(frame.size(), 1);
    // The first "view: " line carries the size, and mid(6) cuts off that prefix. value(0) gives an
    // empty array if the line is missing, so the comparison fails instead of reading past the
    // list. The frame line must show the window still hidden, with view and client area both at
    // that size.
    const QByteArray viewSize = linesStartingWith(run, "view: ").value(0).mid(6);
    QCOMPARE(frame.first(), "frame 1: window hidden at " + windowRect + ", view " + viewSize +
                                ", client " + viewSize);
    QCOMPARE(linesStartingWith(run, "after frame 1: "),
             QList<QByteArray>{"after frame 1: window visible"});
    // Closing released the view, once.
    QCOMPARE(run.lines.last(), QByteArray("view: released"));
}

// The steps are played in one run, and each kind of report is then checked by its prefix.
void TestWin32Runner::keepsTheViewFillingTheWindow() {
    const Run run =
        runner({}, {{"LUMIVO_STANDIN_STEPS", "resize,activate,font-change,dpi-change,close"}});
    QVERIFY2(run.exitCode == 0, run.errors.constData());
    // The child follows the client area: made at its first size, resized with it.
    const QByteArray madeAt = linesStartingWith(run, "view: ").value(0).mid(6);
    const QRegularExpression sizes(QStringLiteral("^resized: view (\\S+), client (\\S+)$"));
    const QRegularExpressionMatch resized =
        sizes.match(QString::fromUtf8(linesStartingWith(run, "resized: ").value(0)));
    QVERIFY2(resized.hasMatch(), run.lines.join('\n').constData());
    QCOMPARE(resized.captured(1), resized.captured(2));
    // Without a real change of size, the equality above would hold even if the view had ignored
    // the resize.
    QVERIFY(resized.captured(1) != QString::fromUtf8(madeAt));
    QCOMPARE(linesStartingWith(run, "activated: "), QList<QByteArray>{"activated: focus on view"});
    QCOMPARE(linesStartingWith(run, "fonts: "), QList<QByteArray>{"fonts: reloaded"});
    // Moved to a 100 % monitor, the window takes the rectangle Windows suggests.
    const QList<QByteArray> moved = linesStartingWith(run, "dpi-changed: ");
    QCOMPARE(moved.size(), 1);
    // Only the window's rectangle is fixed here; the view size that follows on the line is left
    // open.
    QVERIFY2(moved.first().startsWith("dpi-changed: window at 100,100 1296x759, view "),
             moved.first().constData());
}

void TestWin32Runner::failingViewControllerEndsWithOne_data() {
    QTest::addColumn<QString>("failure");
    QTest::newRow("no engine") << "engine";
    QTest::newRow("no view") << "view";
}

// Both failures must look the same from outside: exit code 1, the message, and a view release as
// the last line. Unlike in the X test, the plugins must not have been registered by this point.
void TestWin32Runner::failingViewControllerEndsWithOne() {
    QFETCH(QString, failure);
    const Run run = runner({"ñ"}, {{"LUMIVO_STANDIN_FAIL", failure}});
    QCOMPARE(run.exitCode, 1);
    // Written by the C runtime in text mode, so the line ends as Windows lines do.
    QVERIFY2(run.errors.contains("Failed to create view controller.\r\n"), run.errors.constData());
    // Nothing was registered or drawn, let alone shown.
    QVERIFY(linesStartingWith(run, "plugin: ").isEmpty());
    QVERIFY(linesStartingWith(run, "frame ").isEmpty());
    QCOMPARE(run.lines.last(), QByteArray("view: released"));
}

// Each row lists the title bar reports in order, first from the start and then from the switch to
// light mode. The stored value is inverted: 0, not light, gives attribute 1, and 1 gives 0. The
// text row expects a single report, because a text value sets nothing at the start.
void TestWin32Runner::titleBarFollowsTheAppTheme_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QList<QByteArray>>("attributes");
    // Switching Windows to light mode while it runs turns the title bar light.
    QTest::newRow("dark, then light")
        << "REG_DWORD"
        << "0" << QList<QByteArray>{"title-bar: attribute 20 = 1", "title-bar: attribute 20 = 0"};
    QTest::newRow("light") << "REG_DWORD"
                           << "1"
                           << QList<QByteArray>{"title-bar: attribute 20 = 0",
                                                "title-bar: attribute 20 = 0"};
    // Only a number counts; until the switch writes one, the title bar stays the system's.
    QTest::newRow("text") << "REG_SZ"
                          << "0" << QList<QByteArray>{"title-bar: attribute 20 = 0"};
}

void TestWin32Runner::titleBarFollowsTheAppTheme() {
    QFETCH(QString, type);
    QFETCH(QString, value);
    QFETCH(QList<QByteArray>, attributes);
    // Written before the start because the first report depends on it. Each row overwrites both
    // value and type, so the order of the rows does not matter.
    setLightThemeValue(type, value);
    const Run run = runner({}, {{"LUMIVO_STANDIN_STEPS", "light-theme,close"}});
    QVERIFY2(run.exitCode == 0, run.errors.constData());
    QCOMPARE(linesStartingWith(run, "title-bar: "), attributes);
}

// Reads the file directly and starts no program, so it checks what was linked into the executable.
void TestWin32Runner::executableCarriesItsResources() {
    QFile file(m_bin + "/Lumivo.exe");
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<PeResources> resources = PeResources::read(file.readAll());
    // Stops before the optional is dereferenced when the bytes cannot be read as resources.
    QVERIFY(resources);

    const std::optional<PeResources::Version> version = resources->version();
    QVERIFY(version);
    // The numeric version has four dotted parts, while the strings below write the same build as
    // "1.0.8+38".
    QCOMPARE(version->fileVersion, QStringLiteral("1.0.8.38"));
    QCOMPARE(version->productVersion, QStringLiteral("1.0.8.38"));
    const QMap<QString, QString> strings{
        {"CompanyName", "Lumivo"},          {"FileDescription", "Lumivo"},
        {"FileVersion", "1.0.8+38"},        {"InternalName", "Lumivo"},
        {"OriginalFilename", "Lumivo.exe"}, {"ProductName", "Lumivo"},
        {"ProductVersion", "1.0.8+38"}};
    // A missing string reads as empty and fails the comparison; strings beyond this table go
    // unnoticed.
    for (auto it = strings.begin(); it != strings.end(); ++it)
        QCOMPARE(version->strings.value(it.key()), it.value());

    QList<PeResources::IconImage> sizes;
    for (int side : {16, 32, 48, 64, 128, 256})
        sizes << PeResources::IconImage{QSize(side, side), 32};
    // Compared as a whole list, so the images must be in ascending size with none missing or
    // added.
    QCOMPARE(resources->iconGroup(101), sizes);

    QXmlStreamReader manifest(resources->find(PeResources::kManifest, 1));
    QString level, uiAccess, dpiAwareness;
    QStringList systems;
    while (!manifest.atEnd()) {
        if (manifest.readNext() != QXmlStreamReader::StartElement)
            continue;
        // name() is the local name without its namespace prefix, so the elements match whatever
        // prefix the manifest gives them.
        if (manifest.name() == u"requestedExecutionLevel") {
            level = manifest.attributes().value("level").toString();
            uiAccess = manifest.attributes().value("uiAccess").toString();
        } else if (manifest.name() == u"dpiAwareness") {
            // This call moves the reader on to the closing tag, and the loop goes on from there.
            dpiAwareness = manifest.readElementText();
        } else if (manifest.name() == u"supportedOS") {
            systems << manifest.attributes().value("Id").toString();
        }
    }
    // The loop also ends when parsing fails, so the values are only trusted once this shows that
    // the whole document was read.
    QVERIFY2(!manifest.hasError(), qPrintable(manifest.errorString()));
    QCOMPARE(level, QStringLiteral("asInvoker"));
    QCOMPARE(uiAccess, QStringLiteral("false"));
    QCOMPARE(dpiAwareness, QStringLiteral("PerMonitorV2"));
    // Windows 10 (and 11, which shares its id).
    QCOMPARE(systems, QStringList{"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"});
}

LUMIVO_TEST_MAIN(TestWin32Runner)
#include "tst_win32_runner.moc"
