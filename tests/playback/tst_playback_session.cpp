/*
 * Drives a PlaybackSession with a fake engine, a fake probe and hand-moved timers, so that
 * time-outs and waits of many minutes pass at once. Engine snapshots and failures go in; the
 * session classifies a failure, probes the source, waits and reopens, and the tests read back its
 * state and the calls the engine received. A table of text steps covers the ordinary paths, and
 * separate functions cover what steps cannot express: held probes and opens, disposal, overlapping
 * opens, metrics and log lines. Session time moves only when a test advances it, so the order of
 * push, advance and release is part of what is tested. The last test puts the production probe in
 * front of a local HTTP server.
 */
#include "fixture_server.h"
#include "log_capture.h"
#include "test_main.h"
#include "tst_playback_session_rig.h"

#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// The first two verdicts name the provider as owner and carry an HTTP status. Any other name,
// "unknown" included, falls through to an error without a status, which the session treats as no
// verdict and so keeps the engine's own error.
PlaybackError probeAnswer(const QString& name) {
    if (name == u"forbidden")
        return PlaybackError{.kind = PlaybackErrorKind::forbidden,
                             .message = QStringLiteral("Acceso denegado"),
                             .owner = FailureOwner::provider,
                             .httpStatus = 403};
    if (name == u"notFound")
        return PlaybackError{.kind = PlaybackErrorKind::notFound,
                             .message = QStringLiteral("No existe"),
                             .owner = FailureOwner::provider,
                             .httpStatus = 404};
    return PlaybackError{.kind = PlaybackErrorKind::unknown,
                         .message = QStringLiteral("?"),
                         .owner = FailureOwner::unknown};
}

// One step of a scenario, as "verb argument...":
//   open live|vod [startMs]      the session opens a source
//   play <ms>                    the engine plays at this position
//   pos <ms>                     the engine reports a position, nothing else
//   buffer                       the engine waits for data
//   halt                         the engine neither plays nor buffers
//   complete <durationMs>        the engine reached the end
//   fail <text>                  the engine reports an error
//   openError <text>|none        what the next engine opens throw
//   probe forbidden|notFound|unknown|none
//   wait <ms>                    time passes (the watchdog and the retry wait run)
//   retry | resume | pause | seek <ms> | away | back
//   expect <phase>               the session is in this phase now
void runStep(SessionRig& rig, const QString& step) {
    // The rest keeps its spaces, so "fail http error 404" pushes the whole text "http error 404"
    // as the engine's message.
    const QString verb = step.section(u' ', 0, 0);
    const QString rest = step.section(u' ', 1);
    // toLongLong gives 0 for text that is not a number, so this can be worked out before the verb
    // is known; verbs without a number do not read it.
    const qint64 number = rest.section(u' ', 0, 0).toLongLong();
    FakeEngine& engine = *rig.engine;
    if (verb == u"open") {
        const QString kind = rest.section(u' ', 0, 0);
        const QString start = rest.section(u' ', 1, 1);
        // Stays empty when the step has no second word: "open vod" asks for no start at all, which
        // is not the same as a start at 0.
        std::optional<milliseconds> startAt;
        if (!start.isEmpty())
            startAt = milliseconds(start.toLongLong());
        rig.open(kind == u"vod" ? vodSource(startAt) : liveSource());
    } else if (verb == u"play") {
        // Buffering is cleared explicitly because a push changes just the fields it names: after a
        // "buffer" step the old flag would otherwise survive and keep the session out of the
        // playing phase.
        engine.pushSnapshot(
            {.playing = true, .buffering = false, .position = milliseconds(number)});
    } else if (verb == u"pos") {
        engine.pushSnapshot({.position = milliseconds(number)});
    } else if (verb == u"buffer") {
        engine.pushSnapshot({.playing = false, .buffering = true});
    } else if (verb == u"halt") {
        // The phase that follows depends on what came before: paused after a user pause, but
        // buffering for an on-demand item that went to the background without one.
        engine.pushSnapshot({.playing = false, .buffering = false});
    } else if (verb == u"complete") {
        // No position is pushed, so the one from the last "play" step remains, and the session
        // measures the distance to the end from it.
        engine.pushSnapshot({.playing = false,
                             .buffering = false,
                             .completed = true,
                             .duration = milliseconds(number)});
    } else if (verb == u"fail") {
        engine.pushFailure(rest);
    } else if (verb == u"openError") {
        // The error stays set for later opens too, until a step says "openError none".
        engine.setOpenError(rest == u"none" ? std::nullopt : std::optional<QString>(rest));
    } else if (verb == u"probe") {
        rig.probe.answer = rest == u"none" ? std::nullopt : std::optional(probeAnswer(rest));
    } else if (verb == u"wait") {
        rig.timers.advance(number);
    } else if (verb == u"retry") {
        rig.session->retryNow();
    } else if (verb == u"resume") {
        rig.session->play();
    } else if (verb == u"pause") {
        rig.session->pause();
    } else if (verb == u"seek") {
        rig.session->seek(milliseconds(number));
    } else if (verb == u"away") {
        rig.session->onAppPaused();
    } else if (verb == u"back") {
        rig.session->onAppResumed();
    } else if (verb == u"expect") {
        QCOMPARE(sessionPhaseName(rig.session->phase()), rest);
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
    // Lets work started by the step finish before the next one looks at the session. A failed
    // expect or an unknown verb returns before this point, since the Qt Test macros leave the
    // function.
    settle();
}

// Gives "-" both when the engine was never opened and when the last open asked for no start
// position, so a row can tell "no start" from a start at 0.
QString startOf(const FakeEngine& engine) {
    if (!engine.lastSource() || !engine.lastSource()->startAt)
        return QStringLiteral("-");
    return QString::number(engine.lastSource()->startAt->count());
}

// Lets a test start an open without awaiting it and see later whether it returned. The source is
// taken by value because the coroutine may outlive the caller's argument; the session and the flag
// are pointers and must stay alive until it ends.
QCoro::Task<> openAndMark(PlaybackSession* session, PlaybackSource source, bool* opened) {
    co_await session->open(std::move(source));
    *opened = true;
}

} // namespace

// QTest::addColumn refuses a type that has no metatype declaration, and the first-picture table
// has a ContentKind column. The macro has to stand outside any namespace and before that use.
Q_DECLARE_METATYPE(lumivo::ContentKind)

class TestPlaybackSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus "_data", runs the latter first, then
    // calls the test once for each row it added.
    void scenarios_data();
    void scenarios();
    void firstPictureAllowance_data();
    void firstPictureAllowance();
    void retryJitter_data();
    void retryJitter();
    void openState();
    void sameFailureOnlyOnce();
    void failedReopenIsOneHandling();
    void throwingPartsAreSurvived();
    void newOpenDuringProbe();
    void disposeDuringProbe();
    void disposeDuringRetryWait();
    void destroyedDuringProbe();
    void disposeDuringOpen();
    void overlappingOpens();
    void disposeEndsEverything();
    void backgroundDuringRetryWait();
    void thrownErrorRedacted();
    void failureLogLines();
    void injectedWait();
    void metrics();
    void notificationsRateLimited();
    void seekOnlyOnDemand();
    void recoveryRaisesCushion();
    void recoveryDroppedOnOpen();
    void streamProbeDiagnoses();
};

// A row holds the steps and then the expected end: phases passed through, attempt, waits asked for
// in ms, error kind, opens, probes and the start position of the last open. Rows that depend on
// the ordinary time-outs set shortProfiles to false. The attempt and the error are those left
// after the last step, so a recovered failure can show waits but no error.
void TestPlaybackSession::scenarios_data() {
    QTest::addColumn<bool>("shortProfiles");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("phases");
    QTest::addColumn<int>("attempt");
    QTest::addColumn<QString>("waits");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("probes");
    QTest::addColumn<QString>("lastStart");

    // The watchdog: a live channel gets its open time-out plus 5 s for the first picture,
    // then 12 s without progress; a stall is not probed.
    QTest::newRow("live never plays: stall at 15 s, reopened after 1 s")
        << false
        << QStringList{"open live",           "wait 14999", "expect opening",      "wait 1",
                       "expect reconnecting", "wait 999",   "expect reconnecting", "wait 1",
                       "expect opening"}
        << "opening,reconnecting,opening" << 1 << "1000"
        << "stalled" << 2 << 0 << "-";
    // The buffer step comes at the same instant as the play step, so 11000 + 1000 ms reaches the
    // 12 s limit exactly. One open is counted, because the 1 s retry wait has not run out yet.
    QTest::newRow("live stops moving after playing: stall at 12 s")
        << false << QStringList{"open live",          "play 1000",        "buffer",
                                "wait 11000",         "expect buffering", "wait 1000",
                                "expect reconnecting"}
        << "opening,playing,buffering,reconnecting" << 1 << "1000"
        << "stalled" << 1 << 0 << "-";
    // The halt step is the engine's answer to the pause. Thirty seconds then pass on short
    // time-outs with no failure, because the watchdog leaves a paused session alone.
    QTest::newRow("user pause is not a stall")
        << true << QStringList{"open live", "play 1000", "pause", "halt", "wait 30000"}
        << "opening,playing,paused" << 0 << ""
        << "" << 1 << 0 << "-";

    // Engine errors: classified, probed, merged, retried while retryable.
    QTest::newRow("404 from the engine fails at once")
        << true << QStringList{"open live", "fail http error 404 Not Found"} << "opening,failed"
        << 1 << ""
        << "notFound" << 1 << 1 << "-";
    // On its own, "Connection refused" is a network error and is retried, as the next row shows.
    // The probe's verdict replaces it with one that is not retried, so no wait appears.
    QTest::newRow("probe names the fault: forbidden")
        << true << QStringList{"open live", "probe forbidden", "fail Connection refused"}
        << "opening,failed" << 1 << ""
        << "forbidden" << 1 << 1 << "-";
    QTest::newRow("probe without a verdict keeps the engine's")
        << true << QStringList{"open live", "probe unknown", "fail Connection refused"}
        << "opening,reconnecting" << 1 << "1000"
        << "network" << 1 << 1 << "-";
    // The first wait is normally 1000 ms; a rate limit makes it 4 × 1000 = 4000 ms, checked on
    // both sides by 3999 and then 1.
    QTest::newRow("rate limit waits four times as long")
        << true
        << QStringList{"open live", "fail http error 429", "wait 3999", "expect reconnecting",
                       "wait 1",    "expect opening"}
        << "opening,reconnecting,opening" << 1 << "4000"
        << "rateLimited" << 2 << 1 << "-";
    // The text "boom" matches no known fault, so the first failure is unknown and is retried after
    // 1 s. The second, on a channel that never showed a picture, becomes notFound and ends the
    // session: two attempts, but one wait.
    QTest::newRow("live that never plays: second unknown is not found")
        << true << QStringList{"open live", "fail boom", "wait 1000", "fail boom"}
        << "opening,reconnecting,opening,failed" << 2 << "1000"
        << "notFound" << 2 << 2 << "-";
    // The wait doubles from 1000 up to 16000 ms. The first open plus five reopens make 6 opens,
    // and each of the 6 failures is probed; the last gets no wait.
    QTest::newRow("on demand keeps unknown to the fifth retry, the sixth failure is final")
        << true << QStringList{"open vod",  "fail boom", "wait 1000",  "fail boom",
                               "wait 2000", "fail boom", "wait 4000",  "fail boom",
                               "wait 8000", "fail boom", "wait 16000", "fail boom"}
        << "opening,reconnecting,opening,reconnecting,opening,reconnecting,opening,reconnecting,"
           "opening,reconnecting,opening,failed"
        << 6 << "1000,2000,4000,8000,16000"
        << "unknown" << 6 << 6 << "-";
    // The same two failures as in the live row that never plays, but one picture was shown, so the
    // second stays unknown and is retried after 2000 ms.
    QTest::newRow("live that played once keeps unknown")
        << true << QStringList{"open live", "play 1000", "fail boom", "wait 1000", "fail boom"}
        << "opening,playing,reconnecting,opening,reconnecting" << 2 << "1000,2000"
        << "unknown" << 2 << 2 << "-";
    // At 9999 ms of playback the earlier attempt still counts. One more millisecond makes 10000,
    // and the next snapshot brings the attempt back to 0; the forgiving shows when a snapshot
    // arrives.
    QTest::newRow("ten seconds of playback forgive earlier failures")
        << false << QStringList{"open live",      "fail Connection refused",
                                "wait 1000",      "play 1000",
                                "wait 9999",      "play 2000",
                                "expect playing", "wait 1",
                                "play 3000"}
        << "opening,reconnecting,opening,playing" << 0 << "1000"
        << "" << 2 << 1 << "-";
    // After 9000 ms the earlier attempt still counts, so the new failure is number 2 and waits
    // 2000 ms instead of starting again at 1000.
    QTest::newRow("nine seconds do not")
        << false << QStringList{"open live",
                                "fail Connection refused",
                                "wait 1000",
                                "play 1000",
                                "wait 9000",
                                "play 2000",
                                "fail Connection refused"}
        << "opening,reconnecting,opening,playing,reconnecting" << 2 << "1000,2000"
        << "network" << 2 << 2 << "-";
    // The error is set before the open and cleared before the retry, so only the first open
    // throws. The picture clears the error but not the attempt, which stays at 1 because ten
    // seconds have not passed.
    QTest::newRow("an open that throws is a failure")
        << true
        << QStringList{"openError Connection refused", "open live", "openError none", "wait 1000",
                       "play 1000"}
        << "opening,reconnecting,opening,playing" << 1 << "1000"
        << "" << 2 << 1 << "-";
    // The second failure is neither probed nor counted, and 20 s bring no reopen: a failed session
    // waits for the user.
    QTest::newRow("failures are ignored once failed")
        << true
        << QStringList{"open live", "fail http error 404", "fail Connection refused", "wait 20000"}
        << "opening,failed" << 1 << ""
        << "notFound" << 1 << 1 << "-";

    // Ends of on-demand items and of live streams.
    QTest::newRow("on demand completed within 5 s of its end has ended")
        << true << QStringList{"open vod", "play 3596000", "complete 3600000"}
        << "opening,playing,ended" << 0 << ""
        << "" << 1 << 0 << "-";
    // 3600000 − 3537000 leaves 63 s unplayed, well over the 5 s allowed at the end, so it counts
    // as a break. The reopen starts at 3537000 − 2000 = 3535000 ms.
    QTest::newRow("on demand completed early was interrupted, resumes 2 s before")
        << true << QStringList{"open vod", "play 3537000", "complete 3600000", "wait 1000"}
        << "opening,playing,reconnecting,opening" << 1 << "1000"
        << "streamInterrupted" << 2 << 1 << "3535000";
    // With no position reached, the end cannot be told from a stream that delivered nothing, so it
    // is treated as a break and retried.
    QTest::newRow("on demand completed without any position was interrupted")
        << true << QStringList{"open vod", "complete 3600000"} << "opening,reconnecting" << 1
        << "1000"
        << "streamInterrupted" << 1 << 1 << "-";
    // A channel has no end of its own, whatever its duration says, and the reopen carries no start
    // position.
    QTest::newRow("a live stream that completes was interrupted")
        << true << QStringList{"open live", "play 5000", "complete 0", "wait 1000"}
        << "opening,playing,reconnecting,opening" << 1 << "1000"
        << "streamInterrupted" << 2 << 1 << "-";
    // Play on an ended item opens it again instead of resuming the engine. The start is 3596000 −
    // 2000 = 3594000 ms, and the attempt stays at 0 because this is no failure.
    QTest::newRow("ended item plays again from the resume point")
        << true << QStringList{"open vod", "play 3596000", "complete 3600000", "resume"}
        << "opening,playing,ended,opening" << 0 << ""
        << "" << 2 << 0 << "3594000";

    // Progress: a jump back is progress, a small step back is not.
    QTest::newRow("seeking back 30 s is progress")
        << false << QStringList{"open vod",   "play 600000",    "wait 20000", "play 570000",
                                "wait 24000", "expect playing", "wait 1000",  "expect reconnecting"}
        << "opening,playing,reconnecting" << 1 << "1000"
        << "stalled" << 1 << 0 << "-";
    // The step from 600000 to 599500 does not restart the count, so the 25 s limit runs from the
    // first play: 20 + 4 s still plays, and one more second stalls. In the row above, the jump of
    // 30 s restarts it.
    QTest::newRow("half a second back is not")
        << false << QStringList{"open vod",  "play 600000",    "wait 20000", "play 599500",
                                "wait 4000", "expect playing", "wait 1000",  "expect reconnecting"}
        << "opening,playing,reconnecting" << 1 << "1000"
        << "stalled" << 1 << 0 << "-";
    // The seek itself restarts the 25 s count, without any new position from the engine: 24 s
    // after it the session still plays.
    QTest::newRow("a seek is progress")
        << false << QStringList{"open vod",   "play 600000",    "wait 20000", "seek 10000",
                                "wait 24000", "expect playing", "wait 1000",  "expect reconnecting"}
        << "opening,playing,reconnecting" << 1 << "1000"
        << "stalled" << 1 << 0 << "-";

    // Where an on-demand item resumes.
    QTest::newRow("failed at 12:00 reopens at 11:58")
        << true << QStringList{"open vod", "play 720000", "fail Connection refused", "wait 1000"}
        << "opening,playing,reconnecting,opening" << 1 << "1000"
        << "network" << 2 << 1 << "718000";
    // Four seconds in is too early to keep as a resume point, so the reopen falls back to the
    // start the open asked for, here none.
    QTest::newRow("failed at 0:04 reopens at the start")
        << true << QStringList{"open vod", "play 4000", "fail Connection refused", "wait 1000"}
        << "opening,playing,reconnecting,opening" << 1 << "1000"
        << "network" << 2 << 1 << "-";
    // The same fallback with a start given: the reopen uses 3000 ms, not 4000 − 2000 = 2000.
    QTest::newRow("failed at 0:04 reopens at its start position")
        << true << QStringList{"open vod 3000", "play 4000", "fail Connection refused", "wait 1000"}
        << "opening,playing,reconnecting,opening" << 1 << "1000"
        << "network" << 2 << 1 << "3000";

    // Manual retry.
    QTest::newRow("retry after failure starts over")
        << true << QStringList{"open live", "fail http error 404", "retry", "play 1000"}
        << "opening,failed,opening,playing" << 0 << ""
        << "" << 2 << 1 << "-";
    // A failed session has nothing to unpause, so play does what a manual retry does: a fresh open
    // with the attempt back at 0.
    QTest::newRow("play after failure retries")
        << true << QStringList{"open live", "fail http error 404", "resume"}
        << "opening,failed,opening" << 0 << ""
        << "" << 2 << 1 << "-";
    // Five seconds would be enough for the abandoned 1 s wait to fire; the count of 2 opens shows
    // that it did not reopen a second time.
    QTest::newRow("retry during the wait reopens at once, the old wait is gone")
        << true
        << QStringList{"open live", "fail Connection refused", "retry", "wait 5000",
                       "expect opening"}
        << "opening,reconnecting,opening" << 0 << "1000"
        << "" << 2 << 1 << "-";

    // The background.
    QTest::newRow("on demand away 11 minutes reopens paused at its resume point")
        << false << QStringList{"open vod", "play 60000",    "away",       "wait 660000",  "back",
                                "halt",     "expect paused", "wait 60000", "expect paused"}
        << "opening,playing,opening,paused" << 0 << ""
        << "" << 2 << 0 << "58000";
    // 540000 ms in the background far exceeds the 25 s stall limit, yet nothing is reported: the
    // watchdog does not judge an item while the app is away. Coming back neither reopens nor
    // seeks.
    QTest::newRow("on demand away 9 minutes is left as it was")
        << false << QStringList{"open vod",    "play 60000", "away",      "halt",
                                "wait 540000", "back",       "play 61000"}
        << "opening,playing,buffering,playing" << 0 << ""
        << "" << 1 << 0 << "-";
    // The pause phase comes from going away, without waiting for the engine's halt. The failure
    // reported while away is dropped, as the probe count of 0 shows, and the return opens the
    // channel afresh.
    QTest::newRow("live away stops, stays paused, and reopens on return")
        << false << QStringList{"open live",
                                "play 1000",
                                "away",
                                "halt",
                                "wait 60000",
                                "expect paused",
                                "fail Connection refused",
                                "back",
                                "play 500"}
        << "opening,playing,paused,opening,playing" << 0 << ""
        << "" << 2 << 0 << "-";
}

