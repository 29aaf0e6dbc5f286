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

QList<ChannelEntry> channels(int count) {
    QList<ChannelEntry> list;
    for (int i = 1; i <= count; ++i)
        list.append(channel(QString::number(i)));
    return list;
}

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

QString base64(const QString& text) {
    return QString::fromLatin1(text.toUtf8().toBase64());
}

// A provider's short guide: titles and descriptions in Base64, as they usually come.
void serveGuide(FixtureServer& provider) {
    QJsonArray listings;
    const QStringList titles{"Telediario 2", "El tiempo",
                             "Cine de noche: una película con un título larguísimo que no cabe",
                             "Noticias 24 horas", "Documental"};
    for (int i = 0; i < titles.size(); ++i) {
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
    const QByteArray body =
        QJsonDocument(QJsonObject{{"epg_listings", listings}}).toJson(QJsonDocument::Compact);
    provider.route(QStringLiteral("/player_api.php"), FixtureRoute::json(body));
}

PlayerRequest guideRequest(const FixtureServer& provider) {
    PlayerRequest request = liveRequest(5, 1);
    request.credentials =
        QVariantMap{{"dns", provider.url().toString().chopped(1)}, {"user", "a"}, {"pass", "b"}};
    return request;
}

} // namespace

// The player page in the real window with the application frame, on the fake engine:
// where the focus goes, what the keys do through the window, the picker's opening and
// closing, and pictures of each phase to look at.
class TestPlayerView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        m_rig = std::make_unique<PlayerRig>();
        m_harness = std::make_unique<PageHarness>();
    }
    void cleanup() {
        m_harness.reset();
        m_rig.reset();
    }

    void opensWithTheFocusOnThePage();
    void arrowsZapOnlyWhileTheControlsAreHidden();
    void backHidesTheControlsThenLeaves();
    void selectShowsTheControlsWithPlayFocused();
    void failureFocusesChangingChannel();
    void pickerOpensOnTheCurrentRowAndEscapeReturns();
    void pickerWithAnEmptyGroupFocusesItsChip();
    void tracksSheetByKeys();
    void guideSheetByKeys();
    void diagnosticsBoxFollowsTheSession();
    void screenshots_data();
    void screenshots();

private:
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
        m_rig->advance(4'000);
        m_harness->settle();
    }

    std::unique_ptr<PlayerRig> m_rig;
    std::unique_ptr<PageHarness> m_harness;
};

void TestPlayerView::opensWithTheFocusOnThePage() {
    const QSize size = m_harness->window()->size();
    const Qt::WindowStates states = m_harness->window()->windowStates();
    PlayerPageState* state = push(liveRequest());
    QVERIFY(state);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("player"));
    QVERIFY(state->controlsVisible());
    QVERIFY(m_harness->find("playerTopBar")->isVisible());
    QVERIFY(m_harness->find("playerVideo"));
    // A desktop window keeps its size and state for the player.
    QCOMPARE(m_harness->window()->size(), size);
    QCOMPARE(m_harness->window()->windowStates(), states);
    Navigator::instance().pop();
    m_harness->settle();
    QCOMPARE(m_harness->window()->size(), size);
    QCOMPARE(m_harness->window()->windowStates(), states);
    QVERIFY(!PlayerManager::session());
}

void TestPlayerView::arrowsZapOnlyWhileTheControlsAreHidden() {
    PlayerPageState* state = push(liveRequest());
    hideByTime();
    QVERIFY(!state->controlsVisible());
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_rig->engine()->openCount(), 2);
    QCOMPARE(state->streamId(), QStringLiteral("2"));
    QVERIFY(state->controlsVisible());
    // With the controls up an arrow moves the focus and re-arms the timer; no zap.
    m_harness->press(Qt::Key_Down);
    m_harness->settle();
    QCOMPARE(m_rig->engine()->openCount(), 2);
    QVERIFY(m_harness->focusedName() != QStringLiteral("player"));
    // The channel keys zap whatever shows.
    m_harness->press(Qt::Key_PageDown);
    QTRY_COMPARE(m_rig->engine()->openCount(), 3);
    QCOMPARE(state->currentIndex(), std::optional<int>(2));
}

