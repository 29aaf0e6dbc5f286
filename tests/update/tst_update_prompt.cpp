/*
 * Drives the update prompt from check to installer start without a real dialog, a real wait or a
 * real process launch. initTestCase replaces the hooks of UpdateInstaller and UpdatePrompt with
 * lambdas that write into the test object's fields, and points the service at a local HTTPS
 * fixture server. A test publishes a signed notice there, runs checkNow or checkOnStartup with a
 * RecordingView, then compares what the view and the hooks recorded. The hooks are process-wide
 * and stay installed for the whole run, so init resets the recorded state and the install marker
 * before each test and each data row.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "test_main.h"

#include "update/update_installer.h"
#include "update/update_prompt.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

#include <sodium.h>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Records what the prompt shows and answers its dialogs as told.
class RecordingView : public UpdatePromptView {
public:
    // Reply that askToUpdate gives to an offer. Set it to false before the check to decline the
    // update.
    bool answer = true;
    bool mountedFlag = true;
    QStringList messages;
    QStringList offers;
    QStringList progressTitles;
    QStringList progressTexts;
    // A count rather than a flag, so a test can tell that a later check opened and closed no
    // further progress dialog.
    int progressClosed = 0;
    QStringList results;

    bool isMounted() const override { return mountedFlag; }
    void showMessage(const QString& text) override { messages << text; }
    // Title and content are stored as one string joined by '|', so a single comparison covers
    // both. The coroutine never suspends, so the answer is ready as soon as the prompt asks.
    QCoro::Task<bool> askToUpdate(const QString& title, const QString& content) override {
        offers << title + u'|' + content;
        co_return answer;
    }
    void showProgress(const QString& title) override { progressTitles << title; }
    // The fraction is ignored; tests look at the text, which the prompt has already turned into a
    // percentage.
    void setProgress(double, const QString& text) override { progressTexts << text; }
    void closeProgress() override { ++progressClosed; }
    QCoro::Task<> showResult(const QString& title, const QString& message) override {
        results << title + u'|' + message;
        co_return;
    }
};

// Holds one fresh key pair per test object. The public half goes into the service's configuration,
// so notices made here verify there and nowhere else.
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    Signer() {
        // sodium_init returns 1 when the library is already initialised, so only a negative value
        // is a failure. It has to run before the key pair is generated.
        if (sodium_init() < 0)
            qFatal("sodium");
        crypto_sign_keypair(pk, sk);
    }
    // Signs the exact bytes of `data` and carries them as a JSON string, not as a nested object:
    // re-serialising an object could change its bytes and break the signature.
    QByteArray notice(const QByteArray& data) const {
        QByteArray sig(crypto_sign_BYTES, '\0');
        // The length output is nullptr because a detached signature always fills
        // crypto_sign_BYTES, the size `sig` was given.
        crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.constData()),
                             quint64(data.size()), sk);
        return QJsonDocument(QJsonObject{{"v", 1},
                                         {"kid", "00000000000000aa"},
                                         {"datos", QString::fromUtf8(data)},
                                         {"firma", QString::fromLatin1(sig.toBase64())}})
            .toJson(QJsonDocument::Compact);
    }
};

} // namespace

class TestUpdatePrompt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void perUserInstall_data();
    void perUserInstall();
    void installStartsInstallerThenEnds();
    void offerTexts();
    void manualCheckOutcomes_data();
    void manualCheckOutcomes();
    void startupCheckRunsOnceAfterDelay();
    void startupCheckSkippedInTestRuns();
    void acceptedUpdateDownloadsAndInstalls();
    void failedDownloadShowsResult();

private:
    void publish(qint64 build, const QByteArray& installer, const QString& sha = {});

    Signer m_signer;
    std::unique_ptr<FixtureServer> m_server;
    // Acts as the install folder: the executable path hook points into it, and the uninstaller
    // file placed there makes the app count as installed.
    QTemporaryDir m_appDir;
    QTemporaryDir m_cache;
    QStringList m_started;
    // -1 means that exitProcess was not called, which keeps "no exit" distinct from a normal exit
    // with code 0.
    int m_exitCode = -1;
    bool m_startSucceeds = true;
    ManualClock m_clock;
    // Built on m_clock and declared after it, so it is destroyed first.
    std::unique_ptr<ManualTimerSource> m_timers;
};

void TestUpdatePrompt::initTestCase() {
    m_server = std::make_unique<FixtureServer>(FixtureServer::Options{true});
    // The fixture server's certificate is not known to the system, so it joins the process-wide
    // TLS defaults. This must happen before the first https request, or the handshake would be
    // refused.
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromData(m_server->certificatePem()));
    QSslConfiguration::setDefaultConfiguration(conf);
    m_timers = std::make_unique<ManualTimerSource>(m_clock);

    InstallerPlatform& p = UpdateInstaller::platform();
    p.executablePath = [this] { return m_appDir.filePath("Lumivo.exe"); };
    // An empty path stands for an unset variable, so install() takes the app for an all-users
    // installation.
    p.localAppData = [] { return QString(); };
    p.startDetached = [this](const QString& program, const QStringList& args) {
        m_started = QStringList{program} + args;
        return m_startSucceeds;
    };
    p.exitProcess = [this](int code) { m_exitCode = code; };

    UpdatePrompt::Environment& env = UpdatePrompt::environment();
    // The part after the plus is the running build: publish(38, ...) offers nothing new, while
    // publish(40, ...) is an update.
    env.version = [] { return QStringLiteral("1.0.8+38"); };
    env.timers = m_timers.get();
    // Runs for each service the prompt needs. The services share m_cache, so a downloaded
    // installer ends up under its "updates" folder.
    env.makeService = [this](qint64 build) {
        UpdateConfig c;
        c.siteHost = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
        c.keys.insert("00000000000000aa",
                      QString::fromLatin1(
                          QByteArray(reinterpret_cast<const char*>(m_signer.pk), 32).toBase64()));
        c.cacheFolder = m_cache.path();
        return std::make_unique<UpdateService>(build, c);
    };
}

void TestUpdatePrompt::init() {
    m_started.clear();
    m_exitCode = -1;
    m_startSucceeds = true;
    // Recreated each time because the "not installed" row of manualCheckOutcomes deletes it.
    QFile marker(m_appDir.filePath("unins000.exe"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    qunsetenv(UpdatePrompt::kTestRunVariable);
    // Forgets that a startup check has begun. Without this, only the first test calling
    // checkOnStartup could see a timer start.
    UpdatePrompt::resetForTests();
}

// Puts both the notice and the installer on the server. The size in the notice is always the true
// one; passing `sha` replaces the computed digest, which makes the download fail its integrity
// check.
void TestUpdatePrompt::publish(qint64 build, const QByteArray& installer, const QString& sha) {
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_server->port());
    const QString digest =
        sha.isEmpty() ? QString::fromLatin1(
                            QCryptographicHash::hash(installer, QCryptographicHash::Sha256).toHex())
                      : sha;
    const QJsonObject data{
        {"app", "lumivo"},
        {"version", "1.1.0"},
        {"build", build},
        {"notas", "Novedades"},
        {"plataformas",
         QJsonObject{{"windows", QJsonObject{{"url", "https://" + host + "/d/setup.exe"},
                                             {"tamano", installer.size()},
                                             {"sha256", digest}}}}}};
    m_server->route(
        "/descargas/latest.json",
        FixtureRoute::json(m_signer.notice(QJsonDocument(data).toJson(QJsonDocument::Compact))));
    m_server->route("/d/setup.exe", FixtureRoute::text(installer, "application/octet-stream"));
}

void TestUpdatePrompt::perUserInstall_data() {
    QTest::addColumn<QString>("exe");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("perUser");
    QTest::newRow("under local app data")
        << "C:\\Users\\Ana\\AppData\\Local\\Programs\\Lumivo\\Lumivo.exe"
        << "C:\\Users\\Ana\\AppData\\Local" << true;
    // Windows paths ignore letter case, so the comparison has to as well.
    QTest::newRow("other letter case") << "c:\\users\\ana\\appdata\\LOCAL\\programs\\lumivo.exe"
                                       << "C:\\Users\\Ana\\AppData\\Local" << true;
    QTest::newRow("mixed separators") << "C:/Users/Ana/AppData/Local/Lumivo/Lumivo.exe"
                                      << "C:\\Users\\Ana\\AppData\\Local" << true;
    QTest::newRow("program files") << "C:\\Program Files\\Lumivo\\Lumivo.exe"
                                   << "C:\\Users\\Ana\\AppData\\Local" << false;
    // An empty folder must not count as a prefix of every path, which would make any installation
    // per-user.
    QTest::newRow("variable unset") << "C:\\Users\\Ana\\AppData\\Local\\Lumivo.exe"
                                    << "" << false;
}

// Also checks that the result picks the installer's last argument, the one that sets the
// installation scope.
void TestUpdatePrompt::perUserInstall() {
    QFETCH(QString, exe);
    QFETCH(QString, local);
    QFETCH(bool, perUser);
    QCOMPARE(UpdateInstaller::isPerUserInstall(exe, local), perUser);
    QCOMPARE(UpdateInstaller::installerArguments(perUser).last(),
             perUser ? "/CURRENTUSER" : "/ALLUSERS");
}

void TestUpdatePrompt::installStartsInstallerThenEnds() {
    QCOMPARE(UpdateInstaller::install("/tmp/Lumivo-Setup-1.1.0.exe"), "started");
    QCOMPARE(m_started, (QStringList{"/tmp/Lumivo-Setup-1.1.0.exe", "/SILENT", "/SUPPRESSMSGBOXES",
                                     "/NORESTART", "/ALLUSERS"}));
    QCOMPARE(m_exitCode, 0);

    // Back to the "not called" value, since the successful start above left 0 here.
    m_exitCode = -1;
    m_startSucceeds = false;
    QCOMPARE(UpdateInstaller::install("/tmp/x.exe"), "start_failed");
    QCOMPARE(m_exitCode, -1); // the app stays when the installer did not start
}

void TestUpdatePrompt::offerTexts() {
    // 1572864 bytes are 1.5 * 1024 * 1024, hence "1.5 MB" below. The notes start empty to show
    // that their paragraph then disappears along with its blank line.
    UpdateInfo info{"1.1.0", 40, "",
                    UpdateAsset{QUrl("https://h/x.exe"), 1572864, QString(64, u'a')}};
    QCOMPARE(UpdatePrompt::offerTitle(info), "Lumivo 1.1.0 disponible");
    QCOMPARE(UpdatePrompt::offerContent("1.0.8", info),
             "Tienes la versión 1.0.8.\n\nTamaño: 1.5 MB.");
    info.notes = "Arreglos";
    QCOMPARE(UpdatePrompt::offerContent("1.0.8", info),
             "Tienes la versión 1.0.8.\n\nArreglos\n\nTamaño: 1.5 MB.");
    QCOMPARE(UpdatePrompt::progressTitle(info), "Descargando Lumivo 1.1.0");
    // 0.456 is 45.6 percent and rounds to 46; cutting off the decimals would give 45.
    QCOMPARE(UpdatePrompt::progressText(0.456), "46 %");
}

void TestUpdatePrompt::manualCheckOutcomes_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::newRow("not installed")
        << "not installed"
        << "Las actualizaciones automáticas solo funcionan con Lumivo instalado.";
    QTest::newRow("latest") << "latest"
                            << "Tienes la última versión (1.0.8).";
    QTest::newRow("server error") << "error"
                                  << "El servidor de actualizaciones respondió 500.";
}

void TestUpdatePrompt::manualCheckOutcomes() {
    QFETCH(QString, situation);
    QFETCH(QString, message);
    // Each situation breaks or answers a different step: the install marker, the build comparison
    // or the HTTP status.
    if (situation == u"not installed")
        QFile::remove(m_appDir.filePath("unins000.exe"));
    else if (situation == u"latest")
        publish(38, "x");
    else
        m_server->route("/descargas/latest.json", FixtureRoute::text("boom", "text/plain", 500));
    RecordingView view;
    await(UpdatePrompt::checkNow(&view));
    // A manual check must report its outcome exactly once, unlike the silent startup check.
    QCOMPARE(view.messages, QStringList{message});
    QVERIFY(view.offers.isEmpty());
}

void TestUpdatePrompt::startupCheckRunsOnceAfterDelay() {
    publish(38, "x");
    m_server->clearRequests();
    RecordingView view;
    UpdatePrompt::checkOnStartup(&view);
    UpdatePrompt::checkOnStartup(&view); // a second call does nothing
    // One millisecond short of the 6000 ms delay, so the next advance(1) is what fires the timer.
    m_timers->advance(5999);
    QCOMPARE(m_server->requests().size(), 0);
    m_timers->advance(1);
    // The clock is manual but the request crosses a real socket, so its arrival has to be polled
    // for. The 50 ms wait after it gives a wrong message time to appear.
    QTRY_COMPARE(m_server->requests().size(), 1);
    QTest::qWait(50);
    QVERIFY(view.messages.isEmpty()); // the silent check says nothing when up to date

    // Even after the first check has finished, a further call must not schedule another one.
    UpdatePrompt::checkOnStartup(&view);
    m_timers->advance(10000);
    QTest::qWait(50);
    QCOMPARE(m_server->requests().size(), 1);
}

void TestUpdatePrompt::startupCheckSkippedInTestRuns() {
    qputenv(UpdatePrompt::kTestRunVariable, "1");
    m_server->clearRequests();
    RecordingView view;
    UpdatePrompt::checkOnStartup(&view);
    // No timer at all, rather than one that fires and does nothing.
    QCOMPARE(m_timers->activeCount(), 0);
    qunsetenv(UpdatePrompt::kTestRunVariable);
    // Not marked as begun: a later call outside the test run still checks.
    UpdatePrompt::checkOnStartup(&view);
    QCOMPARE(m_timers->activeCount(), 1);
    m_timers->advance(6000);
}

void TestUpdatePrompt::acceptedUpdateDownloadsAndInstalls() {
    const QByteArray installer(1572864, 'z');
    publish(40, installer);
    RecordingView view;
    await(UpdatePrompt::checkNow(&view));
    QCOMPARE(view.offers.size(), 1);
    // Only the beginning is compared, so the content may go on after the size.
    QVERIFY(view.offers[0].startsWith(
        "Lumivo 1.1.0 disponible|Tienes la versión 1.0.8.\n\nNovedades\n\nTamaño: 1.5 MB."));
    QCOMPARE(view.progressTitles, QStringList{"Descargando Lumivo 1.1.0"});
    QCOMPARE(view.progressTexts.first(), "0 %");
    QCOMPARE(view.progressTexts.last(), "100 %");
    QCOMPARE(view.progressClosed, 1);
    QVERIFY(view.results.isEmpty());
    // value(0) yields an empty string if nothing was started, so the test fails on the comparison
    // instead of reading past the list.
    QCOMPARE(m_started.value(0), QDir(m_cache.path()).filePath("updates/Lumivo-Setup-1.1.0.exe"));
    QCOMPARE(m_exitCode, 0);
}

void TestUpdatePrompt::failedDownloadShowsResult() {
    // The size matches the notice but the digest does not, so the download runs to its end and is
    // then refused.
    publish(40, QByteArray(2000, 'q'), QString(64, u'0'));
    RecordingView view;
    await(UpdatePrompt::checkNow(&view));
    QCOMPARE(view.progressClosed, 1);
    QCOMPARE(
        view.results,
        QStringList{
            "Actualización|El archivo descargado no coincide con el publicado; no se instalará."});
    QVERIFY(m_started.isEmpty());

    view.results.clear();
    view.answer = false; // "Más tarde"
    await(UpdatePrompt::checkNow(&view));
    QVERIFY(view.results.isEmpty());
    // Still 1 from the first check: declining the offer opened no progress dialog.
    QCOMPARE(view.progressClosed, 1);
}

LUMIVO_TEST_MAIN(TestUpdatePrompt)
#include "tst_update_prompt.moc"