// Runs one row of the table on a new rig, so that clock, engine and counters start from zero.
void TestPlaybackSession::scenarios() {
    QFETCH(bool, shortProfiles);
    QFETCH(QStringList, steps);
    SessionRig rig(shortProfiles);
    for (const QString& step : steps) {
        runStep(rig, step);
        // A failed check inside runStep only leaves that helper, so the test has to stop here by
        // itself; the warning names the step, which the failure message alone would not.
        if (QTest::currentTestFailed()) {
            qWarning("at step: %s", qPrintable(step));
            return;
        }
    }
    // QTEST compares with the named column of the current row. The checks come after the last
    // step, so they see the final state plus the lists gathered on the way.
    const SessionState state = rig.session->state();
    QTEST(rig.phases.join(u','), "phases");
    QTEST(state.attempt, "attempt");
    QTEST(rig.waitsSeen.join(u','), "waits");
    QTEST(state.error ? playbackErrorKindName(state.error->kind) : QString(), "error");
    QTEST(rig.engine->openCount(), "opens");
    QTEST(int(rig.probe.probed.size()), "probes");
    QTEST(startOf(*rig.engine), "lastStart");
}

// The limit before the first picture and the one after it are separate values: 15 s against 12 s
// for live, but 20 s against 25 s on demand, so neither can be derived from the other by a fixed
// rule.
void TestPlaybackSession::firstPictureAllowance_data() {
    QTest::addColumn<ContentKind>("kind");
    QTest::addColumn<bool>("played");
    QTest::addColumn<qint64>("allowedMs");
    QTest::newRow("live, first picture") << ContentKind::live << false << qint64(15000);
    QTest::newRow("live, after playing") << ContentKind::live << true << qint64(12000);
    QTest::newRow("low latency, first picture")
        << ContentKind::liveLowLatency << false << qint64(13000);
    QTest::newRow("low latency, after playing")
        << ContentKind::liveLowLatency << true << qint64(8000);
    QTest::newRow("on demand, first picture") << ContentKind::vod << false << qint64(20000);
    QTest::newRow("on demand, after playing") << ContentKind::vod << true << qint64(25000);
}

