/*
 * Checks how the update dialogs' state object answers the coroutines that ask it something: an
 * offer ends with yes or no, a result ends when it is closed, and a closed page or a destroyed
 * view ends what is still pending. The tests start a call without blocking, check what the view
 * shows, act as the user or the page would, and then run the event loop until the answer arrives.
 * The snackbar is one instance shared by all tests, so it is dismissed before each of them.
 */
#include "async_test.h"
#include "test_main.h"

#include "ui/snackbar.h"
#include "ui/update/update_dialogs_state.h"
#include "update/update_installer.h"
#include "update/update_prompt.h"

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Runs a view call to its end in the background and keeps what it answered.
struct Asked {
    // Stays empty until the callback runs, which keeps "no answer yet" apart from an answer of
    // false.
    std::optional<bool> answer;
    bool done = false;
};

// The callback writes through a reference, so `into` has to live until the answer arrives; the
// tests wait for `done` before leaving their scope. The view is the context object, so the
// callback is dropped if the view is destroyed first.
void ask(UpdateDialogsState& view, Asked& into, const QString& title = QStringLiteral("T")) {
    QCoro::connect(view.askToUpdate(title, QStringLiteral("C")), &view, [&into](bool yes) {
        into.answer = yes;
        into.done = true;
    });
}

} // namespace

class TestUpdateDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void offerShowsAndAnswers_data();
    void offerShowsAndAnswers();
    void secondOfferWaitsForFirst();
    void closedPageAnswersNo();
    void destroyedViewAnswersNo();
    void progressShowsFraction();
    void resultWaitsUntilClosed();
    void messagesOnlyWhileMounted();
    void manualCheckOfCopyNotInstalled();
};

void TestUpdateDialogs::init() {
    Snackbar::instance().dismiss();
}

void TestUpdateDialogs::offerShowsAndAnswers_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("Actualizar") << true;
    QTest::newRow("Más tarde") << false;
}

void TestUpdateDialogs::offerShowsAndAnswers() {
    QFETCH(bool, yes);
    UpdateDialogsState view;
    Asked asked;
    ask(view, asked, QStringLiteral("Lumivo 1.1.0 disponible"));
    // No event loop turn lies between the call and this check: the offer has to open before
    // askToUpdate first suspends.
    QVERIFY(view.offerVisible());
    QCOMPARE(view.offerTitle(), QStringLiteral("Lumivo 1.1.0 disponible"));
    QCOMPARE(view.offerContent(), QStringLiteral("C"));
    QVERIFY(!asked.done);
    view.answerOffer(yes);
    QVERIFY(QTest::qWaitFor([&] { return asked.done; }));
    QCOMPARE(asked.answer, std::optional<bool>(yes));
    QVERIFY(!view.offerVisible());
    view.answerOffer(true); // nothing open: nothing happens
}

void TestUpdateDialogs::secondOfferWaitsForFirst() {
    UpdateDialogsState view;
    Asked first, second;
    ask(view, first, QStringLiteral("A"));
    ask(view, second, QStringLiteral("B"));
    QCOMPARE(view.offerTitle(), QStringLiteral("A"));
    view.answerOffer(false);
    QVERIFY(QTest::qWaitFor([&] { return first.done; }));
    QCOMPARE(first.answer, std::optional<bool>(false));
    // Answering A puts B in its place but leaves B's caller waiting; one answer must not settle
    // both offers.
    QVERIFY(!second.done);
    QVERIFY(view.offerVisible());
    QCOMPARE(view.offerTitle(), QStringLiteral("B"));
    view.answerOffer(true);
    QVERIFY(QTest::qWaitFor([&] { return second.done; }));
    QCOMPARE(second.answer, std::optional<bool>(true));
}

void TestUpdateDialogs::closedPageAnswersNo() {
    // Declared before the view, so it is destroyed after it and the view's page pointer stays
    // valid to the end.
    PageState page;
    UpdateDialogsState view;
    view.setPage(&page);
    QVERIFY(view.isMounted());
    Asked asked;
    ask(view, asked);
    view.showProgress(QStringLiteral("Descargando Lumivo 1.1.0"));
    page.close();
    QVERIFY(QTest::qWaitFor([&] { return asked.done; }));
    QCOMPARE(asked.answer, std::optional<bool>(false));
    QVERIFY(!view.offerVisible());
    QVERIFY(!view.progressVisible());
    QVERIFY(!view.isMounted());
    // Once the page is closed, a new offer has to end with no by itself, since nobody could answer
    // it.
    Asked later;
    ask(view, later);
    QVERIFY(QTest::qWaitFor([&] { return later.done; }));
    QCOMPARE(later.answer, std::optional<bool>(false));
    QVERIFY(!view.offerVisible());
}

