/*
 * Works the settings screen by key presses inside a real window frame and checks what it shows
 * against what was stored, sent or deleted. SettingsRig swaps the process-wide services for a
 * private catalog, builds the frame, and puts the services back when it goes out of scope; init()
 * and cleanup() do the same for the preferences and the static switches. A case prepares stored
 * values, servers and lists first, then opens the page, presses keys and waits for the labels to
 * follow. The stored preferences, the catalog, secure storage and the servers' request logs serve
 * as independent evidence that an effect went beyond the label.
 */
#include "async_test.h"
#include "catalog_service_fixture.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "page_harness.h"
#include "test_main.h"
#include "tool_process.h"

#include "api/xtream_urls.h"
#include "core/native_licenses.h"
#include "data/catalog_service.h"
#include "linking/linking_service.h"
#include "media/channel_quality_service.h"
#include "screens/linking/link_device_page.h"
#include "screens/linking/link_device_state.h"
#include "screens/settings/connection_test.h"
#include "screens/settings/licenses_state.h"
#include "screens/settings/settings_state.h"
#include "ui/app_settings.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "update/update_prompt.h"
#include "ui/snackbar.h"
#include "utils/device_registry_service.h"
#include "utils/preferences_service.h"
#include "utils/session_service.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <atomic>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// connectionTestsRunTogether() looks for this text twice: it must be in the request the server
// received and must not be in a tile's subtitle.
const QString kPlaylistPassword = QStringLiteral("m3u-s3cret");
// Two live channels with distinct ids. Servers that hand out this same body give lists with the
// same external ids, which wipeKeepsWhatItShould() relies on.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:-1 tvg-id=\"uno\",Uno\nhttp://media.example/1.ts\n"
                             "#EXTINF:-1 tvg-id=\"dos\",Dos\nhttp://media.example/2.ts\n";
// The account answer a panel gives at player_api.php. Adding an Xtream list and testing its
// connection both ask for it, so a server standing in for a panel needs this one route.
const QByteArray kAccount = R"({"user_info":{"auth":1,"status":"Active","username":"ana"},)"
                            R"("server_info":{"url":"127.0.0.1"}})";

// A hidden snackbar counts as no text, whatever it last said, so comparing with an empty string
// means that no message is showing.
QString snackText() {
    return Snackbar::instance().visible() ? Snackbar::instance().text() : QString();
}

bool matches(const QString& pattern, const QString& text) {
    // Anchored at both ends, so "Responde en 12 ms" matches the pattern "Responde en \d+ ms" while
    // the same words inside a longer sentence do not. The anchors are joined to the pattern as it
    // is, so one with alternatives needs its own group.
    return QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("$"))
        .match(text)
        .hasMatch();
}

// The settings page over a catalog of its own and fresh settings, in the real frame.
class SettingsRig {
public:
    // The replacements go in before the harness exists, so the page finds them from its first
    // moment. The catalog lambda keeps this object's address: a rig has to stay where it was
    // built, which a local variable does.
    SettingsRig() {
        CatalogService::useForTests(&fx.service());
        // The process-wide runner first: it is the one that ends with the application.
        CatalogAsync::instance();
        // The runner gets the path of the fixture's own database, so that what it reads for the
        // page is what the case put in through fx.service().
        CatalogAsync::useDatabaseForTests(fx.service().dbPath());
        Snackbar::useTimersForTests(fx.timers);
        // The snackbar is shared by the whole process. A message left by the case before would
        // otherwise be taken for one of this case.
        Snackbar::instance().dismiss();
        SettingsServices services = SettingsServices::standard();
        services.catalog = [this]() -> CatalogService& { return fx.service(); };
        // A fixed version with a build number after the plus sign. The version line and the
        // licences heading both have to turn it into "1.0.8 (38)".
        services.version = [] { return QStringLiteral("1.0.8+38"); };
        SettingsServices::useForTests(services);
        // The default window size; screenshots() resizes it for its own rows.
        harness = std::make_unique<PageHarness>(1280, 720);
    }
    // Takes things down from the top: the pages first, as they use the services, then the work
    // still queued, then the overrides. The fixture is a member, so its database lives until this
    // body has ended.
    ~SettingsRig() {
        harness.reset();
        // Has to come after the pages are gone, so that they cannot queue more, and before fx is
        // destroyed, because the queued work uses its database.
        CatalogAsync::instance().drain();
        SettingsServices::useForTests(std::nullopt);
        Snackbar::useTimersForTests(TimerSource::system());
        CatalogService::useForTests(nullptr);
    }

    // Puts the page on the navigator and hands back its state, or null when the page has no
    // SettingsState, which the callers check. Lists and stored preferences that a case needs from
    // the start are prepared before this call.
    SettingsState* open() {
        harness->push(QStringLiteral("SettingsPage"));
        state = harness->state<SettingsState>();
        // Ready alone is not enough: the catalog size is waited for as well, so that cases compare
        // lines that are already filled in.
        if (state)
            harness->waitFor([this] { return state->ready() && !text("catalogSizeRow").isEmpty(); });
        return state;
    }

    [[nodiscard]] QQuickItem* find(const QString& name) const { return harness->find(name); }
    // The trailing value or the subtitle of a settings line.
    [[nodiscard]] QString text(const QString& line, const QString& part = "rowTrailing") const {
        QQuickItem* item = PageHarness::findIn(find(line), part);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }
    [[nodiscard]] QString subtitle(const QString& line) const { return text(line, "rowSubtitle"); }

    // Gives the focus directly instead of walking there with arrows, so a case does not depend on
    // the order of the controls; keysWalkEverySection() covers that order. QVERIFY2 returns from
    // this helper only: the failure is recorded and the caller goes on.
    void focus(const QString& name) {
        QQuickItem* item = find(name);
        QVERIFY2(item, qPrintable(name));
        item->forceActiveFocus(Qt::OtherFocusReason);
        harness->settle(10);
    }
    // The key goes to whatever has the focus, so the control is focused first and then worked with
    // OK as a user would, without calling its handler.
    void activate(const QString& name) {
        focus(name);
        harness->press(Qt::Key_Return);
    }
    // Opens a drop-down with OK, walks to entry `row` with the arrows and takes it.
    void choose(const QString& choice, int row) {
        activate(choice);
        // The menu exists while it is closed, so visibility is what tells that it opened.
        QVERIFY(harness->waitFor([&] { return find(choice + "Menu")->isVisible(); }));
        harness->settle();
        const QString entry = choice + "Entry";
        // The focus may reach an entry later than the menu becomes visible. Reading the name too
        // early would give no entry number to start from.
        QVERIFY(harness->waitFor([&] { return harness->focusedName().startsWith(entry); }));
        // Entries are named after their choice plus a row counted from 0. With the focus on
        // "bufferChoiceEntry1", the rest after "bufferChoiceEntry" is 1, so choosing row 2 takes
        // one Down and choosing row 0 one Up.
        const int at = harness->focusedName().mid(entry.size()).toInt();
        // At most one of the two loops runs; neither does when the focus already sits on the
        // wanted row.
        for (int i = at; i < row; ++i)
            harness->press(Qt::Key_Down);
        for (int i = at; i > row; --i)
            harness->press(Qt::Key_Up);
        QCOMPARE(harness->focusedName(), entry + QString::number(row));
        harness->press(Qt::Key_Return);
        // Taking an entry has to close the menu at once; there is no wait here.
        QVERIFY(!find(choice + "Menu")->isVisible());
    }