// Both limits are checked to the millisecond: one less than allowed must change nothing, and the
// last one must report a stall.
void TestPlaybackSession::firstPictureAllowance() {
    QFETCH(ContentKind, kind);
    QFETCH(bool, played);
    QFETCH(qint64, allowedMs);
    SessionRig rig;
    // The low-latency kind has no source builder of its own, so it starts from the live source and
    // has its kind replaced.
    PlaybackSource source = kind == ContentKind::vod ? vodSource() : liveSource();
    source.kind = kind;
    rig.open(source);
    // The rig notes each kind for which a profile is asked. One entry means that the open chose
    // its profile once, for the kind of the source.
    QCOMPARE(rig.selected.size(), 1);
    QVERIFY(rig.selected.constFirst() == kind);
    // Pushed at the same instant as the open, so in both cases the time below is counted from
    // zero.
    if (played)
        rig.engine->pushSnapshot({.playing = true, .position = 1s});
    rig.advance(allowedMs - 1);
    QVERIFY(rig.session->phase() != SessionPhase::reconnecting);
    rig.advance(1);
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    QCOMPARE(rig.session->state().error->kind, PlaybackErrorKind::stalled);
    QCOMPARE(rig.session->state().error->message,
             QStringLiteral("La reproducción se ha detenido por falta de datos."));
    // A stall says that data stopped, not that the address is wrong, so no probe is sent. The
    // engine is told to stop before the wait begins.
    QVERIFY(rig.probe.probed.isEmpty());
    QVERIFY(rig.engine->calls().contains(QStringLiteral("stop")));
}

// The rows fit a factor of 0.8 + 0.4 × random on the 1000 ms wait: 0.0 gives 800, 0.5 gives 1000,
// and 0.999 gives 1199.6, which becomes 1200 by rounding. The middle value leaves the wait
// unchanged.
void TestPlaybackSession::retryJitter_data() {
    QTest::addColumn<double>("random");
    QTest::addColumn<qint64>("waitMs");
    QTest::newRow("lowest") << 0.0 << qint64(800);
    QTest::newRow("middle") << 0.5 << qint64(1000);
    QTest::newRow("highest") << 0.999 << qint64(1200);
}