void TestPlayerView::backHidesTheControlsThenLeaves() {
    push(liveRequest());
    QCOMPARE(Navigator::instance().depth(), 1);
    auto* state = m_harness->state<PlayerPageState>();
    m_harness->press(Qt::Key_Escape);
    QVERIFY(!state->controlsVisible());
    QCOMPARE(Navigator::instance().depth(), 1);
    // The last page asks the application to end; a page below it would show again.
    QSignalSpy leave(&Navigator::instance(), &Navigator::leaveRequested);
    m_harness->press(Qt::Key_Escape);
    QCOMPARE(leave.count(), 1);
}

void TestPlayerView::selectShowsTheControlsWithPlayFocused() {
    PlayerRequest movie{.url = "http://tv.example/m.mp4", .title = "Película"};
    PlayerPageState* state = push(movie);
    m_rig->engine()->pushSnapshot({.playing = true, .position = 30s, .duration = 600s});
    hideByTime();
    m_harness->press(Qt::Key_Return);
    QVERIFY(state->controlsVisible());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("play"));
    QVERIFY(m_harness->find("seekRow")->isVisible());
    // Arrow Left with hidden controls seeks back on an on-demand item.
    hideByTime();
    m_rig->engine()->clearCalls();
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_rig->engine()->calls(), QStringList{"seek 20000"});
}

void TestPlayerView::failureFocusesChangingChannel() {
    FixtureServer provider; // answers 404
    PlayerPageState* state = push(liveRequest(5, 0, provider.url("/1.ts").toString()));
    m_rig->engine()->pushFailure(QStringLiteral("HTTP error 404 Not Found"));
    QTRY_COMPARE_WITH_TIMEOUT(state->phase(), SessionPhase::failed, 20000);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("cambiar de canal"));
    // The arrows move between the failure's buttons; the page does not zap.
    m_harness->press(Qt::Key_Left);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("reintentar"));
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_rig->engine()->openCount(), 1);
    // The controls stay in the failed phase.
    hideByTime();
    QVERIFY(state->controlsVisible());
}

void TestPlayerView::pickerOpensOnTheCurrentRowAndEscapeReturns() {
    PlayerPageState* state = push(liveRequest(30, 10));
    QQuickItem* channelsButton = m_harness->find("boton-canales");
    QVERIFY(channelsButton && channelsButton->isVisible());
    channelsButton->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(state->pickerOpen());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 10"));
    auto* rows = m_harness->find("pickerRows");
    QVERIFY(rows);
    QTRY_COMPARE(rows->property("contentY").toDouble(), 448.0);
    // The picture keeps playing and the bars give way to the panel.
    QVERIFY(!m_harness->find("playerTopBar")->isVisible());
    QCOMPARE(m_rig->engine()->openCount(), 1);
    m_harness->press(Qt::Key_Escape);
    QVERIFY(!state->pickerOpen());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("boton-canales"));

    // A pick plays the row and hands the focus to the page.
    state->openPicker();
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 10"));
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 11"));
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE(m_rig->engine()->openCount(), 2);
    QCOMPARE(state->streamId(), QStringLiteral("12"));
    QVERIFY(!state->pickerOpen());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("player"));
}

void TestPlayerView::pickerWithAnEmptyGroupFocusesItsChip() {
    PlayerRequest request = liveRequest(3, 0);
    request.streamId = QStringLiteral("99"); // in no group
    request.groupLoader = []() -> QCoro::Task<QList<ChannelGroup>> {
        QList<ChannelGroup> loaded{
            ChannelGroup{.id = "favoritos",
                         .label = "Favoritos",
                         .emptyText = QStringLiteral("Aún no tienes canales favoritos.")}};
        co_return loaded;
    };
    PlayerPageState* state = push(request);
    state->openPicker();
    QTRY_VERIFY(state->pickerOpen());
    // The current channel is nowhere: the first group with channels, its first row, at
    // the top.
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 0"));
    QCOMPARE(m_harness->find("pickerRows")->property("contentY").toDouble(), 0.0);
    QQuickItem* chip = m_harness->find("chip 1");
    QVERIFY(chip);
    chip->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(m_harness->find("pickerEmpty")->isVisible());
    QCOMPARE(m_harness->find("pickerEmpty")->property("text").toString(),
             QStringLiteral("Aún no tienes canales favoritos."));
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip 1"));
}

