/*
 * Opens the player page on a PlayerRequest, feeds a fake engine with snapshots and diagnostics,
 * presses keys, and checks which item has the focus, what the page state says and which calls
 * reached the engine. The builders at the top make the requests, the track lists and the guide;
 * push() turns a request into an open page with a session. Time-driven behaviour waits for the
 * rig's clock to be advanced, while loading and focus changes are awaited with QTRY macros. Guide
 * tests also need a local server, which must have its route before the page asks for it.
 */
#include "fixture_server.h"
#include "page_harness.h"
#include "player_rig.h"
#include "test_main.h"

#include "screens/player/player_sheets.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// Ids count from 1 as liveRequest() expects: channels(3) gives "1", "2" and "3" at list positions
// 0, 1 and 2.
QList<ChannelEntry> channels(int count) {
    QList<ChannelEntry> list;
    for (int i = 1; i <= count; ++i)
        list.append(channel(QString::number(i)));
    return list;
}

// The index is zero-based and everything derived from it one-based: index 1 gives "Canal 2",
// stream id "2" and a url ending in /2.ts. It has to stay below count to name an entry of the
// list. A non-empty url replaces only the address, not the title or the id.
PlayerRequest liveRequest(int count = 5, int index = 0, const QString& url = {}) {
    return PlayerRequest{
        .url =
            url.isEmpty() ? QStringLiteral("http://tv.example/live/a/b/%1.ts").arg(index + 1) : url,
        .title = QStringLiteral("Canal %1").arg(index + 1),
        .streamId = QString::number(index + 1),
        .isLive = true,
        .channels = channels(count),
        .index = index,
        .credentials = QVariantMap{{"dns", "http://tv.example"}, {"user", "a"}, {"pass", "b"}},
        .contextLabel = QStringLiteral("Deportes")};
}

QVariantMap props(const PlayerRequest& request) {
    return {{QStringLiteral("request"), QVariant::fromValue(request)}};
}

// Sound in Spanish and English, Spanish subtitles; the Spanish sound plays.
EngineSnapshot::Changes withTracks() {
    // Ids are unique within a kind only: "1" is both the Spanish sound and the Spanish subtitles.
    // The subtitle id "no" means that none are shown. The tests rely on these values: "selectAudio
    // 2" is the English track, and the size, codec and frame rate turn up in the diagnostics box.
    return {.playing = true,
            .position = 2s,
            .buffered = 6s,
            .audioTracks = QList<MediaTrackInfo>{{.id = "1", .language = "spa"},
                                                 {.id = "2",
                                                  .language = "eng",
                                                  .title = QStringLiteral("Audiodescripción")}},
            .subtitleTracks =
                QList<MediaTrackInfo>{{.id = "1", .kind = TrackKind::subtitle, .language = "spa"}},
            .selectedAudioId = std::optional<QString>("1"),
            .selectedSubtitleId = std::optional<QString>("no"),
            .tech = MediaTechInfo{.width = 1920,
                                  .height = 1080,
                                  .videoCodec = "h264",
                                  .audioCodec = "aac",
                                  .fps = 25.0,
                                  .channels = 2,
                                  .sampleRate = 48000}};
}