void TestPlaybackSession::retryJitter() {
    QFETCH(double, random);
    QFETCH(qint64, waitMs);
    SessionRig rig(true, random);
    rig.open(liveSource());
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    // Readable straight after the push: with a probe that answers at once, the handling runs up to
    // its wait within the call.
    QCOMPARE(rig.session->state().retryIn, std::optional(milliseconds(waitMs)));
    rig.advance(waitMs - 1);
    QCOMPARE(rig.engine->openCount(), 1);
    rig.advance(1);
    QCOMPARE(rig.engine->openCount(), 2);
    // The planned wait is cleared when the reopen starts, so a view showing a countdown from it
    // has nothing left to show.
    QVERIFY(!rig.session->state().retryIn);
    QCOMPARE(rig.session->state().metrics.reconnects, 1);
}

// Follows the state from idle through two opens. The second arrives during a retry wait and must
// leave no trace of the first: no error, no wait, no attempts and empty metrics.
void TestPlaybackSession::openState() {
    SessionRig rig;
    QCOMPARE(rig.session->phase(), SessionPhase::idle);
    QCOMPARE(rig.session->engine(), rig.engine);
    rig.open(vodSource(90s));
    QCOMPARE(rig.liveOpens, 0); // only live opens ask
    SessionState s = rig.session->state();
    QCOMPARE(s.phase, SessionPhase::opening);
    QCOMPARE(s.source, std::optional(vodSource(90s)));
    QCOMPARE(s.profile->name, QStringLiteral("vod"));
    QCOMPARE(rig.engine->lastProfile()->name, QStringLiteral("vod"));
    QCOMPARE(rig.engine->lastSource(), std::optional(vodSource(90s)));
    QCOMPARE(s.attempt, 0);

    // A new open supersedes everything of the previous source.
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    const int generation = rig.session->generation();
    rig.open(liveSource());
    // The generation number rises with a new open. It tells work begun for an earlier source apart
    // from work for the present one.
    QVERIFY(rig.session->generation() > generation);
    QCOMPARE(rig.liveOpens, 1);
    s = rig.session->state();
    QCOMPARE(s.phase, SessionPhase::opening);
    QVERIFY(!s.error);
    QVERIFY(!s.retryIn);
    QCOMPARE(s.attempt, 0);
    QCOMPARE(s.metrics, SessionMetrics{});
    QCOMPARE(s.profile->name, QStringLiteral("live"));
    rig.advance(5000); // the superseded wait never reopens
    QCOMPARE(rig.engine->openCount(), 2);
    QCOMPARE(textForm(SessionPhase::reconnecting), QStringLiteral("SessionPhase.reconnecting"));
}

// One failure often shows up in several ways at once. The first to arrive is handled, and what
// follows is dropped until that handling is over.
void TestPlaybackSession::sameFailureOnlyOnce() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.probe.hold = true;
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    // While the first is handled, others are dropped: an error, a stall, an early end.
    rig.engine->pushFailure(QStringLiteral("http error 404"));
    // Thirty seconds would be a stall on these short time-outs, but the watchdog stays quiet while
    // a failure is being handled.
    rig.advance(30000);
    rig.engine->pushSnapshot({.completed = true});
    QCOMPARE(rig.probe.held, 1);
    QCOMPARE(rig.probe.probed.size(), 1);
    rig.probe.release();
    settle();
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    // The error is still that of "Connection refused". Had the later 404 been taken, it would read
    // notFound and the session would have failed instead of reconnecting.
    QCOMPARE(rig.session->state().error->kind, PlaybackErrorKind::network);
    QCOMPARE(rig.session->state().attempt, 1);
}

// A reopen after a wait that throws starts the next handling while the one that waited is
// still finishing: that one must not end the handling that took over.
void TestPlaybackSession::failedReopenIsOneHandling() {
    SessionRig rig(true);
    // Set once and never cleared, so both the first open and the reopen throw.
    rig.engine->setOpenError(QStringLiteral("Connection refused"));
    rig.open(liveSource());
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    rig.probe.hold = true;
    // Ends the 1 s wait. The reopen throws at once, and its handling stops in the probe that is
    // now held.
    rig.advance(1000);
    QCOMPARE(rig.engine->openCount(), 2);
    QCOMPARE(rig.probe.held, 1);
    rig.engine->pushFailure(QStringLiteral("http error 404"));
    rig.advance(10000);
    // One probe for each throwing open. The 404 and the ten seconds add none, because the second
    // handling is still in charge.
    QCOMPARE(rig.probe.probed.size(), 2);
    rig.probe.hold = false;
    rig.probe.release();
    settle();
    const SessionState s = rig.session->state();
    QCOMPARE(s.phase, SessionPhase::reconnecting);
    QCOMPARE(s.error->kind, PlaybackErrorKind::network);
    // Second failure, second step of the wait: 2 × 1000 ms.
    QCOMPARE(s.attempt, 2);
    QCOMPARE(s.retryIn, std::optional(2000ms));
}

// The engine's stop and the probe are not supposed to throw; when they do, the failure
// is still handled to its end and nothing escapes.
void TestPlaybackSession::throwingPartsAreSurvived() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.engine->setStopError(QStringLiteral("stop broke"));
    rig.probe.fails = true;
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    QCOMPARE(rig.session->state().error->kind, PlaybackErrorKind::network);
    // The reopen after the usual 1 s shows that the handling went on past both errors.
    rig.advance(1000);
    QCOMPARE(rig.engine->openCount(), 2);
    // The same in the background stop of a live source.
    rig.session->onAppPaused();
    QCOMPARE(rig.session->phase(), SessionPhase::paused);
    rig.session->onAppResumed();
    QCOMPARE(rig.engine->openCount(), 3);
}

void TestPlaybackSession::newOpenDuringProbe() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.probe.hold = true;
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.probe.held, 1);
    // Replaces the source while the handling of the live one is suspended in its probe.
    rig.open(vodSource());
    rig.probe.hold = false;
    // Chosen so that a leak would show: if the old handling went on, this verdict would turn the
    // new source to failed.
    rig.probe.answer = probeAnswer(QStringLiteral("forbidden"));
    rig.probe.release();
    settle();
    // The old handling gave up: nothing of it reached the new source.
    const SessionState s = rig.session->state();
    QCOMPARE(s.phase, SessionPhase::opening);
    QVERIFY(!s.error);
    QCOMPARE(s.attempt, 0);
    // And the new source can fail on its own.
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.session->phase(), SessionPhase::failed);
    QCOMPARE(rig.session->state().error->kind, PlaybackErrorKind::forbidden);
}