    // A list of the catalog, as the list manager adds them.
    qint64 addM3u(const QString& url, const QString& name, std::optional<QString> epg = {}) {
        // Blocks until the list is stored and returns its id. Nothing needs to answer at the
        // address, as adding does not import: guideStatusLine() uses hosts that do not exist.
        // Without a guide address the list simply has none.
        return await(fx.service().addM3u(std::move(epg), name, std::nullopt, url, std::nullopt));
    }

    // Declared before the harness, so it is destroyed after it: pages never outlive the catalog
    // they show.
    CatalogServiceFixture fx;
    std::unique_ptr<PageHarness> harness;
    // Set by open() and not owned here. It is of no use once the harness has been reset.
    SettingsState* state = nullptr;
};

} // namespace

// The settings page in the real frame: every setting worked by keys with its effect,
// the connection tests, refreshing every list, the wipe with what it keeps, the unlink
// against linking servers, and what the other tiles show and open.
class TestSettingsPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void withoutLists();
    void settingEffects_data();
    void settingEffects();
    void storedBufferOutsideTheChoices();
    void failedWriteShowsItsText();
    void languageSwitchKeepsTheScroll();
    void guideRefreshSwitchedOnFetchesDueGuides();
    void guideStatusLine();
    void connectionTestsRunTogether();
    void refreshAllWithFailingAndDeletedLists();
    void wipeKeepsWhatItShould();
    void unlink_data();
    void unlink();
    void deviceAndVersionTiles_data();
    void deviceAndVersionTiles();
    void storageSizes();
    void licencesPage();
    void tilesThatOpenPages();
    void keysWalkEverySection();
    void screenshots_data();
    void screenshots();

private:
    // One folder for the whole run, shared by the cases. That is why init() has to delete the
    // settings file each time.
    QTemporaryDir m_prefs;
};

// Brings back the state of a first start. A case that wants a stored value writes it to the same
// file afterwards and calls resetForTests() again, so that the settings are read anew.
void TestSettingsPage::init() {
    AppSettings::resetForTests(PreferencesStore(m_prefs.filePath(QStringLiteral("settings.ini"))));
    QFile::remove(m_prefs.filePath(QStringLiteral("settings.ini")));
    // The expected texts in the cases are the Spanish ones. This sets the shown language only; no
    // choice is stored, so the language control still reads "Sistema".
    Texts::instance().setLanguage(QStringLiteral("es"));
    // The cache belongs to the process, and storageSizes() expects to find only its own picture in
    // it.
    ImageCache::instance().clear();
}

void TestSettingsPage::cleanup() {
    // The next case starts as a fresh process would.
    AppSettings::resetForTests(PreferencesStore(m_prefs.filePath(QStringLiteral("settings.ini"))));
    // Deleting the settings file does not undo these two: the live extension and the quality check
    // are process-wide values that the "HLS" and "quality check off" rows change.
    XtreamUrls::setLiveExtension(QStringLiteral("ts"));
    ChannelQualityService::instance().setEnabled(true);
}

// Checks the defaults, as nothing is stored and no list exists: which lines are present, what
// every control shows, and where the focus starts.
void TestSettingsPage::withoutLists() {
    SettingsRig rig;
    SettingsState* state = rig.open();
    QVERIFY(state);
    QCOMPARE(rig.find("settingsTitle")->property("text").toString(), QStringLiteral("Ajustes"));
    QVERIFY(rig.find("noSourcesRow")->isVisible());
    // Test tiles are made per list, so without lists the first one does not exist at all, while
    // the line that says so is visible.
    QVERIFY(!rig.find("testTile0"));
    // No status after the guide's line without lists.
    QCOMPARE(rig.subtitle("epgRow"), QStringLiteral("Cada 6 horas, mientras Lumivo está abierto "
                                                    "y no estás viendo un canal."));
    QCOMPARE(rig.find("languageChoice")->property("currentLabel").toString(),
             QStringLiteral("Sistema"));
    QCOMPARE(rig.find("bufferChoice")->property("currentLabel").toString(), QStringLiteral("32 MB"));
    QCOMPARE(rig.find("liveFormatChoice")->property("currentLabel").toString(),
             QStringLiteral("MPEG-TS"));
    QVERIFY(rig.find("hardwareSwitch")->property("checked").toBool());
    QVERIFY(rig.find("qualitySwitch")->property("checked").toBool());
    QVERIFY(rig.find("epgSwitch")->property("checked").toBool());
    // The page takes the focus on its own some time after opening, so this comparison is retried
    // instead of made once.
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("languageChoice"));

    rig.activate("bufferChoice");
    QVERIFY(rig.harness->waitFor([&] { return rig.find("bufferChoiceMenu")->isVisible(); }));
    // Escape closes the menu without taking an entry and gives the focus back to the control it
    // belongs to.
    rig.harness->press(Qt::Key_Escape);
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("bufferChoice"));
    // An open page has to follow a change of language made elsewhere, without being opened again.
    Texts::instance().setLanguage(QStringLiteral("en"));
    QCOMPARE(rig.find("settingsTitle")->property("text").toString(), QStringLiteral("Settings"));
}

void TestSettingsPage::settingEffects_data() {
    // The object name of the control to work, which is also where the focus must be at the end.
    QTest::addColumn<QString>("control");
    // The entry to choose in a drop-down; -1 for a switch.
    QTest::addColumn<int>("entry");
    // Picks the branch of checks in settingEffects(). The names have to agree: a row whose effect
    // has no branch there would only have its focus and the empty snackbar checked.
    QTest::addColumn<QString>("effect");
    QTest::newRow("English") << "languageChoice" << 2 << "english";
    QTest::newRow("Sistema") << "languageChoice" << 0 << "system";
    QTest::newRow("64 MB") << "bufferChoice" << 2 << "buffer64";
    QTest::newRow("16 MB") << "bufferChoice" << 0 << "buffer16";
    QTest::newRow("HLS") << "liveFormatChoice" << 1 << "hls";
    QTest::newRow("hardware decoding off") << "hardwareSwitch" << -1 << "software";
    QTest::newRow("quality check off") << "qualitySwitch" << -1 << "noProbing";
    QTest::newRow("guide refresh off") << "epgSwitch" << -1 << "noGuideRefresh";
}