// Through UTF-8 first, so that accented letters survive; the Base64 result is plain ASCII, which
// Latin-1 reads back unchanged.
QString base64(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// A provider's short guide: titles and descriptions in Base64, as they usually come.
void serveGuide(FixtureServer& provider) {
    QJsonArray listings;
    // The third title and its description are too long on purpose, so the guide's pictures show
    // how text is cut.
    const QStringList titles{"Telediario 2", "El tiempo",
                             "Cine de noche: una película con un título larguísimo que no cabe",
                             "Noticias 24 horas", "Documental"};
    for (int i = 0; i < titles.size(); ++i) {
        // One-hour programmes back to back: i = 0 runs from 18:30 to 19:30 and i = 4 from 22:30 to
        // 23:30. A sixth would end at "24:30", which is no valid time, so a longer list needs the
        // date carried over.
        const QString start = QStringLiteral("2024-05-01 %1:30:00").arg(18 + i);
        const QString end = QStringLiteral("2024-05-01 %1:30:00").arg(19 + i);
        listings.append(QJsonObject{
            {"title", base64(titles[i])},
            {"start", start},
            {"end", end},
            {"description",
             base64(i == 2 ? QStringLiteral("Una historia que se cuenta despacio, con muchos "
                                            "personajes y más detalles de los que caben en dos "
                                            "líneas de la guía, así que el resto se corta con "
                                            "puntos suspensivos al final de la segunda línea.")
                           : QStringLiteral("Programa de la noche."))}});
    }
    // The body is built once and does not depend on the query; guideSheetByKeys() checks what was
    // asked from the recorded requests instead.
    const QByteArray body =
        QJsonDocument(QJsonObject{{"epg_listings", listings}}).toJson(QJsonDocument::Compact);
    provider.route(QStringLiteral("/player_api.php"), FixtureRoute::json(body));
}

PlayerRequest guideRequest(const FixtureServer& provider) {
    // Index 1 rather than 0, so that a page that ignored the index would show: the guide must ask
    // for stream 2 and be headed "Canal 2".
    PlayerRequest request = liveRequest(5, 1);
    request.credentials =
        QVariantMap{{"dns", provider.url().toString().chopped(1)}, {"user", "a"}, {"pass", "b"}};
    return request;
}

} // namespace

// What the player page lays over the picture, in the real window with the application
// frame, on the fake engine: the sheets and the technical-information box with real
// keys, and pictures of them to look at.
class TestPlayerOverlays : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        // The rig after the harness: the first harness loads the settings, which install
        // the settings' engine.
        m_harness = std::make_unique<PageHarness>();
        m_rig = std::make_unique<PlayerRig>();
    }
    // The reverse of init(): the harness takes its pages down while the rig's engine and clock,
    // which they use, are still there.
    void cleanup() {
        m_harness.reset();
        m_rig.reset();
    }

    void tracksSheetByKeys();
    void guideSheetByKeys();
    void sheetClosesWithEscapeOrBack_data();
    void sheetClosesWithEscapeOrBack();
    void diagnosticsBoxFollowsTheSession();
    void screenshots_data();
    void screenshots();

private:
    // Returns null when the page has no such state. Otherwise it waits for the session, so that a
    // snapshot the caller pushes next has one to arrive in.
    PlayerPageState* push(const PlayerRequest& request) {
        m_harness->push(QStringLiteral("PlayerPage"), props(request));
        auto* state = m_harness->state<PlayerPageState>();
        if (state)
            m_harness->waitFor([state] { return state->hasSession(); });
        m_harness->settle();
        return state;
    }
    // The 4 s hide timer runs on the manual clock.
    void hideByTime() {
        // Moves the clock by the whole delay at once, so no real time passes; settling then lets
        // the page act on it before the next key.
        m_rig->advance(4'000);
        m_harness->settle();
    }

    // Declared before the harness because members are destroyed in reverse order, which keeps the
    // order of cleanup().
    std::unique_ptr<PlayerRig> m_rig;
    std::unique_ptr<PageHarness> m_harness;
};

