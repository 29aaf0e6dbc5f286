/*
 * Drives the player page through real key presses in a window while a fake engine stands in for
 * playback. Each test pushes a page built from a PlayerRequest, feeds the engine snapshots or a
 * failure, then compares the page state, the focused item's name and the engine's record of opens
 * and seeks. Rig and harness are rebuilt around every test, but Navigator and Texts are
 * process-wide singletons. Time for hiding the controls and for the countdown comes from the rig's
 * manual clock, whereas the QTRY checks wait in real time.
 */
#include "fixture_server.h"
#include "page_harness.h"
#include "player_rig.h"
#include "test_main.h"

#include "ui/l10n/texts.h"
#include "ui/navigator.h"

#include <QQuickWindow>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// Ids run from 1 while list positions run from 0, so position 10 holds id "11". A count of 0 gives
// an empty list.
QList<ChannelEntry> channels(int count) {
    QList<ChannelEntry> list;
    for (int i = 1; i <= count; ++i)
        list.append(channel(QString::number(i)));
    return list;
}

// The index is zero-based and must lie below count; nothing here checks it. With index 1 the title
// is "Canal 2", the stream id "2" and the address ends in 2.ts. A non-empty url replaces only the
// address, so the id and title still follow the index.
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

} // namespace

// The player page in the real window with the application frame, on the fake engine:
// where the focus goes, what the keys do through the window, the picker's opening and
// closing, and pictures of each phase to look at.
class TestPlayerView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before every test function and before every data row, so no engine or
    // window carries over from one picture row to the next.
    void init() {
        m_rig = std::make_unique<PlayerRig>();
        m_harness = std::make_unique<PageHarness>();
    }
    // Tears down in the reverse order of init, so the window and its pages go while the rig still
    // exists.
    void cleanup() {
        m_harness.reset();
        m_rig.reset();
    }

    void opensWithTheFocusOnThePage();
    void arrowsZapOnlyWhileTheControlsAreHidden();
    void backHidesTheControlsThenLeaves();
    void selectShowsTheControlsWithPlayFocused();
    void disabledZapButtonHandsTheFocusOn();
    void failureFocusesChangingChannel();
    void pickerOpensOnTheCurrentRowAndEscapeReturns();
    void pickerWithAnEmptyGroupFocusesItsChip();
    // Qt Test pairs this with screenshots() by its name and runs that test once for every row
    // added here; renaming one means renaming both.
    void screenshots_data();
    void screenshots();

private:
    // Returns null when the page state cannot be found, and then skips the wait. The session may
    // not be there right after the push, so the wait comes before settle and callers can use the
    // engine straight away.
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

    // Declared before the harness so that default destruction also drops the harness first,
    // matching cleanup.
    std::unique_ptr<PlayerRig> m_rig;
    std::unique_ptr<PageHarness> m_harness;
};

void TestPlayerView::opensWithTheFocusOnThePage() {
    // Size and state are read before the push, as they are the reference both for the open page
    // and for the window after the pop.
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
    // The session must end with its page; one left behind would outlive the pop.
    QVERIFY(!PlayerManager::session());
}

void TestPlayerView::arrowsZapOnlyWhileTheControlsAreHidden() {
    PlayerPageState* state = push(liveRequest());
    hideByTime();
    QVERIFY(!state->controlsVisible());
    m_harness->press(Qt::Key_Down);
    // The push made the first open, so the zap is the second. Down moves forward, from index 0 to
    // index 1, which is stream "2".
    QTRY_COMPARE(m_rig->engine()->openCount(), 2);
    QCOMPARE(state->streamId(), QStringLiteral("2"));
    // The zap itself brings the controls back, which is why the next Down lands in the other mode
    // without further setup.
    QVERIFY(state->controlsVisible());
    // With the controls up an arrow moves the focus and re-arms the timer; no zap.
    m_harness->press(Qt::Key_Down);
    m_harness->settle();
    QCOMPARE(m_rig->engine()->openCount(), 2);
    QVERIFY(m_harness->focusedName() != QStringLiteral("player"));
    // The channel keys zap whatever shows.
    m_harness->press(Qt::Key_PageDown);
    QTRY_COMPARE(m_rig->engine()->openCount(), 3);
    // Still at index 1 after the ignored arrow, so Page Down gives 2.
    QCOMPARE(state->currentIndex(), std::optional<int>(2));
}

// Back works in two steps. The page opens with its controls up, so the first Escape only hides
// them and the depth stays at 1.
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
    // Without isLive or channels this is an on-demand item, which gives it the seek row and makes
    // Left seek instead of zap.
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
    // Drops the calls made while opening, so the comparison below also proves that the key caused
    // exactly one engine call.
    m_rig->engine()->clearCalls();
    m_harness->press(Qt::Key_Left);
    // The last snapshot stood at 30 s and the step back is 10 s: 20 s, passed on as 20000 ms.
    QCOMPARE(m_rig->engine()->calls(), QStringList{"seek 20000"});
}