void TestSettingsPage::settingEffects() {
    QFETCH(QString, control);
    QFETCH(int, entry);
    QFETCH(QString, effect);
    const QString prefsPath = m_prefs.filePath(QStringLiteral("settings.ini"));
    // "Sistema" is the default, so choosing it would change nothing. With English stored first,
    // the row proves that the choice really removes a stored language.
    if (effect == "system") {
        PreferencesStore(prefsPath).setString(AppSettings::kLanguage, QStringLiteral("en"));
        // The file was written through a store of its own; the settings have to be built again to
        // see it.
        AppSettings::resetForTests(PreferencesStore(prefsPath));
    }
    SettingsRig rig;
    SettingsState* state = rig.open();
    QVERIFY(state);
    AppSettings* settings = AppSettings::current();
    QVERIFY(settings);
    if (entry >= 0)
        rig.choose(control, entry);
    else
        rig.activate(control);
    // What the page shows comes with the settings' notification, once the value is
    // stored and applied.
    const auto shows = [&](const QString& name, const char* property, const QVariant& value) {
        // The item is looked up again on every poll and the property compared as a QVariant, so
        // the expected value is given in the property's own type: a string for a label, a bool for
        // a switch.
        return rig.harness->waitFor([&] { return rig.find(name)->property(property) == value; });
    };
    if (effect == "english") {
        QVERIFY(shows("languageChoice", "currentLabel", QStringLiteral("English")));
        QCOMPARE(settings->language(), QStringLiteral("en"));
        // The title is outside the control, so it shows that the whole page changed its language,
        // not only the label of the choice.
        QCOMPARE(rig.find("settingsTitle")->property("text").toString(), QStringLiteral("Settings"));
    } else if (effect == "system") {
        QVERIFY(shows("languageChoice", "currentLabel", QStringLiteral("Sistema")));
        // Following the system is stored as the absence of the key, not as a value of its own, so
        // both the setting and the file are checked for having none.
        QCOMPARE(settings->language(), std::nullopt);
        QVERIFY(!PreferencesStore(prefsPath).contains(AppSettings::kLanguage));
    } else if (effect == "buffer64" || effect == "buffer16") {
        const int megabytes = effect == "buffer64" ? 64 : 16;
        QVERIFY(shows("bufferChoice", "currentLabel", QStringLiteral("%1 MB").arg(megabytes)));
        QCOMPARE(settings->bufferMb(), megabytes);
        // The player reads the same stored size.
        QCOMPARE(PreferencesService(PreferencesStore(prefsPath)).getBufferSizeMB(), megabytes);
    } else if (effect == "hls") {
        QVERIFY(shows("liveFormatChoice", "currentLabel", QStringLiteral("HLS")));
        QCOMPARE(settings->liveFormat(), QStringLiteral("hls"));
        // The format is not handed to the URL builder; it reads a process-wide extension that the
        // setting changes. A live address for stream 7 has to end in .m3u8 now instead of .ts.
        QVERIFY(XtreamUrls::live(QStringLiteral("http://p.example"), QStringLiteral("u"),
                                 QStringLiteral("p"), QStringLiteral("7"))
                    .endsWith(QStringLiteral(".m3u8")));
        QVERIFY(state->liveFormatSubtitle().startsWith(QStringLiteral("HLS: ")));
    } else if (effect == "software") {
        QVERIFY(shows("hardwareSwitch", "checked", false));
        QVERIFY(!settings->hardwareDecoding());
    } else if (effect == "noProbing") {
        QVERIFY(shows("qualitySwitch", "checked", false));
        // The switch has to reach the running service as well as the stored setting, so both are
        // asked.
        QVERIFY(!ChannelQualityService::instance().enabled());
        QVERIFY(!settings->qualityCheck());
    } else if (effect == "noGuideRefresh") {
        QVERIFY(shows("epgSwitch", "checked", false));
        QVERIFY(!settings->autoRefreshEpg());
    }
    // The focus stays on the control that was worked.
    QCOMPARE(rig.harness->focusedName(), control);
    // A write that fails shows a message, as failedWriteShowsItsText() checks, so an empty
    // snackbar means that the store accepted the value.
    QCOMPARE(snackText(), QString());
}

void TestSettingsPage::storedBufferOutsideTheChoices() {
    const QString prefsPath = m_prefs.filePath(QStringLiteral("settings.ini"));
    // 48 is a valid number that the drop-down does not offer. The page falls back to showing 32 MB
    // but must not write that over the stored value.
    PreferencesStore(prefsPath).setInteger(AppSettings::kBufferSize, 48);
    AppSettings::resetForTests(PreferencesStore(prefsPath));
    SettingsRig rig;
    QVERIFY(rig.open());
    QCOMPARE(rig.find("bufferChoice")->property("currentLabel").toString(), QStringLiteral("32 MB"));
    // Another setting changes; the stored size stays until the user picks one.
    rig.activate("hardwareSwitch");
    QVERIFY(rig.harness->waitFor(
        [&] { return !rig.find("hardwareSwitch")->property("checked").toBool(); }));
    // Read through a new store, so the number comes from the file after another setting was saved
    // to it. Saving one setting must leave the others' values alone.
    QCOMPARE(PreferencesStore(prefsPath).integer(AppSettings::kBufferSize), qint64(48));
    QCOMPARE(rig.find("bufferChoice")->property("currentLabel").toString(), QStringLiteral("32 MB"));
}

void TestSettingsPage::failedWriteShowsItsText() {
    // A folder where the settings file should be: every write fails.
    const QString blocked = m_prefs.filePath(QStringLiteral("blocked.ini"));
    QVERIFY(QDir().mkpath(blocked));
    // A folder cannot be read as settings either, so the page starts from the defaults: hardware
    // decoding on and MPEG-TS.
    AppSettings::resetForTests(PreferencesStore(blocked));
    SettingsRig rig;
    QVERIFY(rig.open());
    rig.activate("hardwareSwitch");
    // Built from an error with a made-up message. The comparison holds because the text shown
    // follows the kind of error and not the message inside it.
    const QString expected = lumivo::errorText(PreferencesError(QStringLiteral("x")));
    QVERIFY(rig.harness->waitFor([&] { return snackText() == expected; }));
    // The switch shows the setting and not the key press, so it is still on after a write that
    // failed.
    QVERIFY(rig.find("hardwareSwitch")->property("checked").toBool());
    rig.choose("liveFormatChoice", 1);
    QVERIFY(rig.harness->waitFor([&] { return snackText() == expected; }));
    QCOMPARE(rig.find("liveFormatChoice")->property("currentLabel").toString(),
             QStringLiteral("MPEG-TS"));
    // A format that could not be stored must not be applied either: live addresses keep the old
    // extension.
    QCOMPARE(XtreamUrls::liveExtension(), QStringLiteral("ts"));
    // Only an empty folder can be removed this way, so this also proves that the failed writes
    // left nothing inside it.
    QVERIFY(QDir().rmdir(blocked));
}

void TestSettingsPage::languageSwitchKeepsTheScroll() {
    SettingsRig rig;
    SettingsState* state = rig.open();
    QVERIFY(state);
    // The last tile of the page, so giving it the focus scrolls the body down.
    rig.focus("classicTile");
    // The scrolling has to come to rest first, or the position noted below would be one passed on
    // the way.
    rig.harness->settle(400);
    QQuickItem* body = rig.find("settingsBody");
    const qreal scrolled = body->property("contentY").toReal();
    // At the top, a page that jumped back to its start would look the same as one that kept its
    // place.
    QVERIFY(scrolled > 0);
    // Called on the state directly: going to the drop-down would move both the focus and the
    // scroll that are being checked.
    state->chooseLanguage(QStringLiteral("en"));
    QVERIFY(rig.harness->waitFor([&] {
        return rig.find("settingsTitle")->property("text").toString() == "Settings";
    }));
    rig.harness->settle(100);
    QCOMPARE(body->property("contentY").toReal(), scrolled);
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("classicTile"));
}