// The probe's answer arrives after the session is disposed. It must not change the state, emit a
// signal, arm a timer or open the engine.
void TestPlaybackSession::disposeDuringProbe() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.probe.hold = true;
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.probe.held, 1);
    QSignalSpy changed(rig.session.get(), &PlaybackSession::changed);
    await(rig.session->dispose());
    QVERIFY(rig.engine->isDisposed());
    rig.probe.release();
    settle();
    // A minute is longer than the retry wait and the time-outs used here, so a timer left behind
    // would have fired.
    rig.advance(60000);
    QCOMPARE(rig.probe.held, 0);
    QCOMPARE(rig.engine->openCount(), 1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(rig.session->state().attempt, 0);
    QCOMPARE(rig.timers.activeCount(), 0);
}

void TestPlaybackSession::disposeDuringRetryWait() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    QVERIFY(rig.timers.activeCount() >= 2); // the watchdog and the wait
    QSignalSpy changed(rig.session.get(), &PlaybackSession::changed);
    await(rig.session->dispose());
    // Dispose cancels the timers itself instead of letting them run out and ignoring them.
    QCOMPARE(rig.timers.activeCount(), 0);
    rig.advance(60000);
    QCOMPARE(rig.engine->openCount(), 1);
    QCOMPARE(changed.size(), 0);
    QCOMPARE(rig.session->state().metrics.reconnects, 0);
    // Everything after dispose does nothing.
    rig.engine->clearCalls();
    rig.session->play();
    rig.session->retryNow();
    rig.session->onAppPaused();
    rig.session->onAppResumed();
    await(rig.session->open(vodSource()));
    await(rig.session->dispose());
    QCOMPARE(rig.engine->calls(), QStringList());
}

// Goes one step further than disposal: the session object is gone when the held coroutine wakes,
// so nothing after the probe's answer may touch its members.
void TestPlaybackSession::destroyedDuringProbe() {
    auto rig = std::make_unique<SessionRig>(true);
    rig->open(liveSource());
    rig->probe.hold = true;
    rig->engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig->probe.held, 1);
    // The owner lets go of the session while its probe is out; the probe's answer then
    // arrives at nobody.
    FakeProbe& probe = rig->probe;
    // The rig stays alive while only its session is destroyed, because the probe that is released
    // next belongs to the rig.
    await(rig->session->dispose());
    rig->session.reset();
    probe.release();
    settle();
    QCOMPARE(probe.held, 0);
}

void TestPlaybackSession::disposeDuringOpen() {
    SessionRig rig(true);
    rig.engine->setHoldOpen(true);
    bool opened = false;
    // The task runs up to its first suspension within this call, so the open is already held on
    // the next line, without an await.
    auto opening = openAndMark(rig.session.get(), liveSource(), &opened);
    QVERIFY(rig.engine->openHeld());
    // Set while the open is held: it throws when disposal wakes it, which gives the session an
    // error to drop.
    rig.engine->setOpenError(QStringLiteral("Connection refused"));
    await(rig.session->dispose());
    settle();
    // The open returns once the engine is gone, and its error reaches nobody.
    QVERIFY(opened);
    QVERIFY(!rig.session->state().error);
    QVERIFY(rig.probe.probed.isEmpty());
}

// Zapping opens again while the previous open is still under way: only the newest
// open's outcome counts.
void TestPlaybackSession::overlappingOpens() {
    SessionRig rig(true);
    rig.engine->setHoldOpen(true);
    bool first = false;
    bool second = false;
    auto a = openAndMark(rig.session.get(), liveSource(), &first);
    PlaybackSource next = liveSource();
    next.url = QStringLiteral("http://tv.example/live/u/p/2.ts");
    // The second open does not wait for the first. Both are now suspended in the engine, which has
    // counted two.
    auto b = openAndMark(rig.session.get(), next, &second);
    QCOMPARE(rig.engine->openCount(), 2);
    rig.engine->setOpenError(QStringLiteral("Connection refused"));
    rig.engine->setHoldOpen(false);
    // Wakes both opens, and both throw. The session must ignore the older one, so a single failure
    // is counted and the probe sees the second address alone.
    rig.engine->releaseOpen();
    settle();
    QVERIFY(first && second);
    const SessionState s = rig.session->state();
    QCOMPARE(s.source->url, next.url);
    QCOMPARE(s.phase, SessionPhase::reconnecting);
    QCOMPARE(s.attempt, 1);
    QCOMPARE(rig.probe.probed.size(), 1);
    QCOMPARE(rig.probe.probed.constFirst().url, next.url);
}

// The rig's listeners and the one connected here are cut by dispose, but the last phase stays as
// it was: there is no "disposed" phase, and isDisposed has to be asked instead.
void TestPlaybackSession::disposeEndsEverything() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.engine->pushSnapshot({.playing = true, .position = 1s});
    int heard = 0;
    connect(rig.session.get(), &PlaybackSession::changed, this, [&] { ++heard; });
    await(rig.session->dispose());
    QVERIFY(rig.session->isDisposed());
    QVERIFY(rig.engine->isDisposed());
    QVERIFY(rig.engine->calls().contains(QStringLiteral("dispose")));
    // The listeners are dropped; the state stays readable.
    Q_EMIT rig.session->changed();
    QCOMPARE(heard, 0);
    QCOMPARE(rig.session->state().phase, SessionPhase::playing);
}

