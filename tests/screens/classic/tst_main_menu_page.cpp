/*
 * Drives the classic main menu through real key presses and state calls, then checks what it
 * shows, what it keeps in memory and what reaches the stores. One fake account server process
 * serves the whole run, while the secure store and preferences are built anew for each test and
 * plugged in through ClassicServices. A test builds a PageHarness, opens the menu with an account
 * map, acts on it and waits for the result, since page changes and store work finish later. What
 * was saved is read back through separate service objects, so the checks do not rest on the menu's
 * own copy.
 */
#include "async_test.h"
#include "page_harness.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "screens/classic/account_map.h"
#include "screens/classic/classic_services.h"
#include "screens/classic/main_menu_state.h"
#include "screens/classic/server_switcher_state.h"
#include "screens/shell/shell_state.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"
#include "utils/device_registry_service.h"
#include "utils/session_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Handed to the fake account server at start. The resync test checks just the "tok-" prefix of the
// stored token, not this exact value.
const QString kToken = QStringLiteral("tok-seed");

// A missing item and a hidden one both count as not shown. isVisible() is the effective
// visibility, so an item inside a hidden parent is reported as hidden too.
bool shown(PageHarness& h, const QString& name) {
    QQuickItem* item = h.find(name);
    return item && item->isVisible();
}

} // namespace

// The classic main menu in a real window: the servers it starts with, its layouts, the
// keys, the ID panel, the server switch saved to both stores and the re-sync with the
// account server.
class TestMainMenuPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void shellOpensTheMenuWithItsOwnCopy();
    void startsWithTheServers_data();
    void startsWithTheServers();
    void noServerShowsBannerAndIdPanel();
    void layoutFollowsTheWindow_data();
    void layoutFollowsTheWindow();
    void tilesOpenByKeyboard();
    void switchToAnAddressNotInTheList_data();
    void switchToAnAddressNotInTheList();
    void backFromTheSwitcherChangesNothing();
    void idAndPinAreCopied();
    void resyncWithoutStoredPin();
    void refusedResyncKeepsEverything();
    void resyncStartsOver();
    void screenshots_data();
    void screenshots();

private:
    MainMenuState* open(PageHarness& h, const QVariantMap& account);
    QVariantMap storedSession();
    QVariantMap storedRegistration();

    // Lives for the whole run, so a fault set by one test stays set in the process until init()
    // clears it.
    std::unique_ptr<ToolProcess> m_account;
    // Both stores are replaced around each test and each data row, so an empty session really
    // means that the current test saved none.
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<PreferencesFixture> m_prefs;
};

void TestMainMenuPage::initTestCase() {
    // The address and user given here come back in resyncStartsOver(), which expects to find them
    // in the stored session after the sync.
    m_account = std::make_unique<ToolProcess>(
        "fake_account", QStringList{"--token", kToken, "--dns-url", "http://nuevo.example:8080",
                                    "--iptv-user", "ana", "--iptv-pass", "clave-ana"});
    // A failure here makes Qt Test skip the test functions, which would otherwise run without a
    // server to talk to.
    QVERIFY(m_account->isRunning());
}

void TestMainMenuPage::init() {
    // Undoes the refusal that refusedResyncKeepsEverything() asks for, so the order of the tests
    // does not matter.
    m_account->get("/control?fault=none");
    m_secure = std::make_unique<SecureStoreFixture>();
    m_prefs = std::make_unique<PreferencesFixture>();
    // The standard set is changed as a local copy and takes effect with useForTests(). It holds
    // the address of the store inside m_secure, so that fixture has to outlive the override.
    ClassicServices services = ClassicServices::standard();
    services.secure = &m_secure->store();
    services.preferences = m_prefs->store();
    services.accountServer = m_account->base();
    services.latencyLimit = std::chrono::milliseconds(300);
    ClassicServices::useForTests(services);
    // The snackbar is shared by the process and several tests wait for a certain text in it, so a
    // message from the test before must not linger.
    Snackbar::instance().dismiss();
}