void TestSettingsPage::guideRefreshSwitchedOnFetchesDueGuides() {
    const QString prefsPath = m_prefs.filePath(QStringLiteral("settings.ini"));
    // The refresh starts switched off, so the key press below is a change from off to on. It is
    // stored before the rig exists, and the settings are built again from the file.
    PreferencesStore(prefsPath).setBoolean(AppSettings::kAutoRefreshEpg, false);
    AppSettings::resetForTests(PreferencesStore(prefsPath));
    FixtureServer server;
    server.route(QStringLiteral("/list.m3u"), FixtureRoute::text(kPlaylist, "audio/x-mpegurl"));
    // An empty but well-formed guide is enough, as only the request for it is checked.
    server.route(QStringLiteral("/guide.xml"),
                 FixtureRoute::text("<?xml version=\"1.0\"?><tv></tv>", "application/xml"));
    SettingsRig rig;
    const qint64 id = rig.addM3u(server.url(QStringLiteral("/list.m3u")).toString(),
                                 QStringLiteral("Con guía"),
                                 server.url(QStringLiteral("/guide.xml")).toString());
    QVERIFY(id > 0);
    QVERIFY(rig.open());
    QVERIFY(!rig.find("epgSwitch")->property("checked").toBool());
    // The fixed sentence is followed by the status from SettingsState::lastEpgText(): the list has
    // a guide address but nothing was fetched from it yet.
    QCOMPARE(rig.subtitle("epgRow"),
             QStringLiteral("Cada 6 horas, mientras Lumivo está abierto y no estás viendo un "
                            "canal. Aún no hay guía descargada en alguna lista."));
    rig.activate("epgSwitch");
    QVERIFY(rig.harness->waitFor(
        [&] { return rig.find("epgSwitch")->property("checked").toBool(); }));
    // The guide never fetched is fetched now, not at the next half hour.
    QVERIFY(rig.harness->waitFor(
        [&] {
            // The server's own log is the proof. Requests for the playlist may be in it too, so
            // the path is looked for among all of them.
            for (const RecordedRequest& request : server.requests())
                if (request.path == u"/guide.xml")
                    return true;
            return false;
        },
        15000));
}

// Asks the static text function directly, without opening the page. Its results start with a space
// because they are joined to the fixed sentence of the guide line.
void TestSettingsPage::guideStatusLine() {
    SettingsRig rig;
    const qint64 first = rig.addM3u(QStringLiteral("http://a.example/1.m3u"), QStringLiteral("A"));
    const qint64 second = rig.addM3u(QStringLiteral("http://b.example/2.m3u"), QStringLiteral("B"));
    CatalogRepository& repo = rig.fx.service().repo();
    const QDateTime older = QDateTime(QDate(2026, 3, 5), QTime(9, 7));
    const QDateTime newer = QDateTime(QDate(2026, 3, 6), QTime(21, 30));
    // The line gives the oldest of the lists' last successes, since that is how old the guide may
    // be somewhere. With A fetched on 5 March at 09:07 and B on 6 March at 21:30, it shows 05/03
    // 09:07.
    repo.recordEpgRefresh(first, 2, std::nullopt, older, 10);
    repo.recordEpgRefresh(second, 2, std::nullopt, newer, 10);
    QCOMPARE(SettingsState::lastEpgText(&rig.fx.service()),
             QStringLiteral(" Última actualización: 05/03 09:07."));
    // A failed attempt, with an error and no time. It adds the sentence about the incomplete
    // attempt but does not take away the date of the earlier success.
    repo.recordEpgRefresh(second, std::nullopt, QStringLiteral("404"));
    QCOMPARE(SettingsState::lastEpgText(&rig.fx.service()),
             QStringLiteral(" Última actualización: 05/03 09:07. El último intento quedó "
                            "incompleto (alguna guía no se pudo descargar; se mantiene la "
                            "anterior)."));
    // One list without a guide decides it, whatever the others have.
    rig.addM3u(QStringLiteral("http://c.example/3.m3u"), QStringLiteral("C"));
    QCOMPARE(SettingsState::lastEpgText(&rig.fx.service()),
             QStringLiteral(" Aún no hay guía descargada en alguna lista."));
    // Without a catalog there is no status at all, not even the sentence about a missing guide.
    QCOMPARE(SettingsState::lastEpgText(nullptr), QString());
}

void TestSettingsPage::connectionTestsRunTogether() {
    // The Xtream server answers at once while the list is added; afterwards it holds its
    // answer until the test lets it go.
    QSemaphore go;
    // Atomic because the handler cannot run on the test's thread: it blocks in acquire() while the
    // test goes on pressing keys.
    std::atomic<bool> hold = false;
    FixtureServer xtream;
    xtream.handle(QStringLiteral("/player_api.php"), [&go, &hold](const RecordedRequest&) {
        if (hold)
            go.acquire();
        return FixtureRoute::json(kAccount);
    });
    // Nothing stays held when the case ends early.
    const auto letGo = qScopeGuard([&] {
        hold = false;
        // Declared after the server, the guard runs before the server is destroyed. The flag is
        // cleared first so that new requests do not wait, and the four permits free up to four
        // that already do; spare ones do no harm.
        go.release(4);
    });
    FixtureServer server;
    server.handle(QStringLiteral("/get.php"), [](const RecordedRequest& request) {
        // The target is a path with its query, and the part after the question mark is parsed.
        // Without one, indexOf() gives -1, the whole target is parsed from position 0, no password
        // is found and the answer is 401.
        const QUrlQuery query(
            QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
        if (query.queryItemValue(QStringLiteral("password")) != kPlaylistPassword)
            return FixtureRoute::text("no", "text/plain", 401);
        return FixtureRoute::text(kPlaylist, "audio/x-mpegurl");
    });
    SettingsRig rig;
    // The server's address ends in a slash; the list is given the bare host and port.
    const QString base = xtream.url().toString().chopped(1);
    await(rig.fx.service().addXtream(QStringLiteral("Proveedor"), QStringLiteral("pw"), base,
                                     QStringLiteral("ana")));
    rig.addM3u(server.url(QStringLiteral("/get.php?username=ana&password=") + kPlaylistPassword)
                   .toString(),
               QStringLiteral("Lista web"));
    QTemporaryDir files;
    const QString local = files.filePath(QStringLiteral("local.m3u"));
    QFile file(local);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(kPlaylist);
    file.close();
    rig.addM3u(local, QStringLiteral("En disco"));
    // Only now: adding the Xtream list above asks this server and waits for the answer, so with
    // the flag already set the test would block itself.
    hold = true;

    SettingsState* state = rig.open();
    QVERIFY(state);
    QVERIFY(!rig.find("noSourcesRow")->isVisible());
    // The tiles are numbered in the order the lists were added: the panel, the web playlist, the
    // file on disk.
    QCOMPARE(rig.find("testTile0")->property("title").toString(),
             QStringLiteral("Probar \"Proveedor\""));
    QCOMPARE(rig.find("testTile1")->property("title").toString(),
             QStringLiteral("Probar \"Lista web\""));
    QCOMPARE(rig.find("testTile2")->property("subtitle").toString(), QString());
    rig.activate("testTile0");
    // No wait is needed: the tile changes as soon as OK is pressed, and its server cannot have
    // answered yet.
    QCOMPARE(rig.find("testTile0")->property("subtitle").toString(), ConnectionTest::kTesting);
    // A running test must not take the focus or block the keys, so the next two are started by
    // walking down.
    rig.harness->press(Qt::Key_Down);
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("testTile1"));
    rig.harness->press(Qt::Key_Return);
    rig.harness->press(Qt::Key_Down);
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("testTile2"));
    rig.harness->press(Qt::Key_Return);
    // The others answer while the slow server is still being asked.
    QVERIFY(rig.harness->waitFor([&] {
        // A list on disk has no server to time, so its tile gets a fixed text instead of
        // milliseconds.
        return rig.find("testTile2")->property("subtitle").toString() == ConnectionTest::kLocalList;
    }));
    QVERIFY(rig.harness->waitFor([&] {
        return matches(QStringLiteral("Responde en \\d+ ms"),
                       rig.find("testTile1")->property("subtitle").toString());
    }));
    // The heart of the case: the first test is still open after the two started later have
    // finished, which tests run one after another could not do.
    QCOMPARE(rig.find("testTile0")->property("subtitle").toString(), ConnectionTest::kTesting);
    // One permit for the one request that is being held.
    go.release();
    QVERIFY(rig.harness->waitFor([&] {
        return matches(QStringLiteral("Responde en \\d+ ms"),
                       rig.find("testTile0")->property("subtitle").toString());
    }));
    // The playlist was asked at its real address; the address shows nowhere.
    bool real = false;
    for (const RecordedRequest& request : server.requests())
        real = real || request.target.contains(kPlaylistPassword.toUtf8());
    QVERIFY(real);
    for (int row = 0; row < 3; ++row)
        QVERIFY(!rig.find(QStringLiteral("testTile%1").arg(row))
                     ->property("subtitle")
                     .toString()
                     .contains(kPlaylistPassword));
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("testTile2"));

    // A list that goes takes its tile with it; the others keep their results.
    await(rig.fx.service().deleteSource(state->sourceTests()->rows().at(2).id));
    QVERIFY(rig.harness->waitFor([&] { return !rig.find("testTile2"); }));
    QVERIFY(matches(QStringLiteral("Responde en \\d+ ms"),
                    rig.find("testTile1")->property("subtitle").toString()));
}