void TestPlayerOverlays::tracksSheetByKeys() {
    PlayerPageState* state = push(liveRequest());
    FakeEngine* engine = m_rig->engine();
    // The track button depends on this snapshot: without tracks it stays dimmed, and the focus and
    // key below would not open the sheet.
    engine->pushSnapshot(withTracks());
    // The bottom bar's button is no longer dimmed.
    QQuickItem* button = m_harness->find("boton-pistas");
    QVERIFY(button && button->isVisible() && button->isEnabled());
    QCOMPARE(button->opacity(), 1.0);
    QVERIFY(m_harness->find("boton-guia")->isEnabled());
    button->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE(state->sheets()->shown(), PlayerSheets::kTracks);
    // The technical information's row has the first focus, below the channel list's.
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    // The arrows stay inside the sheet: up to its first row, and no further.
    m_harness->press(Qt::Key_Up);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 0"));
    m_harness->press(Qt::Key_Up);
    m_harness->press(Qt::Key_Left);
    // The focus is already where it should stay, so a waiting comparison would pass at once.
    // Settling first gives a wrong move time to show.
    m_harness->settle();
    QCOMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 0"));
    // Tab and Shift+Tab go round the sheet's rows, never to the controls behind it.
    QQuickItem* sheet = m_harness->find("tracksSheet");
    QVERIFY(sheet);
    // The live sheet has eight rows, two of them headings that take no focus, so eight presses go
    // past the end and wrap round in each direction.
    for (const int key : {int(Qt::Key_Tab), int(Qt::Key_Backtab)}) {
        for (int i = 0; i < 8; ++i) {
            // Qt reports Shift+Tab as its own key, Key_Backtab, with the Shift modifier still set.
            m_harness->press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            // Also fails when nothing has the focus, since isAncestorOf() is false for null.
            QVERIFY2(sheet->isAncestorOf(m_harness->focused()),
                     qPrintable(m_harness->focusedName()));
        }
    }
    // Its backdrop covers the whole window.
    QQuickItem* backdrop = PageHarness::findIn(sheet, QStringLiteral("modalBackdrop"));
    QVERIFY(backdrop);
    // Compared in scene coordinates: a backdrop that filled only the page's area inside the
    // application frame would have the wrong origin or size.
    QCOMPARE(backdrop->mapRectToScene(QRectF(0, 0, backdrop->width(), backdrop->height())),
             QRectF(QPointF(0, 0), QSizeF(m_harness->window()->size())));
    // The Tab rounds may end on any row, so Escape starts from a known one.
    m_harness->find("sheetRow 0")->forceActiveFocus();
    // Escape closes it, and the focus is back on the button that opened it.
    m_harness->press(Qt::Key_Escape);
    QCOMPARE(state->sheets()->shown(), QString());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("boton-pistas"));
    // Still one page deep: Escape was used up by the sheet and did not close the player as well.
    QCOMPARE(Navigator::instance().depth(), 1);

    // A opens it over hidden controls; down past the header to the English sound.
    hideByTime();
    m_harness->press(Qt::Key_A);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    // Row 3 is the Spanish sound, marked because the snapshot selects audio id "1"; row 4 is the
    // English one. Row 2 is their heading, which the arrow skips from 1 to 3.
    QVERIFY(m_harness->find("sheetRow 3")->property("marked").toBool());
    QVERIFY(!m_harness->find("sheetRow 4")->property("marked").toBool());
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 3"));
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 4"));
    // Drops the calls made while opening the channel, so the list below holds only what choosing
    // the row causes.
    engine->clearCalls();
    m_harness->press(Qt::Key_Return);
    QCOMPARE(engine->calls(), QStringList{"selectAudio 2"});
    QCOMPARE(state->sheets()->shown(), QString());
    // The sheet was opened by key over hidden controls, so the focus returns to the player itself
    // and not to a button, unlike the first time.
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("player"));
    // The page did not zap on the way.
    QCOMPARE(engine->openCount(), 1);

    // "Lista de canales" leads to the picker, and Escape there back to the page.
    m_harness->press(Qt::Key_Menu);
    // The Menu key opens the same sheet as A, with the same first focus.
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    m_harness->press(Qt::Key_Up);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 0"));
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(state->pickerOpen());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 0"));
    m_harness->press(Qt::Key_Escape);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("player"));
}