void TestMainMenuPage::cleanup() {
    // The override goes first, while the stores it refers to still exist. The test's own
    // PageHarness is already gone by now, as it is a local of the test function.
    ClassicServices::useForTests(std::nullopt);
    m_secure.reset();
    m_prefs.reset();
}

// Pushes the menu and waits until it is ready for keys. It gives back null when the push fails or
// the page has no MainMenuState, because QVERIFY cannot be used in a function that returns a
// value; callers check the pointer. The two waits do not change the result, so a test that depends
// on focus or on the ID checks that itself.
MainMenuState* TestMainMenuPage::open(PageHarness& h, const QVariantMap& account) {
    if (!h.push("MainMenuScreen", {{"accountData", account}}))
        return nullptr;
    auto* menu = h.state<MainMenuState>();
    if (!menu)
        return nullptr;
    h.waitFor([&] { return h.focusedName() == "tile_live"; });
    // The device id's read is done before the test's store goes.
    h.waitFor([&] { return menu->deviceIdText() != MainMenuState::kLoadingId; });
    return menu;
}

// Loads through a new service over the same stores, so it sees what was written and not what the
// menu remembers. No saved session becomes an empty map, which is how the tests show that nothing
// was stored.
QVariantMap TestMainMenuPage::storedSession() {
    return await(SessionService(m_secure->store(), m_prefs->store()).loadSession())
        .value_or(QVariantMap());
}

QVariantMap TestMainMenuPage::storedRegistration() {
    return await(DeviceRegistryService(m_secure->store(), m_prefs->store()).load());
}

void TestMainMenuPage::shellOpensTheMenuWithItsOwnCopy() {
    PageHarness h;
    const QVariantMap config{{"dns", "http://uno.example"}, {"user", "ana"}};
    QVERIFY(h.push("AppShell", {{"config", config}}));
    auto* shell = h.state<ShellState>();
    QVERIFY(shell);
    shell->openClassic();
    QVERIFY(h.waitFor([&] { return h.state<MainMenuState>() != nullptr; }));
    MainMenuState* menu = h.state<MainMenuState>();
    QVERIFY(h.waitFor([&] { return menu->deviceIdText() != MainMenuState::kLoadingId; }));
    QCOMPARE(menu->activeServer(), QStringLiteral("http://uno.example"));
    QCOMPARE(menu->userName(), QStringLiteral("ana"));
    // The menu's map is its own: normalising it leaves the shell's as it was.
    QVERIFY(menu->account()->values() != config);
    // Escape closes the menu. Getting the same state pointer back shows that the first shell was
    // uncovered and not a new one built, which makes the config comparison below meaningful.
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return h.state<ShellState>() == shell; }));
    QCOMPARE(shell->config(), config);
}

void TestMainMenuPage::startsWithTheServers_data() {
    QTest::addColumn<QVariantMap>("account");
    QTest::addColumn<QString>("active");
    QTest::addColumn<QStringList>("servers");
    // The address comes under "server" and there is no "dns" key; the menu must still take it as
    // active and write it to "dns".
    QTest::newRow("only server")
        << QVariantMap{{"server", "http://solo.example:8080"}} << "http://solo.example:8080"
        << QStringList{"http://solo.example:8080"};
    // The active server moves to the front and is not repeated: "dns" is b and the list is a, b,
    // so the result is b, a.
    QTest::newRow("dns and lists")
        << QVariantMap{{"dns", "http://b.example"},
                       {"xtream_urls", QStringList{"http://a.example", "http://b.example"}}}
        << "http://b.example" << QStringList{"http://b.example", "http://a.example"};
    QTest::newRow("no server") << QVariantMap{{"pin", "1234"}} << "" << QStringList{};
}

