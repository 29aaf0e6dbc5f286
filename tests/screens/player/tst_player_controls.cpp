/*
 * Drives the player page's controls through fake engines and a manual clock, and checks what comes
 * out: engine calls, signals, overlay texts and the channel index. Tests of the page open it
 * through the rig, push engine snapshots or failures in, move the manual time on and then read the
 * page. The key table and the overlay tables skip the page and ask the decision functions directly
 * with a hand-built situation. Engine and session results arrive through the event loop, so those
 * checks often poll, while time-outs of the page move only when the test advances the clock.
 */
#include "fixture_server.h"
#include "player_rig.h"
#include "test_main.h"

#include "screens/player/player_keys.h"
#include "screens/player/player_overlay.h"

#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

// Builds a live request whose channels have the ids "1" to `count`, so a channel's id is its index
// plus one: index 6 is "Canal 7". The url, title and stream id describe the entry at index 0,
// where the tests start counting their zaps.
PlayerRequest liveRequest(int count = 3) {
    QList<ChannelEntry> channels;
    for (int i = 1; i <= count; ++i)
        channels.append(channel(QString::number(i)));
    return PlayerRequest{.url = QStringLiteral("http://tv.example/live/a/b/1.ts"),
                         .title = QStringLiteral("Canal 1"),
                         .streamId = QStringLiteral("1"),
                         .isLive = true,
                         .channels = channels,
                         .index = 0,
                         .credentials = QVariantMap{{"dns", "http://tv.example"}}};
}

// Sets neither the live flag, a channel list nor credentials. Tests use it where seeking must work
// and where the guide must be unavailable.
PlayerRequest movieRequest() {
    return PlayerRequest{.url = QStringLiteral("http://tv.example/m/1.mp4"),
                         .title = QStringLiteral("Película")};
}

// The fields other than the phase keep their defaults, so a failed state made here carries no
// error until the test sets one.
SessionState stateIn(SessionPhase phase) {
    SessionState s;
    s.phase = phase;
    return s;
}

} // namespace

// The controls of the player page: the key map as a table, the status overlay of each
// phase, hiding the controls, back requests, seeking, the picture fit, the focus on a
// failure and the next-episode countdown.
class TestPlayerControls : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so no row inherits
    // engines, time or page state from the one before.
    void init() { m_rig = std::make_unique<PlayerRig>(); }
    // Pages are locals of the test functions, so they are gone before the rig is destroyed here,
    // even when a failed check returns early. The rig then stops the manager, waits for the writes
    // and resets the shared player environment.
    void cleanup() { m_rig.reset(); }

    // Qt Test pairs functions by name: the slot ending in _data fills the rows for the slot
    // without that ending. Renaming one of a pair without the other leaves the test without its
    // rows.
    void keyTable_data();
    void keyTable();
    void keysReachTheSession();
    void heldChannelKeyOpensWhereItStops();
    void overlayByPhase_data();
    void overlayByPhase();
    void failedOverlayOffersAnotherChannel();
    void controlsHideAfterFourSecondsUnlessFailedOrPaused();
    void mediaKeysPlayPauseAndToggle();
    void backHidesTheControlsFirst();
    void seeksStayInsideTheItem_data();
    void seeksStayInsideTheItem();
    void fitCyclesBackToTheStart();
    void firstFocusOnAFailureByItsKind_data();
    void firstFocusOnAFailureByItsKind();
    void countdownToTheNextEpisode();
    void volverStopsTheCountdownForGood();
    void zapButtonsFollowTheList();
    void guideNeedsAServer();

private:
    // At most one rig exists at a time, because its constructor points the process-wide player
    // environment and engine factory at itself.
    std::unique_ptr<PlayerRig> m_rig;
};