void TestPlayerOverlays::guideSheetByKeys() {
    FixtureServer provider;
    // The route is set before the page opens, so no guide request can meet a server without an
    // answer.
    serveGuide(provider);
    PlayerPageState* state = push(guideRequest(provider));
    QQuickItem* button = m_harness->find("boton-guia");
    QVERIFY(button && button->isVisible());
    button->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE(state->sheets()->shown(), PlayerSheets::kGuide);
    // The programme rows exist only once the server's answer has been read, so this wait covers
    // the whole round trip.
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("programa 0"));
    QCOMPARE(m_harness->find("guideTitle")->property("text").toString(),
             QStringLiteral("Guía: Canal 2"));
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("programa 1"));
    // The request carried the page's account and channel.
    const QList<RecordedRequest> asked = provider.requests();
    QVERIFY(!asked.isEmpty());
    // The target keeps the query string, where the account and the stream id travel. The last
    // request is taken because others may come before it.
    const QByteArray target = asked.last().target;
    QVERIFY2(target.contains("action=get_short_epg") && target.contains("stream_id=2") &&
                 target.contains("username=a") && target.contains("password=b"),
             target.constData());
    // A click beside the sheet closes it as Escape does.
    QTest::mouseClick(m_harness->window(), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE(state->sheets()->shown(), QString());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("boton-guia"));
}

void TestPlayerOverlays::sheetClosesWithEscapeOrBack_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("firstRow");
    // The key column is an int, so the rows below cast the enum: QtTest checks each value's type
    // against its column at run time and rejects a Qt::Key.
    QTest::addColumn<int>("key");
    const QList<std::pair<QString, QString>> sheets{{"boton-pistas", "sheetRow 1"},
                                                    {"boton-guia", "programa 0"}};
    // Two sheets by two keys give four rows. The first focus differs: the track sheet starts on
    // its second row, the guide on its first programme.
    for (const auto& [button, firstRow] : sheets) {
        QTest::addRow("%s, Escape", qPrintable(button)) << button << firstRow << int(Qt::Key_Escape);
        QTest::addRow("%s, the remote's back", qPrintable(button))
            << button << firstRow << int(Qt::Key_Back);
    }
}

void TestPlayerOverlays::sheetClosesWithEscapeOrBack() {
    QFETCH(QString, button);
    QFETCH(QString, firstRow);
    QFETCH(int, key);
    FixtureServer provider;
    // Both the guide and the tracks are supplied for every row, so either button is ready
    // whichever one the row names.
    serveGuide(provider);
    PlayerPageState* state = push(guideRequest(provider));
    m_rig->engine()->pushSnapshot(withTracks());
    QQuickItem* opener = m_harness->find(button);
    QVERIFY(opener && opener->isVisible() && opener->isEnabled());
    opener->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE(m_harness->focusedName(), firstRow);
    m_harness->press(key);
    QTRY_COMPARE(state->sheets()->shown(), QString());
    // Only the sheet goes: the page and its controls stay, the focus is back on the button.
    QTRY_COMPARE(m_harness->focusedName(), button);
    QCOMPARE(Navigator::instance().depth(), 1);
    // Together with the depth this shows that the key was handled once: a second handler would
    // have hidden the controls or left the page.
    QVERIFY(state->controlsVisible());
}