// A live source sent to the background while it waits to reconnect must not freeze: the
// reopen on return takes the failure handling, its error and its wait with it.
void TestPlaybackSession::backgroundDuringRetryWait() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.engine->pushSnapshot({.playing = true, .position = 1s});
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    // Going away takes the session out of reconnecting and cancels the planned wait, so a live
    // channel is not reopened while nobody watches.
    rig.session->onAppPaused();
    QCOMPARE(rig.session->phase(), SessionPhase::paused);
    QVERIFY(!rig.session->state().retryIn);
    rig.advance(5000);
    QCOMPARE(rig.engine->openCount(), 1); // the old wait reopens nothing
    rig.session->onAppResumed();
    QCOMPARE(rig.engine->openCount(), 2);
    SessionState s = rig.session->state();
    QCOMPARE(s.phase, SessionPhase::opening);
    QVERIFY(!s.error);
    QCOMPARE(s.attempt, 0);
    // Failures are handled again, and so is the watchdog.
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    QCOMPARE(rig.session->phase(), SessionPhase::reconnecting);
    rig.advance(1000);
    QCOMPARE(rig.engine->openCount(), 3);
    // The reopen has shown no picture, and 6 s is beyond the short first-picture allowance, so the
    // watchdog now replaces the network error with a stall.
    rig.advance(6000);
    QCOMPARE(rig.session->state().error->kind, PlaybackErrorKind::stalled);
}

// The text of a thrown error can contain the stream address with its account path and token. They
// must be gone from the detail, while the cause is still recognised as a network error.
void TestPlaybackSession::thrownErrorRedacted() {
    SessionRig rig(true);
    LogCapture log;
    rig.engine->setOpenError(
        QStringLiteral("Failed to open http://tv.example/live/juan/s3cr3tpw/1.ts?token=abc123: "
                       "Connection refused"));
    rig.open(liveSource());
    const SessionState s = rig.session->state();
    QCOMPARE(s.error->kind, PlaybackErrorKind::network);
    QVERIFY(s.error->detail);
    QVERIFY2(!s.error->detail->contains(u"s3cr3tpw"), qPrintable(*s.error->detail));
    QVERIFY2(!s.error->detail->contains(u"abc123"), qPrintable(*s.error->detail));
    QCOMPARE(log.linesContaining(QStringLiteral("open() falló")).size(), 1);
    // Checks the whole captured log and not just the open() line, since the same text could be
    // written again by the failure handling.
    for (const QString& line : log.lines())
        QVERIFY2(!line.contains(u"s3cr3tpw"), qPrintable(line));
}

// One line is logged for each handled failure, with the kind, the attempt and either the wait or
// the words for no retry. The 404 reads attempt 2 because the channel never played in between.
void TestPlaybackSession::failureLogLines() {
    SessionRig rig(true);
    LogCapture log;
    rig.open(liveSource());
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    rig.advance(1000);
    rig.engine->pushFailure(QStringLiteral("http error 404"));
    const QStringList lines = log.linesContaining(QStringLiteral("Fallo de reproducción"));
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(u"Fallo de reproducción network (intento 1, reintento en 1000 ms)"),
             qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(u"Fallo de reproducción notFound (intento 2, sin reintento)"),
             qPrintable(lines[1]));
    QVERIFY(lines[0].contains(u"Playback"));
}

void TestPlaybackSession::injectedWait() {
    // Declared before the rig so that it outlives the session, whose wait function keeps a
    // reference to it.
    QList<qint64> asked;
    SessionRig rig(true, 0.5, [&asked](std::chrono::milliseconds delay) -> QCoro::Task<> {
        asked.append(delay.count());
        co_return;
    });
    // The injected wait returns at once, so settling is enough to reach the reopen and no time is
    // advanced. The delays are still computed and doubled as usual.
    rig.open(vodSource());
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    settle();
    rig.engine->pushFailure(QStringLiteral("http error 503"));
    settle();
    QCOMPARE(asked, (QList<qint64>{1000, 2000}));
    QCOMPARE(rig.engine->openCount(), 3);
    QCOMPARE(rig.session->state().metrics.reconnects, 2);
    QCOMPARE(rig.session->state().error->kind, PlaybackErrorKind::serverError);
}

void TestPlaybackSession::metrics() {
    SessionRig rig(true);
    rig.open(liveSource());
    rig.advance(700);
    // Playing with a position, but still buffering: the start-up time is not taken yet. It ends
    // when buffering does, 700 + 100 = 800 ms after the open.
    rig.engine->pushSnapshot({.playing = true, .buffering = true, .position = 1s});
    rig.advance(100);
    rig.engine->pushSnapshot({.playing = true, .buffering = false});
    SessionState s = rig.session->state();
    QCOMPARE(s.phase, SessionPhase::playing);
    QCOMPARE(s.metrics.startupTime, std::optional(milliseconds(800)));
    QCOMPARE(s.metrics.stallCount, 0); // waiting before the first picture is no stall
    // The two buffering spells last 400 and 300 ms, which gives 2 stalls and 700 ms in total. The
    // fields left out keep their values, so the engine still counts as playing.
    rig.engine->pushSnapshot({.buffering = true, .position = 2s});
    rig.advance(400);
    rig.engine->pushSnapshot({.buffering = false, .position = 3s});
    rig.engine->pushSnapshot({.buffering = true});
    rig.advance(300);
    rig.engine->pushSnapshot({.buffering = false, .position = 4s});
    s = rig.session->state();
    QCOMPARE(s.metrics.stallCount, 2);
    QCOMPARE(s.metrics.stallTotal, 700ms);
    // A reopen measures no new start-up time.
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    // The first advance ends the retry wait and the second delays the new picture by 500 ms;
    // neither changes the 800 ms already measured.
    rig.advance(1000);
    rig.advance(500);
    rig.engine->pushSnapshot({.playing = true, .buffering = false, .position = 1s});
    s = rig.session->state();
    QCOMPARE(s.metrics.startupTime, std::optional(milliseconds(800)));
    QCOMPARE(s.metrics.reconnects, 1);
    QCOMPARE(s.snapshot.position, 1s);
}

void TestPlaybackSession::notificationsRateLimited() {
    SessionRig rig(true);
    rig.open(vodSource());
    rig.engine->pushSnapshot({.playing = true, .position = 1s});
    // Taken after the change to playing, which has just notified, so the interval is counted from
    // that notice.
    const int before = rig.notifications;
    rig.advance(100);
    rig.engine->pushSnapshot({.position = 1100ms});
    rig.advance(100);
    rig.engine->pushSnapshot({.position = 1200ms});
    // At 100 and 200 ms a new position alone causes no notice; at 250 ms it does. The positions in
    // between are not queued: one notice covers them.
    QCOMPARE(rig.notifications, before);
    rig.advance(50);
    rig.engine->pushSnapshot({.position = 1250ms});
    QCOMPARE(rig.notifications, before + 1);
    // A change of phase always notifies.
    rig.engine->pushSnapshot({.buffering = true});
    QCOMPARE(rig.notifications, before + 2);
}

