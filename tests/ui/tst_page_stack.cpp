/*
 * Runs the process-wide Navigator inside a PageHarness window and checks what happens to pages as
 * they are pushed, covered, replaced, popped or prepared ahead. Each test opens its own harness
 * and counts depth from the pages it pushes itself. Page lifetime is followed through guarded
 * pointers to the page states, and results that arrive later are awaited by running the event
 * loop. The stored language is reset before each test, because one of them changes it.
 */
#include "async_test.h"
#include "page_harness.h"
#include "test_main.h"

#include "ui/app_settings.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/page_state.h"
#include "ui/snackbar.h"

#include <QCoroTask>
#include <QQmlProperty>
#include <QSignalSpy>

using namespace lumivo;

// The frame in a real window: the navigator's stack, Back, and a language change that
// relabels pages in place without rebuilding them.
class TestPageStack : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void pushCoversAndPopUncovers();
    void replaceAndClearCloseTheLeavingPages();
    void pushAndWaitAnswersThePopResult();
    void pushAndWaitEndsWhenTheWindowGoes();
    void backKeys_data();
    void backKeys();
    void backspaceInATextFieldOnlyEdits();
    void languageSwitchRelabelsWithoutRebuilding();
    void preparedPages_data();
    void preparedPages();

private:
    QString page() const;
};

// Builds a file URL from the source directory fixed at compile time, so the working directory
// doesn't matter. It names a file and not a type of the module, which preparedPages_data() uses as
// one of its unknown names.
QString TestPageStack::page() const {
    return QUrl::fromLocalFile(QStringLiteral(LUMIVO_SOURCE_DIR "/tests/ui/pages/CountingPage.qml"))
        .toString();
}

// Runs before every test function and every data row. The inner await yields the loaded settings
// and the outer one waits for the language change, so a test never starts with the change still
// under way.
void TestPageStack::init() {
    test::await(test::await(AppSettings::load())->setLanguage(QStringLiteral("es")));
}

void TestPageStack::pushCoversAndPopUncovers() {
    test::PageHarness h;
    QQuickItem* first = h.push(page(), {{QStringLiteral("label"), QStringLiteral("uno")}});
    QVERIFY(first);
    QPointer<QObject> firstState = Navigator::stateOf(first);
    QQuickItem* second = h.push(page(), {{QStringLiteral("label"), QStringLiteral("dos")}});
    QCOMPARE(Navigator::instance().depth(), 2);
    QVERIFY(!first->isVisible());
    QVERIFY(second->isVisible());
    QPointer<PageState> secondState = Navigator::stateOf(second);
    Navigator::instance().pop();
    QVERIFY(secondState && secondState->closed()); // closed at once, deleted later
    QVERIFY(first->isVisible());
    // The guarded pointer would be null had the covered page been destroyed, so this shows that
    // the first page was kept and not built again.
    QVERIFY(firstState);
    QVERIFY(!static_cast<PageState*>(firstState.data())->closed());
}

void TestPageStack::replaceAndClearCloseTheLeavingPages() {
    test::PageHarness h;
    QPointer<PageState> a = Navigator::stateOf(h.push(page()));
    QPointer<PageState> b = Navigator::stateOf(h.push(page()));
    // Only the top page leaves: b closes, a stays open beneath the new page and the depth remains
    // 2. clearTo() then closes a as well and leaves 1. Both states are read before the event loop
    // runs again, while the closed ones still exist.
    Navigator::instance().replace(page());
    QVERIFY(b->closed());
    QVERIFY(!a->closed());
    QCOMPARE(Navigator::instance().depth(), 2);
    Navigator::instance().clearTo(page());
    QVERIFY(a->closed());
    QCOMPARE(Navigator::instance().depth(), 1);
}

void TestPageStack::pushAndWaitAnswersThePopResult() {
    test::PageHarness h;
    h.push(page());
    std::optional<QVariant> result;
    QCoro::connect(
        Navigator::instance().pushAndWait(page(), {{QStringLiteral("label"), QStringLiteral("x")}}),
        &h.view(), [&](const QVariant& r) { result = r; });
    // Gives the task the chance to finish too early; with the page still open there must be no
    // result.
    h.settle();
    QVERIFY(!result);
    QVERIFY(h.waitFor([&] { return h.focusedName() == u"button" || h.focused(); }));
    Navigator::instance().pop(QStringLiteral("hecho"));
    // The result may reach the callback after pop() has returned, so it is waited for and not
    // compared at once.
    QVERIFY(h.waitFor([&] { return result.has_value(); }));
    QCOMPARE(result->toString(), QStringLiteral("hecho"));
}

void TestPageStack::pushAndWaitEndsWhenTheWindowGoes() {
    // A page still open when its window closes never leaves through the navigator; the
    // task waiting on it must end all the same (else it stays in memory for good).
    std::optional<QVariant> result;
    {
        // The harness lives only in this block, so its window closes at the brace while the second
        // page is still open.
        test::PageHarness h;
        h.push(page());
        // The context object is the navigator and not the view, as in the test before: the view is
        // gone when the result arrives, and a callback tied to it would not be called.
        QCoro::connect(Navigator::instance().pushAndWait(page()), &Navigator::instance(),
                       [&](const QVariant& r) { result = r; });
        h.settle();
        QVERIFY(!result);
    }
    QVERIFY(QTest::qWaitFor([&] { return result.has_value(); }));
    // The optional is filled but holds an invalid QVariant, which tells an ending without an
    // answer from a pop with a value.
    QVERIFY(!result->isValid());
}