void TestSettingsPage::refreshAllWithFailingAndDeletedLists() {
    FixtureServer server;
    FixtureRoute slow = FixtureRoute::text(kPlaylist, "audio/x-mpegurl");
    // Holds back the start of the answer, so that the first list is still importing while the
    // third is deleted.
    slow.delayBeforeHeadMs = 800;
    server.route(QStringLiteral("/slow.m3u"), slow);
    server.route(QStringLiteral("/gone.m3u"), FixtureRoute::text("no", "text/plain", 404));
    server.route(QStringLiteral("/later.m3u"), FixtureRoute::text(kPlaylist, "audio/x-mpegurl"));
    SettingsRig rig;
    const qint64 slowId =
        rig.addM3u(server.url(QStringLiteral("/slow.m3u")).toString(), QStringLiteral("Lenta"));
    const qint64 goneId =
        rig.addM3u(server.url(QStringLiteral("/gone.m3u")).toString(), QStringLiteral("Rota"));
    const qint64 laterId =
        rig.addM3u(server.url(QStringLiteral("/later.m3u")).toString(), QStringLiteral("Borrada"));
    SettingsState* state = rig.open();
    QVERIFY(state);
    QStringList snacks;
    QObject::connect(&Snackbar::instance(), &Snackbar::changed, state, [&] {
        // Notes each message once, even if the snackbar signals several changes while it shows.
        // The list is compared whole below, so an extra message in between would fail the case.
        if (Snackbar::instance().visible() && (snacks.isEmpty() || snacks.last() != snackText()))
            snacks.append(snackText());
    });
    rig.activate("refreshAllTile");
    // The state is already busy when the key press returns, and the subtitle with it; neither is
    // waited for.
    QVERIFY(state->refreshing());
    QCOMPARE(rig.subtitle("refreshAllTile"), QStringLiteral("Actualizando listas y guías…"));
    // Deleted while the first list imports: its turn is skipped, the loop goes on.
    QVERIFY(rig.harness->waitFor([&] {
        // Deleting before the first import runs would test something else, so the running phase is
        // waited for.
        return rig.fx.service().status(slowId).phase == RefreshPhase::running;
    }));
    await(rig.fx.service().deleteSource(laterId));
    QVERIFY(rig.harness->waitFor([&] { return !state->refreshing(); }, 20000));
    // Of three lists, one succeeds, one fails with 404 and one is deleted before its turn. The
    // outcome counts 1: a deleted list is not a failure.
    QCOMPARE(snacks, QStringList{SettingsState::refreshOutcome(1)});
    QCOMPARE(rig.fx.service().status(slowId).phase, RefreshPhase::ok);
    QCOMPARE(rig.fx.service().status(goneId).phase, RefreshPhase::error);
    // The progress text goes away with the refresh and leaves no subtitle.
    QCOMPARE(rig.subtitle("refreshAllTile"), QString());

    // Every list refreshed: the message says so.
    await(rig.fx.service().deleteSource(goneId));
    snacks.clear();
    rig.activate("refreshAllTile");
    QVERIFY(rig.harness->waitFor([&] { return !state->refreshing(); }, 20000));
    QCOMPARE(snacks, QStringList{SettingsState::kRefreshed});
    QCOMPARE(SettingsState::refreshOutcome(3),
             QStringLiteral("No se pudieron actualizar 3 listas: sus tarjetas en Mis listas dicen "
                            "por qué."));
}