// Each row is one situation with the expected action and whether the key counts as handled. The
// two results are independent: a key can be handled with no action, or cause an action and still
// be passed on.
void TestPlayerControls::keyTable_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("canZap");
    QTest::addColumn<QString>("blocked"); // "", "picker", "session", "failedButton"
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("handled");

    using K = Qt::Key;
    // Takes the values in the order of the columns above. The stream operator in it must keep that
    // order, since Qt Test matches values to columns by position and type.
    auto row = [](const char* name, int key, bool live, bool visible, bool canZap,
                  const QString& blocked, const QString& action, bool handled) {
        QTest::newRow(name) << key << live << visible << canZap << blocked << action << handled;
    };
    row("space toggles", K::Key_Space, true, false, true, "", "togglePause", true);
    row("play/pause media key", K::Key_MediaTogglePlayPause, false, true, false, "", "togglePause",
        true);
    row("play media key plays", K::Key_MediaPlay, true, false, true, "", "play", true);
    row("pause media key pauses", K::Key_MediaPause, false, true, false, "", "pause", true);
    row("page up zaps up", K::Key_PageUp, true, true, true, "", "channelUp", true);
    row("channel down zaps down", K::Key_ChannelDown, true, false, true, "", "channelDown", true);
    row("I shows information", K::Key_I, false, false, false, "", "toggleInfo", true);
    row("info key", K::Key_Info, true, true, true, "", "toggleInfo", true);
    row("rewind on demand", K::Key_AudioRewind, false, false, false, "", "seekBack", true);
    row("fast forward on demand", K::Key_AudioForward, false, true, false, "", "seekForward", true);
    // Live playback has nothing to seek, yet the key is reported as handled, so it does not travel
    // on to something else.
    row("rewind live is consumed", K::Key_AudioRewind, true, false, true, "", "none", true);
    row("context menu opens tracks", K::Key_Menu, true, false, true, "", "showTracks", true);
    row("A opens tracks", K::Key_A, false, true, false, "", "showTracks", true);
    // With the controls showing, the action only keeps them up. The key stays unhandled, so the
    // focus can still move with it, although the same key would zap with the controls hidden.
    row("arrow with controls re-arms only", K::Key_Up, true, true, true, "", "showControls", false);
    row("enter with controls goes to the button", K::Key_Return, false, true, false, "",
        "showControls", false);
    row("up hidden zaps", K::Key_Up, true, false, true, "", "channelUp", true);
    row("down hidden zaps", K::Key_Down, true, false, true, "", "channelDown", true);
    // Differs from "up hidden zaps" only in canZap: without a list to zap through, the arrow falls
    // back to showing the controls with the focus on them.
    row("up hidden without zap list", K::Key_Up, true, false, false, "", "showControlsWithFocus",
        true);
    row("left hidden seeks on demand", K::Key_Left, false, false, false, "", "seekBack", true);
    row("right hidden seeks on demand", K::Key_Right, false, false, false, "", "seekForward", true);
    row("left hidden live shows controls", K::Key_Left, true, false, true, "",
        "showControlsWithFocus", true);
    row("select hidden", K::Key_Select, true, false, true, "", "showControlsWithFocus", true);
    row("keypad enter hidden", K::Key_Enter, false, false, false, "", "showControlsWithFocus",
        true);
    row("other key hidden", K::Key_X, true, false, true, "", "none", false);
    // Unhandled on purpose of the table: the key has to pass through so that the back handling can
    // receive it.
    row("escape hidden goes to back", K::Key_Escape, true, false, true, "", "none", false);
    // The last three rows each set one blocking condition on a key that acts without it. Space
    // toggles the pause in the first row, and Up with hidden controls zaps; here both give no
    // action and stay unhandled.
    row("picker open", K::Key_Space, true, false, true, "picker", "none", false);
    row("no session yet", K::Key_Up, true, false, true, "session", "none", false);
    row("failed with its button focused", K::Key_Down, true, true, true, "failedButton", "none",
        false);
}

// Turns a row into a situation and compares both halves of the decision. The action is compared by
// name, so a failed row prints a readable word instead of an enum number.
void TestPlayerControls::keyTable() {
    QFETCH(int, key);
    QFETCH(bool, live);
    QFETCH(bool, visible);
    QFETCH(bool, canZap);
    QFETCH(QString, blocked);
    QFETCH(QString, action);
    QFETCH(bool, handled);
    PlayerKeys::Situation s;
    s.live = live;
    s.controlsVisible = visible;
    s.canZap = canZap;
    // One text column stands for three flags, so a row can set only one blocking condition. The
    // session flag is inverted: it is true for each row except those that say "session".
    s.pickerOpen = blocked == "picker";
    s.hasSession = blocked != "session";
    s.failedButtonFocused = blocked == "failedButton";
    const PlayerKeys::Decision d = PlayerKeys::decide(key, s);
    QCOMPARE(PlayerKeys::actionName(d.action), action);
    QCOMPARE(d.handled, handled);
}