void TestMainMenuPage::startsWithTheServers() {
    QFETCH(QVariantMap, account);
    QFETCH(QString, active);
    QFETCH(QStringList, servers);
    PageHarness h;
    MainMenuState* menu = open(h, account);
    QVERIFY(menu);
    QCOMPARE(menu->activeServer(), active);
    QCOMPARE(menu->servers(), servers);
    const QVariantMap& map = menu->account()->values();
    QCOMPARE(map.value("dns").toString(), active);
    QCOMPARE(map.value("original_dns_list").toString(), servers.join(','));
    QCOMPARE(map.value("original_dns").toString(), servers.join(','));
}

void TestMainMenuPage::noServerShowsBannerAndIdPanel() {
    PageHarness h;
    MainMenuState* menu = open(h, {{"pin", "4321"}});
    QVERIFY(menu);
    QVERIFY(!menu->hasActiveServer());
    // The servers tile is at index 4 of tiles(), the fifth one. layoutFollowsTheWindow() relies on
    // the same position.
    const QVariantMap servers = menu->tiles().at(4).toMap();
    QVERIFY(servers.value("highlight").toBool());
    QCOMPARE(servers.value("subtitle").toString(),
             QStringLiteral("Sin lista activa · Configurar ahora"));
    QVERIFY(shown(h, "noServerBanner"));
    QVERIFY(shown(h, "menuIdPanel"));
    // The device id arrives after "Cargando ID...": its first twelve digits as pairs.
    QVERIFY(h.waitFor([&] { return menu->deviceIdText() != MainMenuState::kLoadingId; }));
    QCOMPARE(menu->idText(), CredentialsUtils::formatLumivoMac(menu->deviceIdText()));
    // Five colons separate six pairs, which are the twelve digits.
    QCOMPARE(menu->idText().count(':'), 5);
    QCOMPARE(menu->pinText(), QStringLiteral("4321"));
}

void TestMainMenuPage::layoutFollowsTheWindow_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("clock");
    QTest::addColumn<bool>("options");
    QTest::addColumn<bool>("idPanel");
    QTest::newRow("wide") << 1280 << 720 << true << true << true;
    QTest::newRow("narrower") << 1100 << 720 << true << true << true;
    QTest::newRow("narrower, not so high") << 1100 << 620 << true << true << true;
    // The clock, the options and the ID panel go together here. Between 1100 by 620 and this size
    // the layout changes to compact; the ID panel is hidden because a server is set.
    QTest::newRow("compact with a server") << 900 << 560 << false << false << false;
}

void TestMainMenuPage::layoutFollowsTheWindow() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, clock);
    QFETCH(bool, options);
    QFETCH(bool, idPanel);
    PageHarness h(width, height);
    MainMenuState* menu = open(h, {{"dns", "http://uno.example:8080"}});
    QVERIFY(menu);
    QCOMPARE(shown(h, "menuClock"), clock);
    QCOMPARE(shown(h, "menuOptions"), options);
    QCOMPARE(shown(h, "menuIdPanel"), idPanel);
    QVERIFY(!shown(h, "noServerBanner"));
    // Where the top bar does not scroll, the network pill and the last shortcut are
    // wholly inside the window.
    if (clock) {
        for (const char* name : {"networkStatus", "menuResync"}) {
            QQuickItem* item = h.find(QString::fromLatin1(name));
            QVERIFY2(item && item->isVisible(), name);
            // The item's own rectangle is mapped to window coordinates, as its x is relative to
            // its parent. In a window 1100 wide, an item from 1000 to 1090 passes and one from
            // 1000 to 1110 fails. Just the left and right edges are checked.
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QVERIFY2(box.left() >= 0 && box.right() <= width,
                     qPrintable(QStringLiteral("%1 at %2 to %3").arg(QLatin1String(name)).arg(box.left()).arg(box.right())));
        }
    }
    // One server still counts as one option.
    QCOMPARE(menu->serverOptions(), 1);
    QCOMPARE(menu->tiles().at(4).toMap().value("subtitle").toString(),
             QStringLiteral("uno.example"));
}