void TestPageStack::backKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("pageTakesBack");
    QTest::addColumn<int>("depthAfter");
    QTest::newRow("escape pops") << int(Qt::Key_Escape) << false << 1;
    QTest::newRow("remote back pops") << int(Qt::Key_Back) << false << 1;
    QTest::newRow("backspace outside a field pops") << int(Qt::Key_Backspace) << false << 1;
    QTest::newRow("page takes it") << int(Qt::Key_Escape) << true << 2;
}

void TestPageStack::backKeys() {
    QFETCH(int, key);
    QFETCH(bool, pageTakesBack);
    QFETCH(int, depthAfter);
    test::PageHarness h;
    h.push(page());
    // Two pages are open, so a depth of 1 afterwards means that Back popped one, and 2 that the
    // page kept the key for itself.
    h.push(page(), {{QStringLiteral("takesBack"), pageTakesBack}});
    h.press(key);
    QCOMPARE(Navigator::instance().depth(), depthAfter);

    // On the last page Back asks the application to end.
    while (Navigator::instance().depth() > 1)
        Navigator::instance().pop();
    QQuickItem* last = Navigator::instance().currentPage();
    // The remaining page must not take Back, or the key would not get as far as the leave request.
    // The spy is created after the pops, so it counts this one press.
    last->setProperty("takesBack", false);
    QSignalSpy leave(&Navigator::instance(), &Navigator::leaveRequested);
    h.press(Qt::Key_Escape);
    QCOMPARE(leave.count(), 1);
}

void TestPageStack::backspaceInATextFieldOnlyEdits() {
    test::PageHarness h;
    h.push(page());
    QQuickItem* p = h.push(page());
    QQmlComponent component(h.view().engine());
    component.setData(
        "import QtQuick\nimport Lumivo\nLTextField { objectName: \"field\"; width: 200 }", QUrl());
    auto* field = qobject_cast<QQuickItem*>(component.create());
    QVERIFY(field);
    field->setParentItem(p);
    // The field is a wrapper; focus and text belong to the input item inside it.
    auto* input = field->property("input").value<QQuickItem*>();
    input->forceActiveFocus();
    h.typeText(QStringLiteral("ab"));
    h.press(Qt::Key_Backspace);
    QCOMPARE(input->property("text").toString(), QStringLiteral("a"));
    // The text goes from "a" to empty, and the next press finds nothing to delete. A depth still
    // at 2 shows that this press did not turn into Back.
    h.press(Qt::Key_Backspace);
    h.press(Qt::Key_Backspace); // empty: still only edits
    QCOMPARE(Navigator::instance().depth(), 2);
    h.press(Qt::Key_Escape); // Escape is Back, even in a field
    QCOMPARE(Navigator::instance().depth(), 1);
    // setParentItem() sets only the visual parent, not the owner, so the field has to be deleted
    // here.
    delete field;
}

void TestPageStack::languageSwitchRelabelsWithoutRebuilding() {
    test::PageHarness h;
    QQuickItem* p = h.push(page());
    auto* list = h.find(QStringLiteral("list"));
    QVERIFY(list);
    // The scroll position serves as a mark: a rebuilt list would not still stand at 400 after the
    // switch.
    list->setProperty("contentY", 400);
    auto* label = h.find(QStringLiteral("homeLabel"));
    QCOMPARE(label->property("text").toString(), QStringLiteral("Inicio"));
    test::await(AppSettings::current()->setLanguage(QStringLiteral("en")));
    QVERIFY(h.waitFor([&] { return label->property("text").toString() == u"Home"; }));
    QCOMPARE(Navigator::instance().currentPage(), p); // the same page, not a new one
    QCOMPARE(list->property("contentY").toReal(), 400.0);
    h.screenshot(QStringLiteral("frame_en"));
    // No language stored: the system's (the test system resolves to Spanish or English).
    test::await(AppSettings::current()->setLanguage(std::nullopt));
    // The expected value is worked out from the same system locale, so the check holds on machines
    // with different languages.
    QCOMPARE(Texts::instance().language(), Texts::resolveLanguage(std::nullopt, QLocale::system()));
}

void TestPageStack::preparedPages_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("pushAtOnce");
    const QString favorites = QStringLiteral("FavoritesManagerScreen");
    QTest::newRow("a page of the module, pushed once it is ready") << favorites << true << false;
    QTest::newRow("a page of the module, pushed while it gets ready") << favorites << true << true;
    QTest::newRow("a name the module does not have")
        << QStringLiteral("NoSuchPage") << false << false;
    QTest::newRow("a file, not a type name") << page() << false << false;
}

// Within this function "page" is the fetched name and hides the page() method.
void TestPageStack::preparedPages() {
    QFETCH(QString, page);
    QFETCH(bool, known);
    QFETCH(bool, pushAtOnce);
    test::PageHarness h;
    Navigator& navigator = Navigator::instance();
    navigator.prepare(page);
    // Read and compiled on the engine's loader thread: not ready before the loop runs.
    QVERIFY(!navigator.isReady(page));
    // For an unknown name the test ends here: prepare() must have returned normally and left the
    // name not ready.
    if (!known)
        return;
    // Without this wait the push below meets a page that is still loading and has to complete it
    // itself.
    if (!pushAtOnce)
        QTRY_VERIFY(navigator.isReady(page));
    // Asked again, it is left as it is.
    navigator.prepare(page);
    QQuickItem* pushed = h.push(page);
    QVERIFY(pushed);
    QCOMPARE(navigator.currentPage(), pushed);
    QVERIFY(navigator.isReady(page));
}

LUMIVO_TEST_MAIN(TestPageStack)
#include "tst_page_stack.moc"