// "Canal anterior" turns disabled under the focus on reaching the first channel: the
// focus goes to the button beside it, not to the page (where Right went to "Volver").
void TestPlayerView::disabledZapButtonHandsTheFocusOn() {
    // Starts at index 1, one step from the first channel, so a single press reaches index 0 and
    // disables the button while it holds the focus.
    PlayerPageState* state = push(liveRequest(5, 1));
    QQuickItem* previous = m_harness->find("boton-canal-anterior");
    QVERIFY(previous);
    QTRY_VERIFY(previous->isEnabled() && previous->isVisible());
    previous->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE(state->currentIndex(), std::optional<int>(0));
    QTRY_VERIFY(!previous->isEnabled());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("boton-canal-siguiente"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("boton-ultimo-canal"));
}

void TestPlayerView::failureFocusesChangingChannel() {
    FixtureServer provider; // answers 404
    PlayerPageState* state = push(liveRequest(5, 0, provider.url("/1.ts").toString()));
    m_rig->engine()->pushFailure(QStringLiteral("HTTP error 404 Not Found"));
    // Allows up to 20 s of real time, since the failed phase may come well after the engine's
    // report.
    QTRY_COMPARE_WITH_TIMEOUT(state->phase(), SessionPhase::failed, 20000);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("cambiar de canal"));
    // The arrows move between the failure's buttons; the page does not zap.
    m_harness->press(Qt::Key_Left);
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("reintentar"));
    m_harness->press(Qt::Key_Down);
    // The count stays at the opening one: the arrows neither zapped nor triggered a retry.
    QCOMPARE(m_rig->engine()->openCount(), 1);
    // The controls stay in the failed phase.
    hideByTime();
    QVERIFY(state->controlsVisible());
}

void TestPlayerView::pickerOpensOnTheCurrentRowAndEscapeReturns() {
    // Index 10 is the eleventh channel, stream "11", but the rows are named from zero, hence
    // "canal 10" below.
    PlayerPageState* state = push(liveRequest(30, 10));
    QQuickItem* channelsButton = m_harness->find("boton-canales");
    QVERIFY(channelsButton && channelsButton->isVisible());
    channelsButton->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QTRY_VERIFY(state->pickerOpen());
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("canal 10"));
    auto* rows = m_harness->find("pickerRows");
    QVERIFY(rows);
    // The list must have scrolled to bring the current row into view. The exact offset depends on
    // the picker's layout, so a change to its row or panel sizes changes this number.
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
    // Row 11 holds id "12", because ids run one ahead of positions.
    QCOMPARE(state->streamId(), QStringLiteral("12"));
    QVERIFY(!state->pickerOpen());
    // After a pick the focus goes to the page, not back to the button as after Escape.
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("player"));
}

void TestPlayerView::pickerWithAnEmptyGroupFocusesItsChip() {
    PlayerRequest request = liveRequest(3, 0);
    // Only the id changes; the index stays 0 and the channels keep ids 1 to 3, so the lookup of
    // the current channel finds no row.
    request.streamId = QStringLiteral("99"); // in no group
    // The lambda is a coroutine and captures nothing, so its body does not depend on the lambda
    // object still being alive if it is suspended.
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
    // With no row to move to, the focus stays on the chip that was pressed.
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip 1"));
}

void TestPlayerView::screenshots_data() {
    PageHarness::addPictureRows();
}

// Each phase's overlay and bars, and the picker, to look at.
void TestPlayerView::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    Texts::instance().setLanguage(language);
    // A failed QCOMPARE returns from the function early; the guard still restores the language,
    // which later tests would otherwise inherit from the singleton.
    const auto restoreLanguage =
        qScopeGuard([] { Texts::instance().setLanguage(QStringLiteral("es")); });
    m_harness->resize(size.width(), size.height());
    // Keeps the pictures of different rows apart: language es at width 1280 gives "-es-1280". The
    // height is not part of the name.
    const QString suffix = QStringLiteral("-%1-%2").arg(language).arg(size.width());

    // Buffering, on an on-demand item, with the resume offer.
    PlayerRequest movie{.url = "http://tv.example/m.mp4",
                        .title = "Una película con un título bastante largo para la barra",
                        .progressKey = QStringLiteral("movie:shot")};
    // Saved before the push, under the same key as the request, so the page finds it on opening.
    // 754 s is 12 min 34 s, the time in the message below.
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
        // The last name is overlong on purpose, to show in the picture how a row copes with it.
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
    // The builder produces the next request on demand; here it always returns one, so a following
    // episode is available.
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
    // The clock moves 4 s here and 3 s below. Seven seconds of a ten-second countdown leave the 3
    // s in the text; advancing 10 s in all would run the countdown out.
    hideByTime();
    m_rig->advance(3'000);
    m_harness->settle();
    QCOMPARE(state->overlay().detail, QStringLiteral("Empieza en 3 s"));
    QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("reproducir ahora"));
    m_harness->screenshot(QStringLiteral("player-ended-countdown") + suffix);
}

// Supplies the program's entry point. The moc include after it is needed because the Q_OBJECT
// class is defined in this source file and not in a header.
LUMIVO_TEST_MAIN(TestPlayerView)
#include "tst_player_view.moc"