void TestMainMenuPage::tilesOpenByKeyboard() {
    PageHarness h;
    QVERIFY(open(h, {{"dns", "http://uno.example:8080"}}));
    QCOMPARE(h.focusedName(), QStringLiteral("tile_live"));
    // Right from the hero lands on the panel beside its middle.
    h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("tile_series"));
    h.press(Qt::Key_Up);
    QCOMPARE(h.focusedName(), QStringLiteral("tile_vod"));
    h.press(Qt::Key_Down);
    QCOMPARE(h.focusedName(), QStringLiteral("tile_series"));
    h.press(Qt::Key_Down);
    QCOMPARE(h.focusedName(), QStringLiteral("tile_profile"));
    h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("tile_servers"));
    // Classic tiles act on key-down.
    h.keyDown(Qt::Key_Return);
    QVERIFY(h.waitFor([&] { return h.state<ServerSwitcherState>() != nullptr; }));
    // The release arrives when the switcher is already in front. The depth of 2, menu and
    // switcher, shows that it did not open a further page.
    h.keyUp(Qt::Key_Return);
    QCOMPARE(Navigator::instance().depth(), 2);
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return Navigator::instance().depth() == 1; }));
}

void TestMainMenuPage::switchToAnAddressNotInTheList_data() {
    QTest::addColumn<bool>("closeMenu");
    QTest::newRow("menu open") << false;
    // Back from the menu while the stores are written: both writes still happen.
    QTest::newRow("menu closed while saving") << true;
}

void TestMainMenuPage::switchToAnAddressNotInTheList() {
    QFETCH(bool, closeMenu);
    PageHarness h;
    // A page below the menu, so that closing the menu in the second row still leaves one on the
    // stack.
    QVERIFY(h.push("LPage"));
    MainMenuState* menu = open(h, {{"dns", "http://uno.example"}, {"pin", "1111"},
                                   {"public_id", "AA:BB:CC:DD:EE:FF"}});
    QVERIFY(menu);
    // Turns null when the menu's state is destroyed, which lets the test see the menu go without
    // touching a dead pointer.
    QPointer<MainMenuState> alive(menu);
    menu->openTile("servers");
    QVERIFY(h.waitFor([&] { return h.state<ServerSwitcherState>() != nullptr; }));
    // As if the switcher answered an address the menu did not list.
    Navigator::instance().pop(QStringLiteral("http://nuevo.example"));
    QVERIFY(h.waitFor([&] { return menu->activeServer() == QStringLiteral("http://nuevo.example"); }));
    // The unknown address is added in front and the earlier server stays behind it.
    QCOMPARE(menu->servers(), (QStringList{"http://nuevo.example", "http://uno.example"}));
    if (closeMenu) {
        // Pops the menu as soon as the new server is active, without waiting for the message that
        // reports the save.
        Navigator::instance().pop();
        QVERIFY(h.waitFor([&] { return !alive; }));
        // With the menu gone there is no state left to ask, so the stored PIN serves as the sign
        // that the writing is done.
        QVERIFY(h.waitFor([&] { return !storedRegistration().value("pin").toString().isEmpty(); }));
    } else {
        QVERIFY(h.waitFor([&] {
            return Snackbar::instance().text() == QStringLiteral("Servidor activo actualizado.");
        }));
    }
    const QString joined = QStringLiteral("http://nuevo.example,http://uno.example");
    const QVariantMap session = storedSession();
    QCOMPARE(session.value("dns").toString(), QStringLiteral("http://nuevo.example"));
    QCOMPARE(session.value("original_dns_list").toString(), joined);
    QCOMPARE(session.value("original_dns").toString(), joined);
    const QVariantMap registration = storedRegistration();
    QCOMPARE(registration.value("public_id").toString(), QStringLiteral("AA:BB:CC:DD:EE:FF"));
    QCOMPARE(registration.value("pin").toString(), QStringLiteral("1111"));
}

