/*
 * Exercises a page's guards, launched tasks and yes/no dialogs, then the snack message, the text
 * shown for each kind of exception, the theme's numbers and the form-factor lookup. The launch
 * tests go through the process-wide Snackbar, so they dismiss it before they start. Coroutine
 * results arrive through the event loop, which is why dialog answers are waited for. The timing
 * tests give a Snackbar of their own a manual clock, so they spend no real seconds.
 */
#include "log_capture.h"
#include "manual_clock.h"
#include "test_main.h"

#include "api/xtream_api_exception.h"
#include "core/network_errors.h"
#include "core/network_failure.h"
#include "data/catalog_service.h"
#include "data/db/catalog_db.h"
#include "ui/error_text.h"
#include "ui/page_state.h"
#include "ui/snackbar.h"
#include "ui/theme/form_factor.h"
#include "ui/theme/theme.h"
#include "utils/preferences_store.h"
#include "utils/secure_storage_service.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QQuickItem>
#include <QSignalSpy>

#include <functional>

using namespace lumivo;

// The frame's small shared pieces: the page guard and its dialogs, the snack message,
// the error texts, the theme and the form-factor scope.
class TestFramePieces : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guardFailsWhenThePageClosesOrGoes();
    void generationGuardFailsForANewerLoad();
    void launchedFailureBecomesASnackWhileOpen();
    void launchedFailureAfterCloseShowsNothing();
    void dialogAnswersAndClosingAnswersNo();
    void secondDialogWaitsForTheFirst();
    void snackShowsOneAtATimeAndHides();
    void snackRunsForItsOwnTime();
    void errorTexts_data();
    void errorTexts();
    void textStylesScaleWithTheFactor();
    void formFactorScopeIsPhoneWithoutAScope();
};

namespace {
// Counts onClosed() calls, so a test can tell one close from two.
class ProbeState : public PageState {
public:
    int closedCalls = 0;

protected:
    void onClosed() override { ++closedCalls; }
};

// The sleep suspends the task, so it fails only once the event loop runs, after launch() has
// returned. That gap lets a test close the page before the failure arrives.
QCoro::Task<> throwSource() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw SourceException(QStringLiteral("La lista no existe."));
}
} // namespace

// Both pages live on the heap because a guard has to be asked after its page is deleted.
void TestFramePieces::guardFailsWhenThePageClosesOrGoes() {
    auto* state = new ProbeState;
    PageState::Guard guard = state->guard();
    QVERIFY(guard);
    state->close();
    // A second close must not run onClosed() again: the count below stays at 1.
    state->close();
    QVERIFY(!guard);
    QCOMPARE(state->closedCalls, 1);

    auto* other = new ProbeState;
    PageState::Guard gone = other->guard();
    // Deleted without close(), so the guard has to notice the destruction itself, and its state()
    // must turn null rather than dangle.
    delete other;
    QVERIFY(!gone);
    QVERIFY(!gone.state());
    delete state;
}

void TestFramePieces::generationGuardFailsForANewerLoad() {
    ProbeState state;
    PageState::Guard first = state.generationGuard();
    PageState::Guard plain = state.guard();
    // Outdates the generation guard taken before it; the plain guard depends only on the page and
    // stays true.
    state.nextGeneration();
    PageState::Guard second = state.generationGuard();
    QVERIFY(!first);
    QVERIFY(plain);
    QVERIFY(second);
}

void TestFramePieces::launchedFailureBecomesASnackWhileOpen() {
    // Dismissed before the spy is attached, so a message left by another test cannot be taken for
    // this one.
    Snackbar::instance().dismiss();
    ProbeState state;
    QSignalSpy shown(&Snackbar::instance(), &Snackbar::changed);
    state.launch(throwSource(), QStringLiteral("prueba"));
    QVERIFY(shown.wait());
    QVERIFY(Snackbar::instance().visible());
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("La lista no existe."));
    Snackbar::instance().dismiss();
}

void TestFramePieces::launchedFailureAfterCloseShowsNothing() {
    Snackbar::instance().dismiss();
    ProbeState state;
    state.launch(throwSource(), QStringLiteral("prueba"));
    // No event loop runs between launch() and here, so the task is still in its sleep and fails on
    // a page already closed.
    state.close();
    // A message that must not come cannot be waited for; 30 ms leaves ample room for the 1 ms
    // sleep to end and the failure to be handled.
    QTest::qWait(30);
    QVERIFY(!Snackbar::instance().visible());
}