void TestPlayerOverlays::diagnosticsBoxFollowsTheSession() {
    PlayerPageState* state = push(liveRequest());
    FakeEngine* engine = m_rig->engine();
    // Set before the box opens, but read by the page only when its clock moves, which is what
    // separates the two stages below.
    engine->setDiagnostics(DiagnosticsMap{{"decoder", "no"}, {"output", "libmpv"}});
    engine->pushSnapshot(withTracks());
    m_harness->press(Qt::Key_I);
    QQuickItem* box = m_harness->find("playerDiagnostics");
    QTRY_VERIFY(box && box->isVisible());
    QCOMPARE(box->width(), 340.0);
    // Before the engine's first read: the session's lines only, ending with its phase.
    const QStringList before = state->diagnosticLines();
    QCOMPARE(before.first(), QStringLiteral("Motor: libmpv · perfil live"));
    QCOMPARE(before.at(1), QStringLiteral("Vídeo: 1920×1080 · h264 · 25.00 fps"));
    QCOMPARE(before.last(), QStringLiteral("Estado: playing"));
    m_rig->advance(1'000);
    QTRY_COMPARE(state->diagnosticLines().size(), before.size() + 3);
    // The engine's lines are added after the session's, so the first new one sits at the old size.
    // The decoder value "no" is worded as software decoding.
    QCOMPARE(state->diagnosticLines().at(before.size()),
             QStringLiteral("Decodificación: software (procesador) · salida libmpv"));
    // The box never takes the focus: the arrows go on around it.
    m_harness->press(Qt::Key_Right);
    m_harness->settle();
    QVERIFY(!box->isAncestorOf(m_harness->focused()));
    // The sheet's row switches it off.
    m_harness->press(Qt::Key_A);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    // The row names what it will do next, so while the box is shown it offers to hide it.
    QCOMPARE(m_harness->find("sheetRow 1")->property("text").toString(),
             QStringLiteral("Ocultar información técnica"));
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(!box->isVisible());
    QVERIFY(!state->infoShown());
}

void TestPlayerOverlays::screenshots_data() {
    PageHarness::addPictureRows();
}

void TestPlayerOverlays::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    // Set before the page is pushed, so that its texts are built in the row's language from the
    // start.
    Texts::instance().setLanguage(language);
    // Texts is shared by all tests and the others compare Spanish wording, so the language goes
    // back even when a failed check returns early.
    const auto restoreLanguage =
        qScopeGuard([] { Texts::instance().setLanguage(QStringLiteral("es")); });
    m_harness->resize(size.width(), size.height());
    // Gives for instance "-es-1280". The height is left out, so two sizes of the same width in one
    // language would write to the same picture.
    const QString suffix = QStringLiteral("-%1-%2").arg(language).arg(size.width());

    // The technical information over a playing channel, then the track sheet over it.
    PlayerPageState* state = push(liveRequest(8, 3));
    m_rig->engine()->setDiagnostics(DiagnosticsMap{{"decoder", "no"},
                                                   {"output", "libmpv"},
                                                   {"decoderDrops", "0"},
                                                   {"outputDrops", "3"},
                                                   {"pixelFormat", "yuv420p"},
                                                   {"cacheSecs", "20"},
                                                   {"pauseWait", "1"},
                                                   {"pauseInitial", "no"},
                                                   {"readAhead", "3"},
                                                   {"downloadBytesPerSec", "1250000"},
                                                   {"cacheSeconds", "4.2"}});
    m_rig->engine()->pushSnapshot(withTracks());
    QTRY_COMPARE(state->phase(), SessionPhase::playing);
    state->toggleInfo();
    // Counted before the clock moves, as the five engine lines are measured against it. The fuller
    // map above gives five, where the two values in diagnosticsBoxFollowsTheSession() give three.
    const qsizetype sessionLines = state->diagnosticLines().size();
    m_rig->advance(1'000);
    QTRY_COMPARE(state->diagnosticLines().size(), sessionLines + 5);
    m_harness->screenshot(QStringLiteral("player-diagnostics") + suffix);
    state->showTracks();
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    m_harness->screenshot(QStringLiteral("player-tracks-sheet") + suffix);
    state->sheets()->close();

    // The guide sheet of a channel.
    Navigator::instance().pop();
    FixtureServer guide;
    serveGuide(guide);
    state = push(guideRequest(guide));
    // No tracks this time: the guide sheet does not depend on them, only on the server's answer.
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2s});
    state->showEpg();
    // Waiting for the first programme's focus makes sure the picture shows a filled guide and not
    // one still loading.
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("programa 0"));
    m_harness->screenshot(QStringLiteral("player-guide-sheet") + suffix);
}

LUMIVO_TEST_MAIN(TestPlayerOverlays)
#include "tst_player_overlays.moc"