// Checks that handleKey carries the decisions out on an open page. The channel index starts at 0,
// goes to 1 with the arrow, to 2 with channel down and back to 1 with page up.
void TestPlayerControls::keysReachTheSession() {
    auto page = m_rig->open(liveRequest());
    // A freshly opened page shows its controls, and then the arrow below would belong to the focus
    // instead of zapping.
    page->hideControls();
    QVERIFY(page->handleKey(Qt::Key_Down, false));
    QTRY_COMPARE(page->currentIndex(), std::optional<int>(1));
    // Zapping shows the controls; from then on the arrows belong to the focus.
    QVERIFY(page->controlsVisible());
    // The second argument marks a repeat of a held key. False comes back because the first press
    // has shown the controls, so a held arrow zaps once and then stops changing channels.
    QVERIFY(!page->handleKey(Qt::Key_Down, true));
    QCOMPARE(page->currentIndex(), std::optional<int>(1));
    // The channel keys zap whatever shows, once per repeat of a held key.
    QVERIFY(page->handleKey(Qt::Key_ChannelDown, true));
    QTRY_COMPARE(page->currentIndex(), std::optional<int>(2));
    QVERIFY(page->handleKey(Qt::Key_PageUp, true));
    QTRY_COMPARE(page->currentIndex(), std::optional<int>(1));

    // Arrow Left on a live page with hidden controls shows them with the focus on play.
    page->hideControls();
    // Created after the earlier zaps, so that it records only the focus requests that follow from
    // here.
    QSignalSpy focus(page.get(), &PlayerPageState::focusRequested);
    QVERIFY(page->handleKey(Qt::Key_Left, false));
    QVERIFY(page->controlsVisible());
    QCOMPARE(focus.last().at(0).toString(), QStringLiteral("play"));

    // Space toggles, so the session must first know that the engine is playing for the press to
    // mean pause. Clearing the calls afterwards drops those made while opening and zapping.
    m_rig->engine()->pushSnapshot({.playing = true, .position = 3s});
    m_rig->engine()->clearCalls();
    QVERIFY(page->handleKey(Qt::Key_Space, false));
    QCOMPARE(m_rig->engine()->calls(), QStringList{"pause"});
    QVERIFY(page->handleKey(Qt::Key_I, false));
    QVERIFY(page->infoShown());
    QSignalSpy sheets(page.get(), &PlayerPageState::sheetRequested);
    QVERIFY(page->handleKey(Qt::Key_Menu, false));
    QCOMPARE(sheets.takeFirst().at(0).toString(), QStringLiteral("tracks"));
}