void TestFramePieces::dialogAnswersAndClosingAnswersNo() {
    ProbeState state;
    std::optional<bool> answer;
    QCoro::connect(state.confirm(QStringLiteral("¿Borrar?"), QStringLiteral("m"),
                                 QStringLiteral("Sí"), QStringLiteral("No"), true),
                   &state, [&](bool yes) { answer = yes; });
    // The dialog is there as soon as confirm() returns, before the event loop has run.
    QVERIFY(state.dialog());
    QVERIFY(state.dialog()->destructive());
    state.dialog()->answer(true);
    QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }));
    QCOMPARE(*answer, true);
    QVERIFY(!state.dialog());

    // Without the reset the second wait would end at once on the first dialog's answer.
    answer.reset();
    QCoro::connect(
        state.confirm(QStringLiteral("t"), {}, QStringLiteral("Sí"), QStringLiteral("No")), &state,
        [&](bool yes) { answer = yes; });
    QVERIFY(state.dialog());
    // Closing the page answers the open question with no, so the coroutine behind it is not left
    // waiting.
    state.close();
    QVERIFY(QTest::qWaitFor([&] { return answer.has_value(); }));
    QCOMPARE(*answer, false);
}

void TestFramePieces::secondDialogWaitsForTheFirst() {
    ProbeState state;
    QList<bool> answers;
    QCoro::connect(
        state.confirm(QStringLiteral("1"), {}, QStringLiteral("Sí"), QStringLiteral("No")), &state,
        [&](bool yes) { answers.append(yes); });
    QCoro::connect(
        state.confirm(QStringLiteral("2"), {}, QStringLiteral("Sí"), QStringLiteral("No")), &state,
        [&](bool yes) { answers.append(yes); });
    // The second question is already asked, yet the first one's dialog stays in place until it is
    // answered.
    QCOMPARE(state.dialog()->title(), QStringLiteral("1"));
    state.dialog()->answer(false);
    // dialog() may be null between the two questions, so it is tested before its title is read.
    QVERIFY(QTest::qWaitFor([&] { return state.dialog() && state.dialog()->title() == u"2"; }));
    state.dialog()->answer(true);
    QVERIFY(QTest::qWaitFor([&] { return answers.size() == 2; }));
    QCOMPARE(answers, (QList<bool>{false, true}));
}

void TestFramePieces::snackShowsOneAtATimeAndHides() {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    Snackbar bar(timers);
    bar.show(QStringLiteral("Primero"));
    timers.advance(3000);
    bar.show(QStringLiteral("Segundo")); // replaces the first and starts its time again
    QCOMPARE(bar.text(), QStringLiteral("Segundo"));
    // The serial goes up with each message shown, also when it replaces one still visible.
    QCOMPARE(bar.serial(), quint64(2));
    // 6000 ms after the first message but only 3000 ms after the second, whose own 4000 ms count;
    // the next 1000 ms end it.
    timers.advance(3000);
    QVERIFY(bar.visible());
    timers.advance(1000);
    QVERIFY(!bar.visible());
    bar.show(QStringLiteral("   ")); // a blank text shows nothing
    QVERIFY(!bar.visible());
}

void TestFramePieces::snackRunsForItsOwnTime() {
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    Snackbar bar(timers);
    bar.show(QStringLiteral("Añadido a favoritos"), Snackbar::kBriefTime);
    // The brief time is 1000 ms: still visible at 999, gone one later.
    timers.advance(999);
    QVERIFY(bar.visible());
    timers.advance(1);
    QVERIFY(!bar.visible());
    // A brief message replaced by an ordinary one: the new one's time counts.
    bar.show(QStringLiteral("Quitado de favoritos"), Snackbar::kBriefTime);
    bar.show(QStringLiteral("La lista no existe."));
    // Far past the replaced message's 1000 ms and one short of the ordinary 4000.
    timers.advance(3999);
    QVERIFY(bar.visible());
    QCOMPARE(bar.text(), QStringLiteral("La lista no existe."));
    timers.advance(1);
    QVERIFY(!bar.visible());
    // And the other way round.
    bar.show(QStringLiteral("La lista no existe."));
    // Leaves 2000 ms of the ordinary time; the brief message must hide after its own 1000 instead
    // of using up that rest.
    timers.advance(2000);
    bar.show(QStringLiteral("Añadido a favoritos"), Snackbar::kBriefTime);
    timers.advance(1000);
    QVERIFY(!bar.visible());
}