void TestMainMenuPage::backFromTheSwitcherChangesNothing() {
    PageHarness h;
    MainMenuState* menu = open(h, {{"dns", "http://uno.example"}});
    QVERIFY(menu);
    menu->openTile("servers");
    QVERIFY(h.waitFor([&] { return h.state<ServerSwitcherState>() != nullptr; }));
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return h.state<MainMenuState>() == menu; }));
    // Gives a mistaken save time to reach the store; checking at once could miss it.
    h.settle(100);
    QCOMPARE(menu->activeServer(), QStringLiteral("http://uno.example"));
    QVERIFY(storedSession().isEmpty());
}

void TestMainMenuPage::idAndPinAreCopied() {
    PageHarness h;
    // The ID has sixteen digits in lower case. What is copied is the displayed form: the first
    // twelve in capitals and in pairs, without the final 0011.
    MainMenuState* menu = open(h, {{"public_id", "aabbccddeeff0011"}, {"pin", "9876"}});
    QVERIFY(menu);
    // Emptied first, so text left over from elsewhere cannot make the comparison pass.
    QGuiApplication::clipboard()->clear();
    QQuickItem* id = h.find("menuCopyId");
    QVERIFY(id);
    id->forceActiveFocus();
    h.press(Qt::Key_Return);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("AA:BB:CC:DD:EE:FF"));
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("ID copiado al portapapeles"));
    QQuickItem* pin = h.find("menuCopyPin");
    QVERIFY(pin);
    pin->forceActiveFocus();
    h.press(Qt::Key_Return);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("9876"));
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("PIN copiado al portapapeles"));
}

void TestMainMenuPage::resyncWithoutStoredPin() {
    PageHarness h;
    MainMenuState* menu = open(h, {{"dns", "http://uno.example"}});
    QVERIFY(menu);
    // A copy taken before the call, since comparing the live map with itself would prove nothing.
    const QVariantMap before = menu->account()->values();
    menu->refreshConfig();
    QVERIFY(h.waitFor([&] {
        return Snackbar::instance().text() ==
               QStringLiteral("No hay ID o PIN almacenados para sincronizar.");
    }));
    QVERIFY(!menu->refreshing());
    QCOMPARE(menu->account()->values(), before);
    QVERIFY(storedSession().isEmpty());
}

void TestMainMenuPage::refusedResyncKeepsEverything() {
    // Stored before the resync because the account given to the menu has no ID or PIN; the sync
    // has to take them from the store.
    await(DeviceRegistryService(m_secure->store(), m_prefs->store())
              .saveRegistration({{"public_id", "AA:BB:CC:DD:EE:FF"}, {"pin", "2468"}}));
    // The %20 is a space in the URL. The server's message is expected in the snackbar word for
    // word.
    m_account->get("/control?fault=refused&message=PIN%20caducado");
    PageHarness h;
    MainMenuState* menu = open(h, {{"dns", "http://uno.example"}});
    QVERIFY(menu);
    const QVariantMap before = menu->account()->values();
    // Created before the request so that it catches the first change. The count of 2 below is one
    // change to busy and one back; a second run would add more.
    QSignalSpy busy(menu, &MainMenuState::refreshingChanged);
    menu->refreshConfig();
    QVERIFY(menu->refreshing());
    // A second request while the first runs does nothing.
    menu->refreshConfig();
    QVERIFY(h.waitFor([&] { return Snackbar::instance().text() == QStringLiteral("PIN caducado"); }));
    QVERIFY(!menu->refreshing());
    QCOMPARE(busy.count(), 2);
    QCOMPARE(menu->account()->values(), before);
    QVERIFY(storedSession().isEmpty());
    QCOMPARE(Navigator::instance().depth(), 1);
}