// A first press opens its channel at once, while repeats only move the index and the title. The
// channel reached is opened on key release or, failing that, 250 ms of manual time after the
// repeats stop.
void TestPlayerControls::heldChannelKeyOpensWhereItStops() {
    QStringList started;
    PlayerRequest request = liveRequest(10);
    // The callback reports channels that really start. The list compared below therefore holds 1,
    // 2 and 7, and none of the channels 3 to 6 that the held key ran past.
    request.onChannelChanged = [&started](const QString& id) { started << id; };
    auto page = m_rig->open(request);
    FakeEngine* engine = m_rig->engine();
    QVERIFY(page->handleKey(Qt::Key_ChannelDown, false)); // the press opens at once
    QTRY_COMPARE(engine->openCount(), 2);
    // The press has left the index at 1, so five repeats bring it to 6, which is the channel with
    // id "7".
    for (int i = 0; i < 5; ++i)
        QVERIFY(page->handleKey(Qt::Key_ChannelDown, true));
    // The list and the title follow every repeat; nothing opens while the key is held.
    QCOMPARE(page->currentIndex(), std::optional<int>(6));
    QCOMPARE(page->title(), QStringLiteral("Canal 7"));
    // Gives an open that was wrongly queued by a repeat the chance to run before the count is
    // checked.
    QCoreApplication::processEvents();
    QCOMPARE(engine->openCount(), 2);
    page->keyReleased(Qt::Key_ChannelDown);
    QTRY_COMPARE(engine->openCount(), 3);
    QCOMPARE(engine->lastSource()->streamId, std::optional<QString>("7"));
    QCOMPARE(started, (QStringList{"1", "2", "7"}));
    // A release that never comes: the channel opens once the repeats pause.
    QVERIFY(page->handleKey(Qt::Key_ChannelUp, true));
    QVERIFY(page->handleKey(Qt::Key_ChannelUp, true));
    // Stops one millisecond short of the 250 ms wait; the next single millisecond completes it.
    // Together the two steps pin the limit from both sides.
    m_rig->advance(249);
    QCOMPARE(engine->openCount(), 3);
    m_rig->advance(1);
    QTRY_COMPARE(engine->openCount(), 4);
    QCOMPARE(engine->lastSource()->streamId, std::optional<QString>("5"));
    // Closing with a held channel opens nothing.
    QVERIFY(page->handleKey(Qt::Key_ChannelDown, true));
    page->close();
    // Far longer than the 250 ms wait, so a timer that outlived the close would have opened the
    // channel by now.
    m_rig->advance(1'000);
    QCOMPARE(engine->openCount(), 4);
}

// Lists the overlay for a bare state of each phase, with nothing but the visibility of the
// controls in the context. The phase travels as an int and is cast back in the test.
void TestPlayerControls::overlayByPhase_data() {
    QTest::addColumn<int>("phase");
    QTest::addColumn<bool>("controlsVisible");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("buttons");
    const auto p = [](SessionPhase phase) { return int(phase); };
    QTest::newRow("idle") << p(SessionPhase::idle) << true << "none"
                          << "" << QStringList{};
    QTest::newRow("playing") << p(SessionPhase::playing) << false << "none"
                             << "" << QStringList{};
    QTest::newRow("opening") << p(SessionPhase::opening) << true << "progress"
                             << "Conectando…" << QStringList{};
    QTest::newRow("buffering") << p(SessionPhase::buffering) << true << "progress"
                               << "Cargando…" << QStringList{};
    QTest::newRow("paused with controls") << p(SessionPhase::paused) << true << "none"
                                          << "" << QStringList{};
    // The pair of paused rows differs only in the controls: the pause sign appears when they are
    // hidden and gives way when they show.
    QTest::newRow("paused without controls") << p(SessionPhase::paused) << false << "pause"
                                             << "" << QStringList{};
    // With no error to quote, the overlay uses its general sentence as the title. The next test
    // covers a failure whose own message becomes the title.
    QTest::newRow("failed without an error")
        << p(SessionPhase::failed) << true << "failed"
        << "No se pudo reproducir." << QStringList{"retry", "back"};
    QTest::newRow("ended without a next episode")
        << p(SessionPhase::ended) << true << "ended"
        << "Reproducción finalizada" << QStringList{"back"};
}

void TestPlayerControls::overlayByPhase() {
    QFETCH(int, phase);
    QFETCH(bool, controlsVisible);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QStringList, buttons);
    PlayerOverlay::Context context;
    context.controlsVisible = controlsVisible;
    const PlayerOverlay o = PlayerOverlay::of(stateIn(SessionPhase(phase)), context);
    QCOMPARE(PlayerOverlay::kindName(o.kind), kind);
    QCOMPARE(o.title, title);
    QStringList names;
    for (PlayerOverlay::Action a : o.buttons)
        names << PlayerOverlay::actionName(a);
    // Compares the order as well as the set of buttons, so swapping "retry" and "back" fails the
    // row.
    QCOMPARE(names, buttons);
}

