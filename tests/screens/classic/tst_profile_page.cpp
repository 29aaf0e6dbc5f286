/*
 * Checks the account profile page in two ways: its rules on server addresses and sync times run as
 * data tables, and the other tests push the page into a window, drive its state object and read
 * back the session it stored. init() installs a fresh secure store, fresh preferences, a fake
 * account server and a manual clock as the page's services, which has to happen before open()
 * pushes the page. Saving is asynchronous, so the tests wait for a snackbar text before they look
 * at the stores. Services and snackbar are shared by the whole process and are therefore reset
 * around each test.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "page_harness.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "screens/classic/classic_services.h"
#include "screens/classic/profile_state.h"
#include "ui/l10n/texts.h"
#include "ui/page_state.h"
#include "ui/snackbar.h"
#include "utils/session_service.h"

#include <QTimeZone>


using namespace lumivo;
using namespace lumivo::test;

namespace {

// Hosts under the reserved .example domain, which belong to no real server. The stored session is
// compared with these as exact text, scheme and port included.
const QString kA = QStringLiteral("http://a.example:8080");
const QString kB = QStringLiteral("http://b.example:8080");
const QString kC = QStringLiteral("http://c.example:8080");

} // namespace

// "Mi Cuenta": its rules as tables, then the page in a real window saving to real stores
// and to the fake account server.
class TestProfilePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void validUrls_data();
    void validUrls();
    void lastSync_data();
    void lastSync();

    void sevenServersShowFive();
    void emptyPasswordKeepsTheStoredOne();
    void blankExtraFieldIsDroppedAtSaving();
    void wrongSchemeBlocksSaving();
    void deleteOnlyServerRefused();
    void deletePrincipalOfTwo();
    void makeThirdPrincipal();
    void serverTestOnAnInjectedClock();
    void accountServerRefusalIsReported();
    void typingEditsTheFields();
    void screenshots_data();
    void screenshots();

private:
    ProfileState* open(PageHarness& h, const QVariantMap& account);
    QVariantMap storedSession();
    void waitSaved(PageHarness& h, ProfileState* profile);

    // Started once for the whole class. A fault set through /control outlives the test that set
    // it, so init() clears it.
    std::unique_ptr<ToolProcess> m_account;
    // The services keep a plain pointer to the store inside this fixture, so the override must go
    // before the fixture does.
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<PreferencesFixture> m_prefs;
    ManualClock m_clock;
};

// When this check fails, Qt Test runs none of the test functions, so they need not ask again
// whether the server is up.
void TestProfilePage::initTestCase() {
    m_account = std::make_unique<ToolProcess>("fake_account");
    QVERIFY(m_account->isRunning());
}

// Runs before each data row as well, so the table tests also get new stores.
void TestProfilePage::init() {
    m_account->get("/control?fault=none");
    m_secure = std::make_unique<SecureStoreFixture>();
    m_prefs = std::make_unique<PreferencesFixture>();
    // Starts from the standard set and replaces just the four services the tests need to control.
    ClassicServices services = ClassicServices::standard();
    services.secure = &m_secure->store();
    services.preferences = m_prefs->store();
    services.accountServer = m_account->base();
    services.clock = &m_clock;
    ClassicServices::useForTests(services);
    // A success text left by the previous test would already satisfy the text half of waitSaved().
    Snackbar::instance().dismiss();
}

// The override is dropped first, so the services no longer point at stores that are about to be
// destroyed.
void TestProfilePage::cleanup() {
    ClassicServices::useForTests(std::nullopt);
    m_secure.reset();
    m_prefs.reset();
}

// Pushes the page with the given account map and returns its state, or null when the push fails or
// the state has another type; callers check it with QVERIFY. The outcome of the wait is not passed
// on.
ProfileState* TestProfilePage::open(PageHarness& h, const QVariantMap& account) {
    if (!h.push("ProfileScreen", {{"accountData", account}}))
        return nullptr;
    auto* profile = h.state<ProfileState>();
    // The device id's read is done before the test's store goes.
    if (profile)
        h.waitFor([&] { return !profile->deviceIdText().isEmpty(); });
    return profile;
}

// Reads through a SessionService of its own over the test's stores, so the result is what was
// persisted and not what the page holds in memory. No session gives an empty map, which
// wrongSchemeBlocksSaving() relies on.
QVariantMap TestProfilePage::storedSession() {
    return await(SessionService(m_secure->store(), m_prefs->store()).loadSession())
        .value_or(QVariantMap());
}

// Needs both conditions: saving() is also false before a save begins, as after a dialog's answer,
// so the text is what proves that one has completed.
void TestProfilePage::waitSaved(PageHarness& h, ProfileState* profile) {
    QVERIFY(h.waitFor([&] {
        return !profile->saving() &&
               Snackbar::instance().text() == QStringLiteral("Configuracion guardada correctamente.");
    }));
}

// Blank text is valid because a field may stay empty until saving drops it. Spaces around an
// address do not count against it.
void TestProfilePage::validUrls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blank") << "   " << true;
    QTest::newRow("http") << "http://srv.example:8080" << true;
    QTest::newRow("https, spaced") << "  https://srv.example  " << true;
    // The scheme is matched in lower case only; wrongSchemeBlocksSaving() meets the same rule on
    // the page.
    QTest::newRow("capital scheme") << "HTTP://srv.example" << false;
    QTest::newRow("other scheme") << "ftp://srv.example" << false;
    QTest::newRow("no scheme") << "srv.example:8080" << false;
    QTest::newRow("scheme without a host") << "https://" << false;
}

void TestProfilePage::validUrls() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ProfileState::isValidUrl(text), valid);
}

// The expected texts are relative to the moment fixed in lastSync(), 14:20 at UTC+2, which is
// 12:20 UTC.
void TestProfilePage::lastSync_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("absent") << QVariant() << "Sin sincronizar";
    // Text that is not a date is shown as it came.
    QTest::newRow("no date") << QVariant("ayer por la tarde") << "ayer por la tarde";
    // 13:00 UTC is 40 minutes after 12:20 UTC; a negative age reads as just now, not as a negative
    // number.
    QTest::newRow("future") << QVariant("2026-05-01T13:00:00Z") << "hace instantes";
    QTest::newRow("30 minutes") << QVariant("2026-05-01T11:50:00Z") << "hace 30 min";
    // From 09:10 to 12:20 is 3 h 10 min, cut down to whole hours.
    QTest::newRow("3 hours") << QVariant("2026-05-01T09:10:00Z") << "hace 3 h";
    // Sent in UTC, shown in the viewer's zone (two hours ahead here).
    QTest::newRow("days, local time") << QVariant("2026-04-28T08:00:00Z") << "28/04 10:00";
}

void TestProfilePage::lastSync() {
    QFETCH(QVariant, value);
    QFETCH(QString, expected);
    // A fixed offset of 7200 seconds, so the result does not depend on the zone of the machine
    // that runs the test.
    const QDateTime now(QDate(2026, 5, 1), QTime(14, 20), QTimeZone(2 * 3600));
    QCOMPARE(ProfileState::formatLastSync(value, now), expected);
}

// The page takes the first five addresses only, and saving without an edit writes those five: s6
// and s7 are not in the stored session.
void TestProfilePage::sevenServersShowFive() {
    PageHarness h;
    QStringList seven;
    for (int i = 1; i <= 7; ++i)
        seven << QStringLiteral("http://s%1.example").arg(i);
    ProfileState* profile = open(h, {{"xtream_urls", seven}, {"iptv_user", "ana"}});
    QVERIFY(profile);
    QCOMPARE(profile->visibleFields(), 5);
    QCOMPARE(profile->servers(), seven.mid(0, 5));
    profile->save();
    waitSaved(h, profile);
    QCOMPARE(storedSession().value("xtream_urls").toStringList(), seven.mid(0, 5));
}

// An emptied password field means "unchanged", not "erase". The account brings it under
// "password", and saving writes it under both iptv_pass and dns_pass.
void TestProfilePage::emptyPasswordKeepsTheStoredOne() {
    PageHarness h;
    ProfileState* profile = open(h, {{"dns", kA}, {"user", "ana"}, {"password", "vieja"}});
    QVERIFY(profile);
    QCOMPARE(profile->password(), QStringLiteral("vieja"));
    profile->setPassword("");
    profile->save();
    waitSaved(h, profile);
    const QVariantMap session = storedSession();
    QCOMPARE(session.value("iptv_pass").toString(), QStringLiteral("vieja"));
    QCOMPARE(session.value("dns_pass").toString(), QStringLiteral("vieja"));
}

// Two added fields make three, indexes 0 to 2. Index 1 stays blank, so three are visible but two
// are used, and the stored list closes the gap: kA, kC.
void TestProfilePage::blankExtraFieldIsDroppedAtSaving() {
    PageHarness h;
    ProfileState* profile = open(h, {{"dns", kA}, {"iptv_user", "ana"}});
    QVERIFY(profile);
    profile->addServer();
    profile->addServer();
    profile->setServer(2, kC);
    QCOMPARE(profile->visibleFields(), 3);
    QCOMPARE(profile->usedServers(), 2);
    profile->save();
    waitSaved(h, profile);
    const QVariantMap session = storedSession();
    QCOMPARE(session.value("xtream_urls").toStringList(), (QStringList{kA, kC}));
    // The same servers are stored once more as one comma-joined text, and the first of them alone
    // as dns.
    QCOMPARE(session.value("original_dns_list").toString(), kA + "," + kC);
    QCOMPARE(session.value("dns").toString(), kA);
}

void TestProfilePage::wrongSchemeBlocksSaving() {
    PageHarness h;
    ProfileState* profile = open(h, {{"dns", kA}, {"iptv_user", "ana"}});
    QVERIFY(profile);
    profile->addServer();
    profile->setServer(1, "HTTPS://b.example");
    // The errors are indexed by field, so entry 1 belongs to the second address.
    QVERIFY(profile->serverErrors().at(1).startsWith("Revisa el formato de la URL. Ejemplo: "));
    QVERIFY(!profile->canSave());
    // Called although canSave() is false: save() has to refuse by itself and say why.
    profile->save();
    QVERIFY(h.waitFor([&] {
        return Snackbar::instance().text() == QStringLiteral("Corrige las URLs marcadas antes de guardar.");
    }));
    // init() gave the test empty stores, so an empty session proves that nothing was written.
    QVERIFY(storedSession().isEmpty());
}

void TestProfilePage::deleteOnlyServerRefused() {
    PageHarness h;
    ProfileState* profile = open(h, {{"dns", kA}, {"iptv_user", "ana"}});
    QVERIFY(profile);
    profile->deleteServer(0);
    QVERIFY(h.waitFor([&] {
        return Snackbar::instance().text() ==
               QStringLiteral("No puedes eliminar el unico servidor. Anade otro antes.");
    }));
    // The refusal comes instead of the confirmation, not after it.
    QVERIFY(!profile->dialog());
}

// The principal server is the one at index 0. Removing kA moves kB there, and dns follows it. The
// confirmed deletion saves by itself, without a call to save().
void TestProfilePage::deletePrincipalOfTwo() {
    PageHarness h;
    ProfileState* profile = open(h, {{"xtream_urls", QStringList{kA, kB}}, {"iptv_user", "ana"}});
    QVERIFY(profile);
    profile->deleteServer(0);
    QVERIFY(h.waitFor([&] { return profile->dialog() != nullptr; }));
    // The safe answer has the first focus: Enter there keeps both.
    QCOMPARE(profile->dialog()->title(), QStringLiteral("Eliminar servidor"));
    QVERIFY(profile->dialog()->destructive());
    profile->dialog()->answer(true);
    waitSaved(h, profile);
    QCOMPARE(profile->servers(), QStringList{kB});
    QCOMPARE(storedSession().value("dns").toString(), kB);
}

// The chosen server moves to the front and the others keep their order: A, B, C becomes C, A, B,
// not the swap C, B, A. The list changes at once, and the save that follows needs no save() call.
void TestProfilePage::makeThirdPrincipal() {
    PageHarness h;
    ProfileState* profile =
        open(h, {{"xtream_urls", QStringList{kA, kB, kC}}, {"iptv_user", "ana"}});
    QVERIFY(profile);
    profile->makePrincipal(2);
    QCOMPARE(profile->servers(), (QStringList{kC, kA, kB}));
    waitSaved(h, profile);
    QCOMPARE(storedSession().value("xtream_urls").toStringList(), (QStringList{kC, kA, kB}));
}

// The clock and both servers are declared before the harness, so they outlive the page that uses
// them.
void TestProfilePage::serverTestOnAnInjectedClock() {
    // The answer comes 120 ms later on the page's clock.
    ManualClock clock(5000);
    // current(), not standard(), keeps the stores that init() installed; only the clock changes.
    ClassicServices services = ClassicServices::current();
    services.clock = &clock;
    ClassicServices::useForTests(services);
    FixtureServer server;
    // Moves the clock while the request is under way: 5120 - 5000 gives exactly 120 ms, however
    // long the real exchange takes.
    server.handle("/player_api.php", [&clock](const RecordedRequest&) {
        clock.set(5120);
        return FixtureRoute::json("{}");
    });
    FixtureServer failing;
    // An HTTP error counts as a failed test on this page and its code is shown, whereas the server
    // switcher takes it as an answer with a time.
    failing.route("/player_api.php", FixtureRoute::text("no", "text/plain", 403));
    PageHarness h;
    const QString address = server.url("/").toString(); // ends with "/"
    const QString other = failing.url("/").toString(QUrl::StripTrailingSlash);
    ProfileState* profile =
        open(h, {{"xtream_urls", QStringList{address, other}}, {"iptv_user", "ana"}});
    QVERIFY(profile);
    profile->testServer(0);
    // Set within testServer() itself: the index of the server under test, and -1 once none is.
    QCOMPARE(profile->testing(), 0);
    QVERIFY(h.waitFor([&] { return profile->testing() == -1; }));
    QCOMPARE(profile->lastTestOf(address), QStringLiteral("Operativo (120 ms)"));
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("Servidor operativo (120 ms)."));
    // The address ends with a slash, which must not be doubled in the request's path.
    QCOMPARE(server.requests().first().target, QByteArray("/player_api.php"));
    QCOMPARE(profile->serverEntries().first().toMap().value("pingLine").toString(),
             QStringLiteral("Ping: Operativo (120 ms) | Estado: Online"));
    profile->testServer(1);
    QVERIFY(h.waitFor([&] { return profile->lastTestOf(other) == QStringLiteral("Error (403)"); }));
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("No se pudo conectar a este servidor."));
}

void TestProfilePage::accountServerRefusalIsReported() {
    m_account->get("/control?fault=refused&message=Cuenta%20bloqueada");
    PageHarness h;
    ProfileState* profile = open(h, {{"dns", kA}, {"iptv_user", "ana"}, {"token", "tok-1"}});
    QVERIFY(profile);
    profile->save();
    // Waits for whatever text comes, so a wrong message shows up in the comparison below and not
    // as a timeout.
    QVERIFY(h.waitFor([&] { return !profile->saving() && !Snackbar::instance().text().isEmpty(); }));
    QCOMPARE(Snackbar::instance().text(),
             QStringLiteral("El servidor de cuentas no aceptó la configuración: Cuenta bloqueada"));
    // Kept here all the same.
    QCOMPARE(storedSession().value("dns").toString(), kA);
}

void TestProfilePage::typingEditsTheFields() {
    PageHarness h;
    ProfileState* profile = open(h, {{"dns", kA}});
    QVERIFY(profile);
    // Typed keys go to the focused field, so the focus has to be there first.
    QVERIFY(h.waitFor([&] { return h.focusedName() == "profileUser"; }));
    // The account has a server but no user yet, which is not enough to save.
    QVERIFY(!profile->canSave());
    h.typeText("ana");
    QCOMPARE(profile->user(), QStringLiteral("ana"));
    QVERIFY(profile->canSave());
    // Backspace in a field only edits.
    h.press(Qt::Key_Backspace);
    QCOMPARE(profile->user(), QStringLiteral("an"));
}

void TestProfilePage::screenshots_data() {
    // Also has to declare the language and size columns that the row below fills.
    PageHarness::addPictureRows();
    // A window lower than the page's fields, where the page scrolls.
    QTest::newRow("es_compact") << QStringLiteral("es") << QSize(900, 560);
}

void TestProfilePage::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    Texts::instance().setLanguage(language);
    PageHarness h(size.width(), size.height());
    ProfileState* profile =
        open(h, {{"xtream_urls", QStringList{kA, kB}}, {"iptv_user", "ana"},
                 {"iptv_pass", "secreta"}, {"public_id", "3f54514c6b3a2f9a"}, {"pin", "2468"},
                 {"last_synced_at", "2026-01-10T09:15:00Z"}});
    QVERIFY(profile);
    // Puts a refused address in the second field, so the pictures show a marked error.
    profile->setServer(1, "ftp://b.example");
    h.settle(300);
    const QString name = QStringLiteral("classic_profile_%1_%2x%3")
                             .arg(language)
                             .arg(size.width())
                             .arg(size.height());
    // Checks only that a picture was made; its pixels are compared with nothing.
    QVERIFY(!h.screenshot(name).isEmpty());
    // The language is shared by the process, and the texts expected by the other tests are
    // Spanish.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

LUMIVO_TEST_MAIN(TestProfilePage)
#include "tst_profile_page.moc"