// Fills every store with one recognisable value, wipes the catalog through the dialog, and then
// reads each store again. A new kind of stored data belongs in one of the two groups: gone with
// the lists, or kept.
void TestSettingsPage::wipeKeepsWhatItShould() {
    FixtureServer server;
    server.route(QStringLiteral("/a.m3u"), FixtureRoute::text(kPlaylist, "audio/x-mpegurl"));
    server.route(QStringLiteral("/b.m3u"), FixtureRoute::text(kPlaylist, "audio/x-mpegurl"));
    SettingsRig rig;
    CatalogService& catalog = rig.fx.service();
    const qint64 a = rig.addM3u(server.url(QStringLiteral("/a.m3u")).toString(), "A");
    const qint64 b = rig.addM3u(server.url(QStringLiteral("/b.m3u")).toString(), "B");
    // Adding a list does not import it; the refresh brings the channels that the favourite and the
    // watched mark need.
    QCOMPARE(await(catalog.refresh(a)).phase, RefreshPhase::ok);
    QCOMPARE(await(catalog.refresh(b)).phase, RefreshPhase::ok);
    CatalogRepository& repo = catalog.repo();
    const QList<CatalogItem> live = repo.items(a, ItemKind::live, std::nullopt, 10);
    QVERIFY(!live.isEmpty());
    repo.toggleFavorite(a, ItemKind::live, live.first().extId);
    // The id comes from list a but is valid in b too, because both servers hand out the same
    // playlist.
    catalog.viewing().markWatched(b, live.first().extId);
    repo.saveProgress(ViewingRepository::vodKey(a, "m1"), 30s, 100s);
    // A position left by a list deleted long ago.
    repo.saveProgress(ViewingRepository::vodKey(999, "old"), 10s, 100s);
    // The secret has to be there before the wipe, or finding none afterwards would prove nothing.
    QVERIFY(rig.fx.secretOf(*repo.source(a)));
    // Kept now, because the list that names the key no longer exists once it is wiped.
    const QString keyA = *repo.source(a)->credentialKey;

    // What stays: settings, registration, session, linking keys, the preferences' own
    // lists and the quality records.
    await(AppSettings::load());
    await(AppSettings::current()->setBufferMb(64));
    SecureStorageService& secure = SecureStorageService::instance();
    await(DeviceRegistryService(secure).saveRegistration(
        {{"public_id", "a1b2c3d4e5f6a7b8c9d0"}, {"pin", "4821"}}));
    await(SessionService(secure).saveSession({{"token", "tok-wipe"}}));
    await(secure.write(LinkingService::kTokenKey, QStringLiteral("ltok-wipe")));
    PreferencesService preferences;
    preferences.toggleFavoriteChannel({{"stream_id", "77"}, {"name", "Canal"}});
    PreferencesStore().setString(ChannelQualityService::kStoreKey, QStringLiteral("{\"k\":1}"));

    SettingsState* state = rig.open();
    QVERIFY(state);
    // Cancelar has the first focus; Escape answers no.
    rig.activate("wipeTile");
    // The dialog's buttons are told apart by their text. Waiting for "Cancelar" to be focused also
    // means that the dialog is open.
    QVERIFY(rig.harness->waitFor([&] {
        QQuickItem* focused = rig.harness->focused();
        return focused && focused->property("text").toString() == "Cancelar";
    }));
    rig.harness->press(Qt::Key_Escape);
    QVERIFY(rig.harness->waitFor([&] { return rig.harness->focusedName() == "wipeTile"; }));
    // Answering no leaves both lists in place.
    QCOMPARE(repo.sources().size(), 2);

    rig.activate("wipeTile");
    QVERIFY(rig.harness->waitFor([&] {
        QQuickItem* focused = rig.harness->focused();
        return focused && focused->property("text").toString() == "Cancelar";
    }));
    // Deleting takes a deliberate step to the side: OK pressed twice in a row on the tile only
    // cancels.
    rig.harness->press(Qt::Key_Right);
    QCOMPARE(rig.harness->focused()->property("text").toString(), QStringLiteral("Borrar"));
    rig.harness->press(Qt::Key_Return);
    QVERIFY(rig.harness->waitFor([&] { return snackText() == SettingsState::kWiped; }));

    // The catalog is empty, with its secrets, viewing data and guides.
    QVERIFY(repo.sources().isEmpty());
    QVERIFY(repo.items(a, ItemKind::live, std::nullopt, 10).isEmpty());
    QVERIFY(repo.favorites(ItemKind::live).isEmpty());
    QVERIFY(catalog.viewing().recentlyWatched().isEmpty());
    QVERIFY(!repo.progress(ViewingRepository::vodKey(a, "m1")));
    QVERIFY(!repo.progress(ViewingRepository::vodKey(999, "old")));
    // Asked with the key kept above, straight from the secret store, as deleting the list's row
    // alone would leave the password behind.
    QVERIFY(!await(catalog.secrets().read(keyA)));
    // The open page has to notice the wipe itself and show the line for having no lists.
    QVERIFY(rig.harness->waitFor([&] { return rig.find("noSourcesRow")->isVisible(); }));
    // Everything else is where it was.
    QCOMPARE(AppSettings::current()->bufferMb(), 64);
    const QVariantMap registration = await(DeviceRegistryService(secure).load());
    QCOMPARE(registration.value("pin").toString(), QStringLiteral("4821"));
    QCOMPARE(await(SessionService(secure).loadSession())->value("token").toString(),
             QStringLiteral("tok-wipe"));
    QCOMPARE(await(secure.read(LinkingService::kTokenKey)), std::optional<QString>("ltok-wipe"));
    QCOMPARE(preferences.getFavoriteChannels().size(), 1);
    QCOMPARE(PreferencesStore().string(ChannelQualityService::kStoreKey),
             std::optional<QString>("{\"k\":1}"));
    // Secure storage is one instance for all cases, so the token and the session are taken out
    // again. The registration keys are cleared by deviceAndVersionTiles() before it uses them.
    await(secure.remove(LinkingService::kTokenKey));
    await(SessionService(secure).clearSession());
}

void TestSettingsPage::unlink_data() {
    QTest::addColumn<bool>("succeeds");
    QTest::newRow("the server forgets the device") << true;
    QTest::newRow("the server fails") << false;
}

// The same key presses against two servers: a working one, where token and device must both be
// gone, and a failing one, where the token must stay so that the user can try again.
void TestSettingsPage::unlink() {
    QFETCH(bool, succeeds);
    SecureStorageService& secure = SecureStorageService::instance();
    std::unique_ptr<ToolProcess> linking;
    std::unique_ptr<FixtureServer> failing;
    QString base;
    if (succeeds) {
        // A separate process that keeps its devices in memory and shows them at /control/state, so
        // the case can look at the server's side too.
        linking = std::make_unique<ToolProcess>(QStringLiteral("fake_linking"));
        QVERIFY(linking->isRunning());
        base = linking->base();
    } else {
        failing = std::make_unique<FixtureServer>();
        // Only the request for the device itself is routed, and it answers 500 with a message.
        failing->route(QStringLiteral("/api/v2/devices/me"),
                       FixtureRoute::json(R"({"error":{"code":"boom","message":"Fallo interno."}})",
                                          500));
        base = failing->url().toString().chopped(1);
    }
    // The application's own linking client, at this server.
    LinkDeviceServices linkingServices = LinkDeviceServices::standard();
    // The address has to be replaced before any client is created, so that both the pairing below
    // and the page's unlink talk to this server.
    linkingServices.linking.server = base;
    linkingServices.linking.timeout = 5s;
    LinkDeviceServices::useForTests(linkingServices);
    if (succeeds)
        await(await(LinkDevicePage::createForApp())->newPairingCode()); // registered
    else
        await(secure.write(LinkingService::kTokenKey, QStringLiteral("ltok-kept")));
    QVERIFY(await(secure.read(LinkingService::kTokenKey)));

    SettingsRig rig;
    QVERIFY(rig.open());
    rig.activate("unlinkTile");
    QVERIFY(rig.harness->waitFor([&] {
        QQuickItem* focused = rig.harness->focused();
        return focused && focused->property("text").toString() == "Cancelar";
    }));
    rig.harness->press(Qt::Key_Right);
    QCOMPARE(rig.harness->focused()->property("text").toString(), QStringLiteral("Desvincular"));
    rig.harness->press(Qt::Key_Return);
    if (succeeds) {
        QVERIFY(rig.harness->waitFor([&] { return snackText() == SettingsState::kUnlinked; }));
        QVERIFY(!await(secure.read(LinkingService::kTokenKey)));
        // The token being gone shows only that this side forgot. The list of devices shows that
        // the server was told as well.
        const QJsonObject state =
            QJsonDocument::fromJson(linking->get(QStringLiteral("/control/state"))).object();
        QVERIFY(state.value("devices").toArray().isEmpty());
    } else {
        QVERIFY(rig.harness->waitFor(
            [&] { return snackText().startsWith(SettingsState::kUnlinkFailed); }));
        // Longer than the fixed opening, so a reason follows it and the user learns more than that
        // it failed.
        QVERIFY(snackText().size() > SettingsState::kUnlinkFailed.size());
        // The device stays linked.
        QCOMPARE(await(secure.read(LinkingService::kTokenKey)),
                 std::optional<QString>("ltok-kept"));
        await(secure.remove(LinkingService::kTokenKey));
    }
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("unlinkTile"));
    LinkDeviceServices::useForTests(std::nullopt);
}

void TestSettingsPage::deviceAndVersionTiles_data() {
    QTest::addColumn<QVariantMap>("registration");
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("pin");
    // The shown identifier drops the dashes, takes the first twelve digits, puts them in capitals
    // and parts them in pairs: "a1b2c3d4-e5f6-a7b8" becomes A1:B2:C3:D4:E5:F6, and "a7b8" is not
    // shown. The PIN is shown as stored.
    QTest::newRow("registered") << QVariantMap{{"public_id", "a1b2c3d4-e5f6-a7b8"}, {"pin", "4821"}}
                                << "A1:B2:C3:D4:E5:F6"
                                << "4821";
    // With nothing stored, both lines show a dash and not an empty space.
    QTest::newRow("nothing stored") << QVariantMap{} << "—"
                                    << "—";
}