// The detail of a failure has two lines: a hint chosen by the failure's owner, then a code line
// with the error kind and, when there is one, the HTTP status.
void TestPlayerControls::failedOverlayOffersAnotherChannel() {
    SessionState s = stateIn(SessionPhase::failed);
    s.error = PlaybackError{.kind = PlaybackErrorKind::notFound,
                            .message = QStringLiteral("El recurso no existe en el servidor (404)."),
                            .owner = FailureOwner::provider,
                            .httpStatus = 404};
    PlayerOverlay::Context context;
    // Being able to pick adds the change-channel button between retry and back; without it the
    // failed overlay has just those two.
    context.canPick = true;
    PlayerOverlay o = PlayerOverlay::of(s, context);
    QCOMPARE(o.title, QStringLiteral("El recurso no existe en el servidor (404)."));
    QCOMPARE(o.detail, QStringLiteral("Si persiste, contacta con tu proveedor IPTV.\n"
                                      "Código: notFound · HTTP 404"));
    QCOMPARE(o.buttons, (QList<PlayerOverlay::Action>{PlayerOverlay::Action::retry,
                                                      PlayerOverlay::Action::changeChannel,
                                                      PlayerOverlay::Action::back}));
    // Without a status and by the user's own settings.
    s.error->httpStatus.reset();
    // The owner alone selects the hint, so changing it from provider to user replaces the first
    // line. With the status reset above, the code line ends after the kind.
    s.error->owner = FailureOwner::user;
    s.error->kind = PlaybackErrorKind::unauthorized;
    o = PlayerOverlay::of(s, {});
    QCOMPARE(o.detail,
             QStringLiteral("Puedes revisarlo desde Lumivo (servidor, usuario o contraseña).\n"
                            "Código: unauthorized"));
    QCOMPARE(PlayerOverlay::hintFor(FailureOwner::unknown),
             QStringLiteral("Comprueba tu conexión; si persiste, contacta con tu proveedor."));

    // Reconnecting counts its attempt and the rounded wait.
    SessionState r = stateIn(SessionPhase::reconnecting);
    r.attempt = 2;
    // 2.6 s must read "3 s"; cutting off the fraction would give 2. Once the wait is reset further
    // down, the title drops that part and keeps the attempt.
    r.retryIn = 2600ms;
    r.error = PlaybackError{.message = QStringLiteral("Se perdió la conexión.")};
    o = PlayerOverlay::of(r, {});
    QCOMPARE(o.title, QStringLiteral("Reconectando (intento 2) en 3 s"));
    QCOMPARE(o.detail, QStringLiteral("Se perdió la conexión."));
    QCOMPARE(o.buttons, QList<PlayerOverlay::Action>{PlayerOverlay::Action::retryNow});
    r.retryIn.reset();
    QCOMPARE(PlayerOverlay::of(r, {}).title, QStringLiteral("Reconectando (intento 2)"));
}

// The hide limit is pinned from both sides: still visible at 3,900 ms, hidden at 4,000 ms. The
// second half runs 10 s in the paused phase, well past the limit, and finds the controls up.
void TestPlayerControls::controlsHideAfterFourSecondsUnlessFailedOrPaused() {
    auto page = m_rig->open(liveRequest());
    QVERIFY(page->controlsVisible());
    m_rig->advance(3'900);
    QVERIFY(page->controlsVisible());
    m_rig->advance(100);
    QVERIFY(!page->controlsVisible());

    // Paused: the expiry leaves them up.
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2s});
    page->togglePause();
    // Asking for a pause is not enough: the engine has to report that it stopped playing before
    // the page reaches the paused phase.
    m_rig->engine()->pushSnapshot({.playing = false});
    QTRY_COMPARE(page->phase(), SessionPhase::paused);
    m_rig->advance(10'000);
    QVERIFY(page->controlsVisible());
    // The pause only holds back the automatic hiding. A tap still hides the controls and the next
    // one shows them again.
    page->tap();
    QVERIFY(!page->controlsVisible());
    page->tap();
    QVERIFY(page->controlsVisible());
}

// The play and pause keys of a remote each do their own thing, whatever the state: a
// second press of either changes nothing; the toggle key and Space toggle.
void TestPlayerControls::mediaKeysPlayPauseAndToggle() {
    auto page = m_rig->open(liveRequest());
    m_rig->engine()->pushSnapshot({.playing = true, .position = 2s});
    QTRY_VERIFY(page->playing());
    // Sends one key and returns only the play and pause calls it caused. Other engine calls are
    // filtered out, so they cannot disturb the comparison.
    const auto callsOf = [&](int key) {
        m_rig->engine()->clearCalls();
        page->handleKey(key, false, QString());
        QStringList playPause;
        for (const QString& call : m_rig->engine()->calls())
            if (call == u"play" || call == u"pause")
                playPause.append(call);
        return playPause;
    };
    // The engine is already playing, and "play" is sent all the same. A toggle would have sent
    // "pause" here, which is the difference this test guards.
    QCOMPARE(callsOf(Qt::Key_MediaPlay), QStringList{"play"});
    QCOMPARE(callsOf(Qt::Key_MediaPause), QStringList{"pause"});
    // Reports the stop, so the next press of pause meets a paused session and the toggle key after
    // it has to choose "play".
    m_rig->engine()->pushSnapshot({.playing = false});
    QCOMPARE(callsOf(Qt::Key_MediaPause), QStringList{"pause"});
    QCOMPARE(callsOf(Qt::Key_MediaTogglePlayPause), QStringList{"play"});
    m_rig->engine()->pushSnapshot({.playing = true});
    QCOMPARE(callsOf(Qt::Key_Space), QStringList{"pause"});
}