// Each row carries a function that throws, because the exceptions have unrelated types and one
// column could not hold them.
void TestFramePieces::errorTexts_data() {
    QTest::addColumn<std::function<void()>>("raise");
    QTest::addColumn<QString>("text");
    QTest::newRow("source") << std::function<void()>([] {
        throw SourceException(QStringLiteral("Ya tienes una lista con esta dirección."));
    }) << "Ya tienes una lista con esta dirección.";
    // Only the first text, meant for the user, is shown; the technical detail is left out.
    QTest::newRow("secure store") << std::function<void()>([] {
        throw SecureStoreError(SecureStoreFailure::unavailable,
                               QStringLiteral("El almacén seguro no está disponible."),
                               QStringLiteral("dbus: no such name"));
    }) << "El almacén seguro no está disponible.";
    // The exception's text holds a file path, so a fixed sentence replaces it.
    QTest::newRow("catalog db") << std::function<void()>([] {
        throw CatalogDbError(QStringLiteral("disk I/O error at /home/x/lumivo_catalog.db"));
    }) << "No se pudo leer o guardar el catálogo. Inténtalo de nuevo.";
    QTest::newRow("preferences") << std::function<void()>([] {
        throw PreferencesError(QStringLiteral("preferences store is not writable (k)"));
    }) << "No se pudieron guardar los ajustes.";
    // The expected text comes from NetworkFailure itself, so this row ties the two together
    // without fixing the wording.
    QTest::newRow("timeout") << std::function<void()>([] { throw TimeoutError(); })
                             << NetworkFailure::fromException(TimeoutError()).message();
    // The text of an unforeseen exception may hold a secret and must not reach the screen.
    QTest::newRow("unknown std") << std::function<void()>([] {
        throw std::runtime_error("token=secret123");
    }) << "Ha ocurrido un error inesperado.";
    QTest::newRow("not an exception")
        << std::function<void()>([] { throw 42; }) << "Ha ocurrido un error inesperado.";
}

void TestFramePieces::errorTexts() {
    QFETCH(std::function<void()>, raise);
    QFETCH(QString, text);
    std::exception_ptr failure;
    try {
        raise();
    } catch (...) {
        // Caught by catch (...), so the thrown int is kept as well as the std exceptions.
        failure = std::current_exception();
    }
    QCOMPARE(errorText(failure), text);
}

void TestFramePieces::textStylesScaleWithTheFactor() {
    Theme tv(FormFactor::tv);
    Theme desktop(FormFactor::desktop);
    // The television text is 1.25 times the desktop one: 19.0 * 1.25 = 23.75.
    QCOMPARE(tv.titleLarge().size, 23.75);
    QCOMPARE(desktop.titleLarge().size, 19.0);
    QCOMPARE(desktop.bodySmall().color, QColor(0xA7, 0xB2, 0xC2));
    QCOMPARE(desktop.titleLarge().weight, 600);
    QCOMPARE(desktop.pageInset(), 32.0);
    QCOMPARE(desktop.posterWidth(), 150.0);
    QCOMPARE(textForm(FormFactor::desktop), QStringLiteral("FormFactor.desktop"));
    QVERIFY(!detectTelevision());
}

void TestFramePieces::formFactorScopeIsPhoneWithoutAScope() {
    QQuickItem loose;
    QCOMPARE(FormFactorScope::of(&loose), FormFactor::phone);
    FormFactorScope scope;
    scope.setFactor(FormFactor::tv);
    // The scope is two levels above the inner item, so the lookup has to climb past the first
    // parent. Children are declared after their parent so that they are destroyed before it;
    // otherwise the parent would delete items that live on the stack.
    QQuickItem middle(&scope);
    QQuickItem inner(&middle);
    QCOMPARE(FormFactorScope::of(&inner), FormFactor::tv);
}

LUMIVO_TEST_MAIN(TestFramePieces)
#include "tst_frame_pieces.moc"