void TestMainMenuPage::resyncStartsOver() {
    await(DeviceRegistryService(m_secure->store(), m_prefs->store())
              .saveRegistration({{"public_id", "AA:BB:CC:DD:EE:FF"}, {"pin", "2468"},
                                 {"device_name", "Salón"}}));
    PageHarness h;
    QVERIFY(h.push("AppShell", {{"config", QVariantMap{{"dns", "http://viejo.example"}}}}));
    QPointer<QObject> shell = h.currentState();
    MainMenuState* menu = nullptr;
    QVERIFY(h.push("MainMenuScreen", {{"accountData", QVariantMap{{"dns", "http://viejo.example"}}}}));
    menu = h.state<MainMenuState>();
    QVERIFY(menu);
    QVERIFY(h.waitFor([&] { return menu->deviceIdText() != MainMenuState::kLoadingId; }));
    QPointer<MainMenuState> alive(menu);
    menu->refreshConfig();
    // The menu may already be destroyed when this is polled, so the pointer is tested before it is
    // used. Either outcome shows that the restart has begun.
    QVERIFY(h.waitFor([&] { return !alive || alive->restarting(); }, 10000));
    // Everything left: the application starts over from a new start-up screen.
    QVERIFY(h.waitFor([&] { return Navigator::instance().depth() == 1 && !alive; }, 10000));
    // The old shell may be deleted already or still waiting for it; in the second case its state
    // must at least be closed.
    QVERIFY(!shell || qobject_cast<PageState*>(shell.data())->closed());
    // The new start-up screen hands over to a new shell: nothing of its work is left
    // running when the test ends.
    QVERIFY(h.waitFor([&] {
        // There may be no current page while the screens change, so a null one just means waiting
        // on.
        QQuickItem* top = Navigator::instance().currentPage();
        return top && top->objectName() == QStringLiteral("appShell");
    }, 20000));
    // If the old shell has been deleted, data() is null and this asks simply for a shell state to
    // be there. Otherwise it must be a different object.
    QVERIFY(h.state<ShellState>() != shell.data());
    h.settle(200);
    const QVariantMap session = storedSession();
    QVERIFY(session.value("token").toString().startsWith(QStringLiteral("tok-")));
    // The address comes from the fake server's arguments and has replaced the old one that the
    // menu was opened with.
    QCOMPARE(session.value("dns").toString(), QStringLiteral("http://nuevo.example:8080"));
    QCOMPARE(session.value("iptv_user").toString(), QStringLiteral("ana"));
}

void TestMainMenuPage::screenshots_data() {
    // Has to come before the rows below: the columns server, language and size are not declared
    // here, and newRow() needs them in place.
    PageHarness::addPictureRows("server", "none", "server");
    // A window whose shorter side makes the compact layout.
    QTest::newRow("server_es_compact") << true << QStringLiteral("es") << QSize(900, 560);
    QTest::newRow("none_es_compact") << false << QStringLiteral("es") << QSize(900, 560);
}

void TestMainMenuPage::screenshots() {
    QFETCH(bool, server);
    QFETCH(QString, language);
    QFETCH(QSize, size);
    // Set before the page is built, so the menu is created in the language of the row.
    Texts::instance().setLanguage(language);
    PageHarness h(size.width(), size.height());
    QVariantMap account{{"pin", "2468"}, {"public_id", "3f9a1c0d22b7e4aa"},
                        {"user", "ana"}, {"last_synced_at", "2026-01-10T09:15:00Z"}};
    // Without these addresses the account holds no server at all, which gives the "none" pictures.
    // There is no "dns" key in either case.
    if (server)
        account.insert("xtream_urls", QStringList{"http://proveedor.example:8080",
                                                  "http://respaldo.example:8080"});
    QVERIFY(open(h, account));
    h.settle(300);
    // The row server_es_compact gives "classic_menu_server_es_900x560". The picture is taken but
    // not compared with another one.
    const QString name = QStringLiteral("classic_menu_%1_%2_%3x%4")
                             .arg(QString::fromLatin1(server ? "server" : "none"), language)
                             .arg(size.width())
                             .arg(size.height());
    QVERIFY(!h.screenshot(name).isEmpty());
    // Texts is shared by the process, and other tests compare Spanish strings.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// The class with Q_OBJECT is defined in this .cpp and not in a header, so the moc output has to be
// included below for its slots to be found.
LUMIVO_TEST_MAIN(TestMainMenuPage)
#include "tst_main_menu_page.moc"