// Back takes two steps while the controls show: the first hides them, the second leaves. A failure
// is the exception, where the controls stay up and the first back already leaves.
void TestPlayerControls::backHidesTheControlsFirst() {
    FixtureServer provider; // answers 404
    PlayerRequest request = liveRequest();
    request.url = provider.url("/live/a/b/1.ts").toString();
    auto page = m_rig->open(request);
    QSignalSpy leave(page.get(), &PlayerPageState::leaveRequested);
    QVERIFY(page->controlsVisible());
    QVERIFY(page->handleBack()); // hides instead of leaving
    QVERIFY(!page->controlsVisible());
    // False tells the caller to leave; handleBack itself sends no leave signal, which is why the
    // count below is still 0. requestBack is the one that emits it.
    QVERIFY(!page->handleBack()); // now it leaves
    page->showControls();
    page->requestBack(); // the overlays' Volver follows the same rule
    QCOMPARE(leave.count(), 0);
    QVERIFY(!page->controlsVisible());
    page->requestBack();
    QCOMPARE(leave.count(), 1);

    // In the failed phase the controls stay and back leaves.
    m_rig->engine()->pushFailure(QStringLiteral("HTTP error 404 Not Found"));
    // Polls in real time for up to 20 s instead of Qt's default 5 s, since reaching the failed
    // phase involves more than the pushed failure. The manual clock does not shorten this wait.
    QTRY_COMPARE_WITH_TIMEOUT(page->phase(), SessionPhase::failed, 20000);
    page->showControls();
    // One second beyond the usual four, so controls that hid as they do during playback would be
    // gone.
    m_rig->advance(5'000);
    QVERIFY(page->controlsVisible());
    QVERIFY(!page->handleBack());
}

// Times are in milliseconds. The target is position plus delta, kept between 0 and the duration:
// 4,000 - 10,000 becomes 0, and 595,000 + 10,000 becomes 600,000.
void TestPlayerControls::seeksStayInsideTheItem_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("delta");
    QTest::addColumn<qint64>("target");
    QTest::newRow("back at 4 s goes to 0") << 4'000LL << 600'000LL << -10'000LL << 0LL;
    QTest::newRow("back in the middle") << 300'000LL << 600'000LL << -10'000LL << 290'000LL;
    QTest::newRow("forward 5 s before the end goes to the end")
        << 595'000LL << 600'000LL << 10'000LL << 600'000LL;
    // A duration of 0 means that the length is unknown, not that the item is empty. Using it as
    // the upper limit would send each forward seek to 0 instead of 60,000.
    QTest::newRow("forward without a duration") << 50'000LL << 0LL << 10'000LL << 60'000LL;
}

void TestPlayerControls::seeksStayInsideTheItem() {
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(qint64, delta);
    QFETCH(qint64, target);
    auto page = m_rig->open(movieRequest());
    m_rig->engine()->pushSnapshot(
        {.playing = true, .position = milliseconds(position), .duration = milliseconds(duration)});
    // Leaves only the calls of the seek itself, so the comparison also proves that exactly one
    // call is made.
    m_rig->engine()->clearCalls();
    page->seekBy(delta);
    QCOMPARE(m_rig->engine()->calls(), QStringList{QStringLiteral("seek %1").arg(target)});
    // A live page does not seek.
    auto live = m_rig->open(liveRequest());
    // The engine is asked for again instead of kept from above, because the rig returns the one
    // made last and opening a second page may have made another.
    m_rig->engine()->clearCalls();
    live->seekBy(delta);
    QVERIFY(m_rig->engine()->calls().isEmpty());
}