void TestSettingsPage::deviceAndVersionTiles() {
    QFETCH(QVariantMap, registration);
    QFETCH(QString, deviceId);
    QFETCH(QString, pin);
    SecureStorageService& secure = SecureStorageService::instance();
    // An earlier case may have left a registration in the shared secure storage, and the second
    // row needs it to be empty.
    for (const QString& key : DeviceRegistryService::secretKeys())
        await(secure.remove(key));
    if (!registration.isEmpty())
        await(DeviceRegistryService(secure).saveRegistration(registration));
    SettingsRig rig;
    QVERIFY(rig.open());
    QCOMPARE(rig.text("deviceIdRow"), deviceId);
    QCOMPARE(rig.text("pinRow"), pin);
    QCOMPARE(rig.text("versionRow"), QStringLiteral("1.0.8 (38)"));
    for (const QString& key : DeviceRegistryService::secretKeys())
        await(secure.remove(key));
}

void TestSettingsPage::storageSizes() {
    // ARGB32 takes four bytes a pixel: 1024 × 1024 × 4 is 4194304 bytes, which is exactly 4.0 MB
    // at 1048576 bytes each.
    QImage picture(1024, 1024, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ImageCache::instance().cache().insert(QStringLiteral("test-picture"), picture);
    SettingsRig rig;
    QVERIFY(rig.open());
    QCOMPARE(rig.text("clearImagesTile"), QStringLiteral("4.0 MB"));
    // The size of the file itself, put through the page's own formatting. Nothing is added to the
    // catalog in this case, so it is the size that the page read.
    const qint64 bytes = QFileInfo(rig.fx.service().dbPath()).size();
    QCOMPARE(rig.text("catalogSizeRow"), SettingsState::megabytes(bytes));
    rig.activate("clearImagesTile");
    QVERIFY(rig.harness->waitFor([&] { return rig.text("clearImagesTile") == "0.0 MB"; }));
    // The label is rounded to one decimal and would read 0.0 MB for a small rest, so the cache is
    // asked for its exact size.
    QCOMPARE(ImageCache::instance().bytes(), qint64(0));
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("clearImagesTile"));
    // Checks the decimal: 1572864 / 1048576 is 1.5.
    QCOMPARE(SettingsState::megabytes(1572864), QStringLiteral("1.5 MB"));
}

void TestSettingsPage::licencesPage() {
    // Forgets native notices that an earlier case may have added, so this visit has to bring them
    // itself.
    resetNativeLicensesForTests();
    SettingsRig rig;
    QVERIFY(rig.open());
    rig.activate("licensesTile");
    // A depth of 2 is the settings page with one page opened over it; 1 means that Back has
    // returned.
    QVERIFY(rig.harness->waitFor([] { return Navigator::instance().depth() == 2; }));
    auto* licenses = rig.harness->state<LicensesState>();
    QVERIFY(licenses);
    QCOMPARE(licenses->heading(), QStringLiteral("Lumivo 1.0.8 (38)"));
    // The native libraries' notices are there, once, whatever opened the page before.
    QStringList packages;
    for (const QVariant& notice : licenses->notices())
        packages << notice.toMap().value("package").toString();
    // Counted and not just looked for, because adding the notices a second time would list them
    // twice.
    QCOMPARE(packages.count(QStringLiteral("mpv (libmpv)")), 1);
    QVERIFY(packages.contains(QStringLiteral("SQLite")));
    QVERIFY(rig.harness->waitFor([&] { return rig.harness->focusedName() == "notice0"; }));
    rig.harness->press(Qt::Key_Down);
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("notice1"));
    rig.harness->press(Qt::Key_Escape);
    QVERIFY(rig.harness->waitFor([] { return Navigator::instance().depth() == 1; }));
    QVERIFY(rig.harness->waitFor([&] { return rig.harness->focusedName() == "licensesTile"; }));
    // A second visit lists the same notices.
    rig.activate("licensesTile");
    QVERIFY(rig.harness->waitFor([] { return Navigator::instance().depth() == 2; }));
    // The second visit must not add the native notices again, so the number stays the same.
    QCOMPARE(rig.harness->state<LicensesState>()->notices().size(), packages.size());
}

void TestSettingsPage::tilesThatOpenPages() {
    {
        // In a block of its own, so that this rig is gone before the next is built. Both replace
        // the same process-wide services, and the first one's destructor would undo the second
        // one's.
        SettingsRig rig;
        QVERIFY(rig.open());
        // The link tile opens the linking page; Back comes back to the settings.
        rig.activate("linkTile");
        QVERIFY(rig.harness->waitFor([] { return Navigator::instance().depth() == 2; }));
        QQuickItem* linkPage = Navigator::instance().currentPage();
        QCOMPARE(linkPage->objectName(), QStringLiteral("linkDevicePage"));
        // The page can be destroyed while events are being handled in the wait below; a QPointer
        // turns null then, and the condition checks it.
        QPointer<LinkDeviceState> linking =
            qobject_cast<LinkDeviceState*>(Navigator::stateOf(linkPage));
        QVERIFY(linking);
        QVERIFY(rig.harness->waitFor([&] {
            // No linking server is set up here, so either result will do: a code or an error text.
            // What counts is that loading ends before the page is left.
            return linking && !linking->loading() &&
                   (linking->hasCode() || !linking->errorText().isEmpty());
        }));
        rig.harness->press(Qt::Key_Escape);
        QVERIFY(rig.harness->waitFor([] { return Navigator::instance().depth() == 1; }));
        // Cleared so that the next text to appear comes from the update check and not from the
        // page just left.
        Snackbar::instance().dismiss();
        // The manual update check reports its outcome.
        rig.activate("updateTile");
        QVERIFY(rig.harness->waitFor([] { return !snackText().isEmpty(); }));
    }
    // As the shell's settings destination, "Vista clásica" asks the shell for the classic
    // screens. The shell's start-up update check waits on timers of the test's own, run
    // out before the case ends so nothing of it is left waiting.
    ManualClock clock;
    // Timers of this kind fire only when the test advances them, so the shell's update check
    // cannot start in the middle of the key presses.
    ManualTimerSource timers(clock);
    // A pointer to a local, so it is set back to null at the end. Clock and timers are declared
    // before the rig and therefore outlive its shell.
    UpdatePrompt::environment().timers = &timers;
    SettingsRig rig;
    rig.harness->push(QStringLiteral("AppShell"));
    QVERIFY(rig.harness->waitFor([&] { return rig.harness->focusedName() == "rail.home"; }));
    // Six steps lead from the first entry of the rail to the settings. Adding or removing an entry
    // in between changes this number.
    for (int i = 0; i < 6; ++i)
        rig.harness->press(Qt::Key_Down);
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("rail.settings"));
    rig.harness->press(Qt::Key_Return);
    QVERIFY(rig.harness->waitFor([&] {
        QQuickItem* page = rig.find("settingsPage");
        // The shell may not have created the page yet when this is first polled, so every step
        // allows for null.
        auto* state = page ? qobject_cast<SettingsState*>(Navigator::stateOf(page)) : nullptr;
        return page && page->isVisible() && state && state->ready();
    }));
    // Right goes into the page.
    rig.harness->press(Qt::Key_Right);
    QVERIFY(rig.harness->waitFor([&] {
        QQuickItem* page = rig.find("settingsPage");
        QQuickItem* focused = rig.harness->focused();
        // Which control gets the focus does not matter here, only that it is one inside the page.
        return focused && page->isAncestorOf(focused);
    }));
    Snackbar::instance().dismiss();
    rig.activate("classicTile");
    QVERIFY(rig.harness->waitFor([] { return Navigator::instance().depth() == 2; }));
    QCOMPARE(Navigator::instance().currentPage()->objectName(), QStringLiteral("mainMenuScreen"));
    // The navigator shows this text for a page it cannot open, so its absence confirms that the
    // classic screens are known to it.
    QVERIFY(snackText() != Navigator::kPageNotAvailable);
    rig.harness->press(Qt::Key_Escape);
    QVERIFY(rig.harness->waitFor([] { return Navigator::instance().depth() == 1; }));
    // Back on the shell where the user left it.
    QVERIFY(rig.harness->waitFor([&] { return rig.harness->focusedName() == "classicTile"; }));
    // Moves the clock to the moment when the start-up check is due, so that it runs now; the
    // settling after it gives its work time to finish.
    timers.advance(UpdatePrompt::kStartupDelay.count());
    rig.harness->settle(200);
    UpdatePrompt::environment().timers = nullptr;
}