void TestUpdateDialogs::destroyedViewAnswersNo() {
    auto view = std::make_unique<UpdateDialogsState>();
    std::optional<bool> answer;
    bool resultDone = false;
    // ask() cannot serve here, as its callback would vanish with the view. The pointer and the
    // output are parameters and not captures: parameters live in the coroutine frame, while the
    // lambda object is gone at the end of this statement.
    auto offer = [](UpdateDialogsState* v, std::optional<bool>& out) -> QCoro::Task<> {
        out = co_await v->askToUpdate(QStringLiteral("T"), QStringLiteral("C"));
    }(view.get(), answer);
    auto result = [](UpdateDialogsState* v, bool& out) -> QCoro::Task<> {
        co_await v->showResult(QStringLiteral("Actualización"), QStringLiteral("M"));
        out = true;
    }(view.get(), resultDone);
    // Both calls are pending at this point, and destroying the view has to resume each of them,
    // the offer with false.
    view.reset();
    QVERIFY(QTest::qWaitFor([&] { return answer.has_value() && resultDone; }));
    QCOMPARE(answer, std::optional<bool>(false));
}

void TestUpdateDialogs::progressShowsFraction() {
    UpdateDialogsState view;
    QSignalSpy changed(&view, &UpdateDialogsState::progressChanged);
    view.showProgress(QStringLiteral("Descargando Lumivo 1.1.0"));
    QVERIFY(view.progressVisible());
    QCOMPARE(view.progress(), 0.0);
    view.setProgress(0.25, UpdatePrompt::progressText(0.25));
    QCOMPARE(view.progress(), 0.25);
    QCOMPARE(view.progressText(), QStringLiteral("25 %"));
    // A fraction above the range is clamped, so 1.5 reads back as 1.0.
    view.setProgress(1.5, QStringLiteral("100 %"));
    QCOMPARE(view.progress(), 1.0);
    view.closeProgress();
    QVERIFY(!view.progressVisible());
    // One signal from showProgress, one from each of the two setProgress calls and one from
    // closeProgress: 1 + 2 + 1 = 4.
    QCOMPARE(changed.count(), 4);
}

void TestUpdateDialogs::resultWaitsUntilClosed() {
    UpdateDialogsState view;
    bool done = false;
    QCoro::connect(view.showResult(QStringLiteral("Actualización"),
                                   QStringLiteral("No se ha podido instalar la actualización.")),
                   &view, [&done] { done = true; });
    QVERIFY(view.resultVisible());
    QCOMPARE(view.resultTitle(), QStringLiteral("Actualización"));
    QCOMPARE(view.resultMessage(), QStringLiteral("No se ha podido instalar la actualización."));
    QVERIFY(!done);
    view.closeResult();
    QVERIFY(QTest::qWaitFor([&] { return done; }));
    QVERIFY(!view.resultVisible());
}

void TestUpdateDialogs::messagesOnlyWhileMounted() {
    PageState page;
    UpdateDialogsState view;
    view.setPage(&page);
    view.showMessage(QStringLiteral("Tienes la última versión (1.0.8)."));
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("Tienes la última versión (1.0.8)."));
    // Clears the first message, so that the last check can only see the late one.
    Snackbar::instance().dismiss();
    page.close();
    view.showMessage(QStringLiteral("tarde"));
    QVERIFY(!Snackbar::instance().visible());
}

void TestUpdateDialogs::manualCheckOfCopyNotInstalled() {
    QTemporaryDir appDir; // no unins000.exe beside the program
    // Points the installer into the empty folder, so the outcome does not depend on where the test
    // program itself runs.
    UpdateInstaller::platform().executablePath = [&appDir] {
        return appDir.filePath(QStringLiteral("Lumivo.exe"));
    };
    UpdateDialogsState view;
    view.checkNow();
    QVERIFY(QTest::qWaitFor([] { return Snackbar::instance().visible(); }));
    QCOMPARE(
        Snackbar::instance().text(),
        QStringLiteral("Las actualizaciones automáticas solo funcionan con Lumivo instalado."));
    QVERIFY(!view.offerVisible());
}

LUMIVO_TEST_MAIN(TestUpdateDialogs)
#include "tst_update_dialogs.moc"