// Three steps make the full circle, back to index 0. Each change also shows a short message, which
// is gone after one second of manual time.
void TestPlayerControls::fitCyclesBackToTheStart() {
    auto page = m_rig->open(movieRequest());
    QCOMPARE(page->fitLabel(), QStringLiteral("Ajustar"));
    page->cycleFit();
    QCOMPARE(page->fitLabel(), QStringLiteral("Rellenar (recorta)"));
    QCOMPARE(page->message(), QStringLiteral("Imagen: Rellenar (recorta)"));
    m_rig->advance(1'000);
    QCOMPARE(page->message(), QString());
    page->cycleFit();
    QCOMPARE(page->fitLabel(), QStringLiteral("Estirar"));
    page->cycleFit();
    QCOMPARE(page->fitIndex(), 0);
    QCOMPARE(page->fitLabel(), QStringLiteral("Ajustar"));
}

// The focus names the button to start on. A 404 or 403 leads to changing channel, but only if
// there is a list; otherwise, and for an untrusted connection even with a list, it is retry.
void TestPlayerControls::firstFocusOnAFailureByItsKind_data() {
    QTest::addColumn<int>("status"); // 0: a secure connection the player cannot trust
    QTest::addColumn<bool>("withList");
    QTest::addColumn<QString>("focus");
    QTest::newRow("not found with a list") << 404 << true << "cambiar de canal";
    QTest::newRow("refused with a list") << 403 << true << "cambiar de canal";
    QTest::newRow("not found without a list") << 404 << false << "reintentar";
    QTest::newRow("untrusted connection") << 0 << true << "reintentar";
}

void TestPlayerControls::firstFocusOnAFailureByItsKind() {
    QFETCH(int, status);
    QFETCH(bool, withList);
    QFETCH(QString, focus);
    // Status 0 switches the server to TLS, and the route then answers 200, so that the connection
    // and not an HTTP status is what fails. In the other rows the server's status matches the
    // engine's message.
    FixtureServer provider(FixtureServer::Options{.tls = status == 0});
    provider.route("/1.ts", FixtureRoute::text("x", "text/plain", status ? status : 200));
    PlayerRequest request = liveRequest();
    request.url = provider.url("/1.ts").toString();
    if (!withList)
        request.channels.clear();
    auto page = m_rig->open(request);
    // Both spies start after the page has opened, so the single focus request counted below
    // belongs to the failure.
    QSignalSpy focusSpy(page.get(), &PlayerPageState::focusRequested);
    QSignalSpy released(page.get(), &PlayerPageState::failureFocusReleased);
    m_rig->engine()->pushFailure(status ? QStringLiteral("HTTP error %1").arg(status)
                                        : QStringLiteral("TLS handshake failed"));
    QTRY_COMPARE_WITH_TIMEOUT(page->phase(), SessionPhase::failed, 20000);
    QCOMPARE(focusSpy.count(), 1);
    QCOMPARE(focusSpy.at(0).at(0).toString(), focus);
    // Leaving the failure hands the focus back once.
    page->retryNow();
    // The retry alone does not prove recovery; this snapshot shows the engine playing again, and
    // with it the focus is released.
    m_rig->engine()->pushSnapshot({.playing = true, .position = 1s});
    QTRY_COMPARE(released.count(), 1);
}

// The countdown lasts ten seconds of manual time. It is read after each of the first nine, giving
// 9 down to 1, and the tenth builds the next request and asks for the replacement.
void TestPlayerControls::countdownToTheNextEpisode() {
    int built = 0;
    PlayerRequest request = movieRequest();
    request.nextUp = PlayerNextUp{.label = QStringLiteral("T1 · E2 · Dos"),
                                  .builder = [&built]() -> std::optional<PlayerRequest> {
                                      // Counts the calls, so the test can tell that the next
                                      // request is built once.
                                      ++built;
                                      PlayerRequest next = movieRequest();
                                      next.title = QStringLiteral("Dos");
                                      return next;
                                  }};
    auto page = m_rig->open(request);
    QSignalSpy replace(page.get(), &PlayerPageState::replaceRequested);
    FakeEngine* engine = m_rig->engine();
    engine->pushSnapshot({.playing = true, .position = 598s, .duration = 600s});
    // The completed flag is what ends the session; the snapshot before it supplies the duration
    // and a position close to the end.
    engine->pushSnapshot({.playing = false, .completed = true, .position = 600s});
    QTRY_COMPARE(page->phase(), SessionPhase::ended);
    QCOMPARE(page->overlay().title, QStringLiteral("Siguiente episodio: T1 · E2 · Dos"));
    QCOMPARE(page->overlay().detail, QString()); // no countdown line yet
    QCOMPARE(page->overlay().buttons.first(), PlayerOverlay::Action::playNow);
    QStringList lines;
    for (int i = 0; i < 9; ++i) {
        m_rig->advance(1'000);
        lines << page->overlay().detail;
    }
    QCOMPARE(lines, (QStringList{"Empieza en 9 s", "Empieza en 8 s", "Empieza en 7 s",
                                 "Empieza en 6 s", "Empieza en 5 s", "Empieza en 4 s",
                                 "Empieza en 3 s", "Empieza en 2 s", "Empieza en 1 s"}));
    QCOMPARE(replace.count(), 0);
    m_rig->advance(1'000); // ten seconds after the end
    QCOMPARE(built, 1);
    QCOMPARE(replace.count(), 1);
    QCOMPARE(replace.at(0).at(0).value<PlayerRequest>().title, QStringLiteral("Dos"));
    // More time after the replacement must not send it again, even though the page in this test
    // stays open.
    m_rig->advance(5'000);
    QCOMPARE(replace.count(), 1);
}

// Once Volver has stopped the countdown, neither time nor repeated end snapshots may restart it.
// Only an explicit "playNow" still brings the next episode.
void TestPlayerControls::volverStopsTheCountdownForGood() {
    PlayerRequest request = movieRequest();
    request.nextUp = PlayerNextUp{.label = QStringLiteral("T1 · E2"),
                                  .builder = [] { return std::optional(movieRequest()); }};
    auto page = m_rig->open(request);
    QSignalSpy replace(page.get(), &PlayerPageState::replaceRequested);
    QSignalSpy leave(page.get(), &PlayerPageState::leaveRequested);
    FakeEngine* engine = m_rig->engine();
    engine->pushSnapshot({.playing = true, .position = 598s, .duration = 600s});
    engine->pushSnapshot({.playing = false, .completed = true, .position = 600s});
    QTRY_COMPARE(page->phase(), SessionPhase::ended);
    // Three of the ten seconds pass, so the countdown is known to be running, at 7, before it is
    // stopped.
    m_rig->advance(3'000);
    QCOMPARE(page->overlay().detail, QStringLiteral("Empieza en 7 s"));
    // With the controls up, Volver hides them and stops the countdown.
    page->showControls();
    page->overlayAction(QStringLiteral("back"));
    QCOMPARE(leave.count(), 0);
    QCOMPARE(page->overlay().detail, QString());
    // Further snapshots of the same end rebuild the overlay: no new countdown.
    engine->pushSnapshot({.completed = true, .position = 600s});
    // Longer than a whole countdown, so one restarted by the snapshot above would have asked for
    // the replacement by now.
    m_rig->advance(15'000);
    QCOMPARE(replace.count(), 0);
    QCOMPARE(page->overlay().detail, QString());
    // The controls are already hidden, so the same action that only hid them before now leaves the
    // page.
    page->overlayAction(QStringLiteral("back"));
    QCOMPARE(leave.count(), 1);
    // Playing on at once is still there.
    page->overlayAction(QStringLiteral("playNow"));
    QCOMPARE(replace.count(), 1);
}

// The first of three channels has nothing above it and the last nothing below. zapTo takes an
// index from 0, so 2 is the last one. A previous channel exists only after a zap.
void TestPlayerControls::zapButtonsFollowTheList() {
    auto page = m_rig->open(liveRequest(3));
    QVERIFY(!page->canGoUp());
    QVERIFY(page->canGoDown());
    QVERIFY(!page->hasPreviousChannel());
    await(page->zapTo(2));
    QVERIFY(page->canGoUp());
    QVERIFY(!page->canGoDown());
    QVERIFY(page->hasPreviousChannel());
}

// Being live is not enough for the guide: the same request loses it when its credentials are
// removed. The movie request has no credentials and is not live.
void TestPlayerControls::guideNeedsAServer() {
    auto withServer = m_rig->open(liveRequest());
    QVERIFY(withServer->guideAvailable());
    PlayerRequest bare = liveRequest();
    bare.credentials.reset();
    auto without = m_rig->open(bare);
    QVERIFY(!without->guideAvailable());
    QVERIFY(!m_rig->open(movieRequest())->guideAvailable());
}

// Supplies the program's entry point for the test class. The moc include after it is needed
// because a class with Q_OBJECT is defined in this source file and not in a header.
LUMIVO_TEST_MAIN(TestPlayerControls)
#include "tst_player_controls.moc"