// Up and down go through every control and tile in order, section by section, and back.
void TestSettingsPage::keysWalkEverySection() {
    FixtureServer server;
    SettingsRig rig;
    // One list gives exactly one test tile. The address is never asked, so the server has no route
    // for it.
    rig.addM3u(server.url(QStringLiteral("/a.m3u")).toString(), QStringLiteral("A"));
    QVERIFY(rig.open());
    // The expected order of everything that takes the focus. Lines that only show something, such
    // as the catalog size or the PIN, are not in it; a new control on the page has to be added
    // here at its place.
    const QStringList order{"languageChoice", "bufferChoice",    "hardwareSwitch",
                            "liveFormatChoice", "qualitySwitch", "epgSwitch",
                            "refreshAllTile",  "testTile0",      "clearImagesTile",
                            "linkTile",        "unlinkTile",     "wipeTile",
                            "updateTile",      "licensesTile",   "classicTile"};
    QTRY_COMPARE(rig.harness->focusedName(), order.first());
    for (qsizetype i = 1; i < order.size(); ++i) {
        rig.harness->press(Qt::Key_Down);
        QCOMPARE(rig.harness->focusedName(), order.at(i));
    }
    rig.harness->press(Qt::Key_Down); // the end: nothing below
    QCOMPARE(rig.harness->focusedName(), order.last());
    rig.harness->settle(400);
    // Walking down has to scroll the page along, or the focus would end up out of sight.
    QVERIFY(rig.find("settingsBody")->property("contentY").toReal() > 0);
    // Starts one before the last, where the focus already is: with 15 names, i runs from 13 down
    // to 0. The index is signed, so the loop can end by going below zero.
    for (qsizetype i = order.size() - 2; i >= 0; --i) {
        rig.harness->press(Qt::Key_Up);
        QCOMPARE(rig.harness->focusedName(), order.at(i));
    }
    // Tab goes the same way.
    rig.harness->press(Qt::Key_Tab);
    QCOMPARE(rig.harness->focusedName(), order.at(1));
}

void TestSettingsPage::screenshots_data() {
    // The harness supplies the rows, with the columns language and size that screenshots()
    // fetches.
    PageHarness::addPictureRows();
}

// Every section scrolled into view with lists and their test results, the open
// drop-down, the licences and the two dialogs, for a person to look at.
void TestSettingsPage::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    FixtureServer server;
    // Together the three lists give three kinds of result for the pictures: a panel that answers,
    // a playlist that fails with 503, and a list on disk.
    server.route(QStringLiteral("/player_api.php"), FixtureRoute::json(kAccount));
    server.route(QStringLiteral("/caida.m3u"), FixtureRoute::text("caída", "text/plain", 503));
    resetNativeLicensesForTests();
    SettingsRig rig;
    await(rig.fx.service().addXtream(QStringLiteral("Proveedor principal"), QStringLiteral("pw"),
                                     server.url().toString().chopped(1), QStringLiteral("ana")));
    rig.addM3u(server.url(QStringLiteral("/caida.m3u")).toString(),
               QStringLiteral("Lista deportes"));
    rig.addM3u(QStringLiteral("file:///home/ana/lista.m3u"), QStringLiteral("En disco"));
    // After init() has chosen Spanish and before the page opens, so the page is built in the row's
    // language.
    Texts::instance().setLanguage(language);
    rig.harness->resize(size.width(), size.height());
    SettingsState* state = rig.open();
    QVERIFY(state);
    for (int row = 0; row < 3; ++row)
        rig.activate(QStringLiteral("testTile%1").arg(row));
    QVERIFY(rig.harness->waitFor([&] {
        for (int row = 0; row < 3; ++row) {
            const QString result =
                rig.find(QStringLiteral("testTile%1").arg(row))->property("subtitle").toString();
            // An empty subtitle means that the test has not started and kTesting that it still
            // runs. The pictures wait until all three tiles show a result.
            if (result.isEmpty() || result == ConnectionTest::kTesting)
                return false;
        }
        return true;
    }));
    // Becomes part of each file name, such as "es-1280", so that the rows do not overwrite each
    // other's pictures.
    const QString tag = QStringLiteral("%1-%2").arg(language).arg(size.width());
    // A name for the picture and, next to it, a line of that section. Focusing the line is what
    // scrolls the section into view.
    const QList<std::pair<QString, QString>> sections{
        {"general", "languageChoice"},  {"playback", "qualitySwitch"},
        {"guide", "refreshAllTile"},    {"network", "testTile2"},
        {"storage", "clearImagesTile"}, {"device", "unlinkTile"},
        {"privacy", "wipeTile"},        {"info", "classicTile"}};
    for (const auto& [section, line] : sections) {
        rig.focus(line);
        rig.harness->settle(300);
        // An empty result means that no picture was made, which fails the case.
        QVERIFY(!rig.harness->screenshot(QStringLiteral("settings-%1-%2").arg(section, tag)).isEmpty());
    }
    rig.activate("bufferChoice");
    QVERIFY(rig.harness->waitFor([&] { return rig.find("bufferChoiceMenu")->isVisible(); }));
    rig.harness->settle(200);
    rig.harness->screenshot(QStringLiteral("settings-buffer-menu-%1").arg(tag));
    // The menu has to be closed again, or the tile keys that follow would go to it.
    rig.harness->press(Qt::Key_Escape);
    for (const QString& dialog : {QStringLiteral("wipe"), QStringLiteral("unlink")}) {
        rig.activate(dialog + QStringLiteral("Tile"));
        QVERIFY(rig.harness->waitFor([&] {
            QQuickItem* focused = rig.harness->focused();
            return focused && focused->property("text").toString() == "Cancelar";
        }));
        rig.harness->settle(300);
        rig.harness->screenshot(QStringLiteral("settings-%1-dialog-%2").arg(dialog, tag));
        // Escape answers no, so neither the wipe nor the unlink is carried out and the lists stay
        // for the pictures that follow.
        rig.harness->press(Qt::Key_Escape);
    }
    rig.activate("licensesTile");
    QVERIFY(rig.harness->waitFor([&] { return rig.harness->focusedName() == "notice0"; }));
    rig.harness->settle(200);
    rig.harness->screenshot(QStringLiteral("settings-licences-%1").arg(tag));
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// The test class has Q_OBJECT and is defined in a .cpp file, so the moc output is included by hand
// and has to come after the class.
LUMIVO_TEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