void TestPlayerView::tracksSheetByKeys() {
    PlayerPageState* state = push(liveRequest());
    FakeEngine* engine = m_rig->engine();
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
    m_harness->settle();
    QCOMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 0"));
    // Escape closes it, and the focus is back on the button that opened it.
    m_harness->press(Qt::Key_Escape);
    QCOMPARE(state->sheets()->shown(), QString());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("boton-pistas"));
    QCOMPARE(Navigator::instance().depth(), 1);

    // A opens it over hidden controls; down past the header to the English sound.
    hideByTime();
    m_harness->press(Qt::Key_A);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    QVERIFY(m_harness->find("sheetRow 3")->property("marked").toBool());
    QVERIFY(!m_harness->find("sheetRow 4")->property("marked").toBool());
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 3"));
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 4"));
    engine->clearCalls();
    m_harness->press(Qt::Key_Return);
    QCOMPARE(engine->calls(), QStringList{"selectAudio 2"});
    QCOMPARE(state->sheets()->shown(), QString());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("player"));
    // The page did not zap on the way.
    QCOMPARE(engine->openCount(), 1);

    // "Lista de canales" leads to the picker, and Escape there back to the page.
    m_harness->press(Qt::Key_Menu);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    m_harness->press(Qt::Key_Up);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 0"));
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(state->pickerOpen());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 0"));
    m_harness->press(Qt::Key_Escape);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("player"));
}

void TestPlayerView::guideSheetByKeys() {
    FixtureServer provider;
    serveGuide(provider);
    PlayerPageState* state = push(guideRequest(provider));
    QQuickItem* button = m_harness->find("boton-guia");
    QVERIFY(button && button->isVisible());
    button->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE(state->sheets()->shown(), PlayerSheets::kGuide);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("programa 0"));
    QCOMPARE(m_harness->find("guideTitle")->property("text").toString(),
             QStringLiteral("Guía: Canal 2"));
    m_harness->press(Qt::Key_Down);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("programa 1"));
    // The request carried the page's account and channel.
    const QList<RecordedRequest> asked = provider.requests();
    QVERIFY(!asked.isEmpty());
    const QByteArray target = asked.last().target;
    QVERIFY2(target.contains("action=get_short_epg") && target.contains("stream_id=2") &&
                 target.contains("username=a") && target.contains("password=b"),
             target.constData());
    // A click beside the sheet closes it as Escape does.
    QTest::mouseClick(m_harness->window(), Qt::LeftButton, {}, QPoint(20, 20));
    QTRY_COMPARE(state->sheets()->shown(), QString());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("boton-guia"));
}

void TestPlayerView::diagnosticsBoxFollowsTheSession() {
    PlayerPageState* state = push(liveRequest());
    FakeEngine* engine = m_rig->engine();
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
    QCOMPARE(state->diagnosticLines().at(before.size()),
             QStringLiteral("Decodificación: software (procesador) · salida libmpv"));
    // The box never takes the focus: the arrows go on around it.
    m_harness->press(Qt::Key_Right);
    m_harness->settle();
    QVERIFY(!box->isAncestorOf(m_harness->focused()));
    // The sheet's row switches it off.
    m_harness->press(Qt::Key_A);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 1"));
    QCOMPARE(m_harness->find("sheetRow 1")->property("text").toString(),
             QStringLiteral("Ocultar información técnica"));
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(!box->isVisible());
    QVERIFY(!state->infoShown());
}

void TestPlayerView::screenshots_data() {
    PageHarness::addPictureRows();
}