void TestPlaybackSession::seekOnlyOnDemand() {
    SessionRig rig(true);
    // Called before any open, where there is nothing to seek. Neither this nor the live call below
    // may reach the engine.
    rig.session->seek(5s);
    rig.open(liveSource());
    rig.session->seek(5s);
    QVERIFY(!rig.engine->calls().contains(QStringLiteral("seek 5000")));
    rig.open(vodSource());
    rig.session->seek(5s);
    QVERIFY(rig.engine->calls().contains(QStringLiteral("seek 5000")));
    // Toggle follows the engine's own playing flag.
    rig.engine->pushSnapshot({.playing = true, .position = 1s});
    rig.engine->clearCalls();
    rig.session->togglePause();
    // The fake engine does not change its flag by itself on pause. Without this push the second
    // toggle would still see it playing and pause again.
    rig.engine->pushSnapshot({.playing = false});
    QCOMPARE(rig.session->phase(), SessionPhase::paused);
    rig.session->togglePause();
    QCOMPARE(rig.engine->calls(), (QStringList{"pause", "play"}));
}

void TestPlaybackSession::recoveryRaisesCushion() {
    SessionRig rig(true);
    LogCapture log;
    rig.open(liveSource());
    // Set after the open, because a new open drops the recovery.
    rig.session->setRecovery(AdaptiveRecovery(2.0, 7.0));
    rig.engine->setDiagnostics(DiagnosticsMap{{"downloadBytesPerSec", "60000"}});
    // One complete stall: playing, then buffering, then moving again. Playing has to come first,
    // since waiting before a picture is not counted. The settle gives the diagnostics read, which
    // is asynchronous, time to answer while the stall lasts.
    auto stall = [&] {
        rig.engine->pushSnapshot({.playing = true, .buffering = false, .position = 1s});
        rig.engine->pushSnapshot({.buffering = true});
        settle();
        rig.engine->pushSnapshot({.buffering = false, .position = 2s});
        rig.engine->pushSnapshot({.position = 1s});
    };
    stall();
    // A single stall changes nothing. The second, one second later, raises the level to 1 and the
    // cushion to 4.5 s, halfway between 2.0 and 7.0.
    QCOMPARE(rig.session->recovery()->level(), 0);
    QVERIFY(!rig.engine->resumeAfter());
    rig.advance(1000);
    stall();
    QCOMPARE(rig.session->recovery()->level(), 1);
    QCOMPARE(rig.engine->resumeAfter(), std::optional(4.5));
    const QStringList lines = log.linesContaining(QStringLiteral("Recuperación adaptativa"));
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines[0].contains(u"Recuperación adaptativa: nivel 1, colchón 4.5 s (slowDownload)"),
             qPrintable(lines[0]));
    // A reopen after a failure keeps the cushion of the level reached.
    rig.engine->pushFailure(QStringLiteral("Connection refused"));
    // Cleared after the failure was handled, so the list shows the reopen alone. The cushion
    // follows the open because an engine without a stream does not keep it.
    rig.engine->clearCalls();
    rig.advance(1000);
    QCOMPARE(rig.engine->calls(), (QStringList{"open", "setResumeAfter 4.5"}));
    // A diagnostics read that fails counts as an empty map: no cause, no change.
    rig.engine->setDiagnosticsError(QStringLiteral("gone"));
    stall();
    rig.advance(1000);
    stall();
    QCOMPARE(rig.session->recovery()->level(), 1);
}

void TestPlaybackSession::recoveryDroppedOnOpen() {
    SessionRig rig(true);
    rig.open(liveSource());
    // Starts at level 1, so the 4.5 s cushion is in force without having to produce stalls.
    rig.session->setRecovery(AdaptiveRecovery(2.0, 7.0, 1));
    // A retry keeps the recovery, since the source is the same. An open by the caller drops it,
    // even for the same address, and later retries then send no cushion.
    rig.session->retryNow();
    QVERIFY(rig.engine->calls().contains(QStringLiteral("setResumeAfter 4.5")));
    rig.open(liveSource());
    QVERIFY(!rig.session->recovery());
    rig.engine->clearCalls();
    rig.session->retryNow();
    QCOMPARE(rig.engine->calls(), QStringList{"open"});
}

// The production probe over a real reply: the engine's vague error becomes the
// provider's refusal, which is not retried.
void TestPlaybackSession::streamProbeDiagnoses() {
    // The fake engine requests nothing itself, so whatever the server records comes from the
    // probe.
    FixtureServer server;
    FixtureRoute refused;
    refused.status = 403;
    server.route(QStringLiteral("/live/1.ts"), refused);
    ManualClock clock;
    ManualTimerSource timers(clock);
    FixedRandom random;
    auto owned = std::make_unique<FakeEngine>();
    FakeEngine* engine = owned.get();
    StreamProbe::Options options;
    options.timeout = 3000ms;
    // The environment holds plain pointers, so clock, timers and random are declared before the
    // session and are destroyed after it.
    SessionEnvironment env{.clock = &clock, .timers = &timers, .random = &random, .wait = {}};
    PlaybackSession session(std::move(owned), PlaybackSession::probeWith(StreamProbe(options)),
                            shortProfile, {}, std::move(env));
    PlaybackSource source = liveSource();
    source.url = server.url(QStringLiteral("/live/1.ts")).toString();
    await(session.open(source));
    engine->pushFailure(QStringLiteral("Failed to open media: loading failed"));
    // The probe uses the network, so real time passes here while the manual clock stands still.
    // The limit of 5000 ms leaves room for the probe's own 3000 ms time-out.
    QTRY_COMPARE_WITH_TIMEOUT(session.phase(), SessionPhase::failed, 5000);
    QCOMPARE(session.state().error->kind, PlaybackErrorKind::forbidden);
    QCOMPARE(session.state().error->httpStatus, std::optional(403));
    // One request in total: the verdict came from a single reply, and the refusal led to no second
    // try.
    QCOMPARE(server.requests().size(), 1);
    await(session.dispose());
}

LUMIVO_TEST_MAIN(TestPlaybackSession)
#include "tst_playback_session.moc"