// Each phase's overlay and bars, and the picker, to look at.
void TestPlayerView::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    Texts::instance().setLanguage(language);
    const auto restoreLanguage =
        qScopeGuard([] { Texts::instance().setLanguage(QStringLiteral("es")); });
    m_harness->resize(size.width(), size.height());
    const QString suffix = QStringLiteral("-%1-%2").arg(language).arg(size.width());

    // Buffering, on an on-demand item, with the resume offer.
    PlayerRequest movie{.url = "http://tv.example/m.mp4",
                        .title = "Una película con un título bastante largo para la barra",
                        .progressKey = QStringLiteral("movie:shot")};
    PreferencesService().saveProgress(QStringLiteral("movie:shot"), 754s, 5400s);
    PlayerPageState* state = push(movie);
    FakeEngine* engine = m_rig->engine();
    engine->pushSnapshot({.playing = true, .position = 755s, .duration = 5400s});
    engine->pushSnapshot({.buffering = true});
    QTRY_COMPARE(state->phase(), SessionPhase::buffering);
    QCOMPARE(state->message(), QStringLiteral("Reanudando desde 12:34"));
    m_harness->screenshot(QStringLiteral("player-buffering") + suffix);

    // Playing a live channel, controls shown.
    Navigator::instance().pop();
    state = push(liveRequest(8, 3));
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2s});
    QTRY_COMPARE(state->phase(), SessionPhase::playing);
    m_harness->screenshot(QStringLiteral("player-playing") + suffix);

    // The picker with the further groups, one of them empty.
    Navigator::instance().pop();
    PlayerRequest withGroups = liveRequest(30, 10);
    withGroups.groupLoader = []() -> QCoro::Task<QList<ChannelGroup>> {
        QList<ChannelEntry> recent;
        for (const char* name : {"La 1 HD", "Antena 3",
                                 "Un canal con un nombre muy largo de "
                                 "verdad, más de lo que cabe"})
            recent.append(
                ChannelEntry{.streamId = QString::fromUtf8(name), .name = QString::fromUtf8(name)});
        QList<ChannelGroup> loaded{
            ChannelGroup{.id = "favoritos",
                         .label = "Canales favoritos",
                         .emptyText = QStringLiteral("Aún no tienes canales favoritos.")},
            ChannelGroup{.id = "recientes", .label = "Últimos canales", .channels = recent}};
        co_return loaded;
    };
    state = push(withGroups);
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2s});
    state->openPicker();
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 10"));
    m_harness->settle();
    m_harness->screenshot(QStringLiteral("player-picker") + suffix);

    // A channel the provider does not have.
    Navigator::instance().pop();
    FixtureServer provider; // answers 404
    state = push(liveRequest(5, 0, provider.url("/1.ts").toString()));
    m_rig->engine()->pushFailure(QStringLiteral("HTTP error 404 Not Found"));
    QTRY_COMPARE_WITH_TIMEOUT(state->phase(), SessionPhase::failed, 20000);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("cambiar de canal"));
    m_harness->screenshot(QStringLiteral("player-failed") + suffix);

    // The end of an episode with its next one counting down.
    Navigator::instance().pop();
    PlayerRequest episode{.url = "http://tv.example/e1.mp4",
                          .title = "T1 · E1 · Piloto",
                          .nextUp = PlayerNextUp{.label = "T1 · E2 · La huida", .builder = [] {
                                                     return std::optional(PlayerRequest{
                                                         .url = "http://tv.example/e2.mp4",
                                                         .title = "T1 · E2 · La huida"});
                                                 }}};
    state = push(episode);
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2590s, .duration = 2600s});
    m_rig->engine()->pushSnapshot({.playing = false, .completed = true, .position = 2600s});
    QTRY_COMPARE(state->phase(), SessionPhase::ended);
    hideByTime();
    m_rig->advance(3'000);
    m_harness->settle();
    QCOMPARE(state->overlay().detail, QStringLiteral("Empieza en 3 s"));
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("reproducir ahora"));
    m_harness->screenshot(QStringLiteral("player-ended-countdown") + suffix);

    // The technical information over a playing channel, then the track sheet over it.
    Navigator::instance().pop();
    state = push(liveRequest(8, 3));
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
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2s});
    state->showEpg();
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("programa 0"));
    m_harness->screenshot(QStringLiteral("player-guide-sheet") + suffix);
}

LUMIVO_TEST_MAIN(TestPlayerView)
#include "tst_player_view.moc"
