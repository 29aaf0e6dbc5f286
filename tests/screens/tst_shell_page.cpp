/*
 * Drives the shell page the way a user would, with key presses, mouse clicks and window resizes
 * sent through a PageHarness, then checks which item has the focus, which destination is current
 * and what is visible. Shell tests go through openShell, which pushes the page and waits for the
 * focus to reach rail.home, so the key counts that follow start from a known place. A slot whose
 * name ends in _data supplies the rows for the test of the same name. The harness lives only for
 * one test, but the language, navigator, catalog, secure storage and environment are shared by the
 * whole process, so whatever a test changes there must be put back.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "data/catalog_service.h"
#include "screens/shell/shell_state.h"
#include "screens/startup/startup_state.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/update/update_dialogs_state.h"
#include "utils/secure_storage_service.h"
#include "utils/session_service.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Rail order from top to bottom. An entry's index is also the value ShellState::current() takes,
// and "rail." plus the name is the item's object name. The Down counts in other tests depend on
// this order: 5 presses from home reach lists.
const QStringList kDestinations{"home", "live", "movies", "series", "search", "lists", "settings"};

// An item made inside a page of the shell, as a destination's own page would have.
QQuickItem* addInto(QQuickItem* parent, const QByteArray& qml) {
    // Engine and context come from the parent, so the parent must itself have been created by QML.
    // The added item then sees the same context as the page around it.
    QQmlEngine* engine = qmlEngine(parent);
    QQmlComponent component(engine);
    component.setData("import QtQuick\nimport Lumivo\n" + qml, QUrl("qrc:/test/Added.qml"));
    auto* item = qobject_cast<QQuickItem*>(component.create(qmlContext(parent)));
    // Null covers both QML that fails to build and a root object that is not a visual item, so
    // callers check the result before using it.
    if (!item) {
        qWarning().noquote() << component.errorString();
        return nullptr;
    }
    // Two different parents are needed: the visual one puts the item in the scene so that it is
    // shown and can take focus, and the QObject one ties its lifetime to the page, since create()
    // hands ownership to the caller.
    item->setParentItem(parent);
    item->setParent(parent);
    return item;
}

} // namespace

// Qt Test runs each private slot as a test, with init and cleanup around every data row.
class TestShellPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startupScreenHandsOverToShell();
    void railWalksEveryDestinationByKeyboard();
    void pagesBuiltOnFirstVisitAndKept();
    void railAndPageAreSeparateGroups();
    void pageKeepsItsFocusAcrossVisits();
    void destinationPagesGetTheAccount_data();
    void destinationPagesGetTheAccount();
    void browserDestinations_data();
    void browserDestinations();
    void backGoesHomeThenLeaves_data();
    void backGoesHomeThenLeaves();
    void backspaceInTextFieldOnlyEdits();
    void railFollowsWindowWidth_data();
    void railFollowsWindowWidth();
    void labelsFollowLanguage();
    void offerDialogFocusAndAnswers_data();
    void offerDialogFocusAndAnswers();
    void progressDialogCannotBeClosed();
    void resultDialogClosesWithAceptar();
    void pageDialogHoldsTheFocusOverTheWholeWindow();
    void listManagerOrderBesideTheRail();
    void screenshots_data();
    void screenshots();

private:
    [[nodiscard]] ShellState* openShell(PageHarness& h, const QVariantMap& config = {});
    // The shell exposes its updates object under another type. The cast gives null if it is not an
    // UpdateDialogsState.
    [[nodiscard]] static UpdateDialogsState* dialogsOf(ShellState* shell) {
        return qobject_cast<UpdateDialogsState*>(shell->updates());
    }
};

// Labels are compared with their Spanish texts, and Texts is shared by all tests, so each one
// starts from Spanish.
void TestShellPage::init() {
    Texts::instance().setLanguage("es");
}

// A failed QVERIFY returns from the test at once, but cleanup still runs. The language and the
// server variable are therefore reset here even when a test stops halfway and skips its own last
// lines.
void TestShellPage::cleanup() {
    Texts::instance().setLanguage("es");
    qunsetenv("LUMIVO_TEST_ACCOUNT_SERVER");
}

// Pushes the shell with the given account map and returns its state, or null if the page could not
// be pushed or its state is not a ShellState. The result of the focus wait is not passed on, so a
// test that depends on the starting focus checks it itself.
ShellState* TestShellPage::openShell(PageHarness& h, const QVariantMap& config) {
    if (!h.push("AppShell", {{"config", config}}))
        return nullptr;
    auto* shell = h.state<ShellState>();
    if (shell)
        h.waitFor([&] { return h.focusedName() == "rail.home"; });
    return shell;
}

void TestShellPage::startupScreenHandsOverToShell() {
    PageHarness h;
    QVERIFY(h.push("StartupScreen"));
    // No session here and no account server in this build: straight on to the shell.
    QVERIFY(h.waitFor([&] { return h.state<ShellState>() != nullptr; }));
    // A depth of 1 shows that the shell took the place of the start-up screen instead of being
    // stacked on top of it.
    QCOMPARE(Navigator::instance().depth(), 1);
    QCOMPARE(h.state<ShellState>()->config(), QVariantMap());
    QVERIFY(h.waitFor([&] { return h.focusedName() == "rail.home"; }));
}

void TestShellPage::railWalksEveryDestinationByKeyboard() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    QCOMPARE(h.focusedName(), QStringLiteral("rail.home"));
    // Starts at 1 because home is already focused and current. In the first round Down focuses
    // rail.live while current() is still 0, and Return makes it 1.
    for (qsizetype i = 1; i < kDestinations.size(); ++i) {
        h.press(Qt::Key_Down);
        QCOMPARE(h.focusedName(), "rail." + kDestinations[i]);
        // Moving along the rail does not switch pages; OK does.
        QCOMPARE(shell->current(), int(i - 1));
        h.press(Qt::Key_Return);
        QCOMPARE(shell->current(), int(i));
    }
    h.press(Qt::Key_Down); // the rail's end: nothing below
    QCOMPARE(h.focusedName(), QStringLiteral("rail.settings"));
    // The mouse works too.
    QQuickItem* live = h.find("rail.live");
    QVERIFY(live);
    // mouseClick takes window coordinates, so the centre of the entry is mapped from its own
    // coordinates to the scene first.
    QTest::mouseClick(h.window(), Qt::LeftButton, {},
                      live->mapToScene(QPointF(live->width() / 2, live->height() / 2)).toPoint());
    QCOMPARE(shell->currentName(), QStringLiteral("live"));
}

void TestShellPage::pagesBuiltOnFirstVisitAndKept() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    QVERIFY(h.find("page.home"));
    QVERIFY(!h.find("moviesBrowser"));
    shell->goTo("movies");
    QQuickItem* movies = h.find("moviesBrowser");
    QVERIFY(movies);
    QVERIFY(movies->isVisible());
    // A scrolled list on the movies page, as the browser would have.
    QQuickItem* list = addInto(movies, "Flickable { anchors.fill: parent; contentHeight: 5000 }");
    QVERIFY(list);
    // The value only has to differ from the starting position of 0 and fit in the 5000 high
    // content. A page built anew on the next visit would not have this list at all.
    list->setProperty("contentY", 1234);
    shell->goTo("series");
    QVERIFY(!movies->isVisible());
    QVERIFY(h.find("seriesBrowser")->isVisible());
    shell->goTo("movies");
    QCOMPARE(h.find("moviesBrowser"), movies); // the same page, not a new one
    QCOMPARE(list->property("contentY").toReal(), 1234.0);
    QVERIFY(!h.find("page.live"));
}

// The element last focused on a page is where the focus comes back to, after the
// user went to another destination and returned.
void TestShellPage::pageKeepsItsFocusAcrossVisits() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    shell->goTo("movies");
    QQuickItem* movies = h.find("moviesBrowser");
    QVERIFY(movies);
    // Two focusable items are needed: coming back to the first could be mere default behaviour,
    // while coming back to the second shows that the page remembered its focus.
    QVERIFY(addInto(movies,
                    "Column { x: 40; y: 40; spacing: 20\n"
                    "  LumivoFocusable { objectName: 'movies.first'; width: 200; height: 60 }\n"
                    "  LumivoFocusable { objectName: 'movies.second'; width: 200; height: 60 }\n"
                    "}"));
    h.press(Qt::Key_Right);
    // The focus is set directly so that the test does not depend on which item Right picks when it
    // first enters the page.
    h.find("movies.second")->forceActiveFocus();
    QCOMPARE(h.focusedName(), QStringLiteral("movies.second"));
    h.press(Qt::Key_Left);
    QCOMPARE(h.focusedName(), QStringLiteral("rail.movies"));
    // Down goes from rail.movies to rail.series, and Return opens it. The way back further on is
    // the mirror image, with Up.
    h.press(Qt::Key_Down);
    h.press(Qt::Key_Return);
    QCOMPARE(shell->currentName(), QStringLiteral("series"));
    h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("messageAction")); // no lists: "Mis listas"
    h.press(Qt::Key_Left);
    h.press(Qt::Key_Up);
    h.press(Qt::Key_Return);
    QCOMPARE(shell->currentName(), QStringLiteral("movies"));
    h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("movies.second"));
}

// downs counts the Down presses from rail.home, so 1 is live and 5 is lists. The property column
// is there because the two pages receive the account map under different names.
void TestShellPage::destinationPagesGetTheAccount_data() {
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("property");
    QTest::newRow("live TV") << 1 << "catalogLiveScreen"
                             << "config";
    QTest::newRow("lists") << 5 << "libraryScreen"
                           << "accountData";
}

// A destination's own page gets the account map; built as the user walks the rail, it
// leaves the focus there until the right arrow goes in.
void TestShellPage::destinationPagesGetTheAccount() {
    QFETCH(int, downs);
    QFETCH(QString, page);
    QFETCH(QString, property);
    PageHarness h;
    const QVariantMap account{{"token", "tok"}, {"dns", "http://provider.example:8080"}};
    ShellState* shell = openShell(h, account);
    QVERIFY(shell);
    // The page must not exist yet, so that the later checks cover a page built during this very
    // visit.
    QVERIFY(!h.find(page));
    for (int i = 0; i < downs; ++i)
        h.press(Qt::Key_Down);
    h.press(Qt::Key_Return);
    // The focused rail entry is kept as the reference for the focus checks below. mid(5) cuts off
    // the five characters of "rail.", so "rail.live" gives "live".
    const QString rail = h.focusedName();
    QCOMPARE(shell->currentName(), rail.mid(5));
    QQuickItem* shown = h.find(page);
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->property(property.toUtf8()).toMap(), account);
    // Lets queued events run first, so that a page taking the focus slightly after it was built
    // would be caught by the next check.
    QCoreApplication::processEvents();
    QCOMPARE(h.focusedName(), rail);
    // The page reads what it shows in the background: until something of it is on screen
    // the right arrow stays on the rail, and the user presses it again.
    QVERIFY(h.waitFor([&] {
        // The condition itself presses the key, so every poll is another try. It ends as soon as
        // the focus is somewhere other than the rail entry.
        h.press(Qt::Key_Right);
        return h.focusedName() != rail;
    }));
    h.press(Qt::Key_Left);
    QCOMPARE(h.focusedName(), rail);
}

// downs follows the rail order: 2 is movies and 3 is series. The kind is the browser's own word,
// so movies is expected to report "vod".
void TestShellPage::browserDestinations_data() {
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("kind");
    QTest::newRow("movies") << 2 << "moviesBrowser"
                            << "vod";
    QTest::newRow("series") << 3 << "seriesBrowser"
                            << "series";
}

// The movies and series destinations are the browser of their kind; without lists its
// message's button goes to the list manager.
void TestShellPage::browserDestinations() {
    QFETCH(int, downs);
    QFETCH(QString, page);
    QFETCH(QString, kind);
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    for (int i = 0; i < downs; ++i)
        h.press(Qt::Key_Down);
    h.press(Qt::Key_Return);
    QQuickItem* shown = h.find(page);
    QVERIFY(shown);
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->property("kind").toString(), kind);
    h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("messageAction"));
    h.press(Qt::Key_Return);
    QCOMPARE(shell->currentName(), QStringLiteral("lists"));
    QVERIFY(h.find("libraryScreen")->isVisible());
}

void TestShellPage::railAndPageAreSeparateGroups() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    h.press(Qt::Key_Down);
    h.press(Qt::Key_Down);
    h.press(Qt::Key_Return); // movies, without lists: the way to Mis listas
    h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("messageAction"));
    // Up and down inside the page stay there; nothing there moves.
    h.press(Qt::Key_Down);
    QCOMPARE(h.focusedName(), QStringLiteral("messageAction"));
    h.press(Qt::Key_Left);
    QCOMPARE(h.focusedName(), QStringLiteral("rail.movies"));
    h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("messageAction"));
    h.press(Qt::Key_Up);
    QCOMPARE(h.focusedName(), QStringLiteral("messageAction"));

    // A page with rows of its own moves between them, and stops at its last.
    h.press(Qt::Key_Left);
    // From rail.movies, index 2, two steps down reach search, index 4.
    h.press(Qt::Key_Down);
    h.press(Qt::Key_Down);
    h.press(Qt::Key_Return); // search
    // The buttons are placed low on the page, at y 600, so that Up from the first one has the
    // search page's own chips and field above it to move to.
    QQuickItem* rows = addInto(h.find("page.search"), R"(
        Column {
            x: 40; y: 600; spacing: 10
            LButton { objectName: "first"; text: "Uno" }
            LButton { objectName: "second"; text: "Dos" }
        })");
    QVERIFY(rows);
    h.press(Qt::Key_Right);
    h.find("first")->forceActiveFocus();
    h.press(Qt::Key_Down);
    QCOMPARE(h.focusedName(), QStringLiteral("second"));
    h.press(Qt::Key_Down);
    QCOMPARE(h.focusedName(), QStringLiteral("second"));
    h.press(Qt::Key_Up);
    QCOMPARE(h.focusedName(), QStringLiteral("first"));
    // Up through the search page's own chips to its field, its top.
    h.press(Qt::Key_Up);
    QCOMPARE(h.focusedName(), QStringLiteral("chip.live"));
    h.press(Qt::Key_Up);
    QCOMPARE(h.focusedName(), QStringLiteral("searchInput"));
    h.press(Qt::Key_Up);
    QCOMPARE(h.focusedName(), QStringLiteral("searchInput"));
    // At the rail's top Up stays too.
    h.find("rail.home")->forceActiveFocus();
    h.press(Qt::Key_Up);
    QCOMPARE(h.focusedName(), QStringLiteral("rail.home"));
}

// The key travels as an int because that is the column's type. The rows mix keys and starting
// places, since Back has to work the same from the rail and from inside a page.
void TestShellPage::backGoesHomeThenLeaves_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("fromPage");
    QTest::newRow("Escape on the rail") << int(Qt::Key_Escape) << false;
    QTest::newRow("Escape in the page") << int(Qt::Key_Escape) << true;
    QTest::newRow("remote's back") << int(Qt::Key_Back) << true;
    QTest::newRow("Backspace outside a text field") << int(Qt::Key_Backspace) << false;
}

void TestShellPage::backGoesHomeThenLeaves() {
    QFETCH(int, key);
    QFETCH(bool, fromPage);
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    // A new spy for each row counts only the requests of that row. Navigator outlives the harness,
    // so the spy can be set up before any key is sent.
    QSignalSpy leave(&Navigator::instance(), &Navigator::leaveRequested);
    shell->goTo("series");
    // Puts the focus on the entry of the open page, so that both kinds of row start from the same
    // place and Right leads into the series page.
    h.find("rail.series")->forceActiveFocus();
    if (fromPage)
        h.press(Qt::Key_Right);
    // The first press has to do two things, switch to home and bring the focus to rail.home,
    // without asking to leave. Only the second press, made when home is already open, emits
    // leaveRequested.
    h.press(key);
    QCOMPARE(shell->currentName(), QStringLiteral("home"));
    QCOMPARE(h.focusedName(), QStringLiteral("rail.home"));
    QCOMPARE(leave.count(), 0);
    h.press(key);
    QCOMPARE(leave.count(), 1);
}

// Outside a text field Backspace acts as Back, so the field has to use the key up. If it reached
// the shell, the current page would change from search to home.
void TestShellPage::backspaceInTextFieldOnlyEdits() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    shell->goTo("search");
    QQuickItem* input = h.find("searchInput");
    QVERIFY(input);
    h.press(Qt::Key_Right);
    input->forceActiveFocus();
    h.typeText("abc");
    h.press(Qt::Key_Backspace);
    QCOMPARE(input->property("text").toString(), QStringLiteral("ab"));
    QCOMPARE(shell->currentName(), QStringLiteral("search"));
}

// 1280 and 1279 sit on either side of the limit: the rail is wide from 1280 pixels up and narrow
// just below it.
void TestShellPage::railFollowsWindowWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("extended");
    QTest::newRow("1280") << 1280 << true;
    QTest::newRow("1279") << 1279 << false;
    QTest::newRow("1100") << 1100 << false;
}

void TestShellPage::railFollowsWindowWidth() {
    QFETCH(int, width);
    QFETCH(bool, extended);
    PageHarness h(width, 720);
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    QQuickItem* rail = h.find("rail");
    QVERIFY(rail);
    QQuickItem* logo = h.find("railLogo");
    QVERIFY(logo);
    if (extended) {
        QVERIFY(rail->width() >= 220);
        QCOMPARE(logo->height(), 72.0);
    } else {
        QVERIFY(rail->width() < 120);
        QCOMPARE(logo->height(), 44.0);
    }
    // Narrowing the window collapses the rail at once.
    h.resize(1000, 720);
    // There is no waitFor after the resize, so rail and logo must have their final sizes by the
    // time resize returns. Widening to 1300 afterwards checks the other direction, also for rows
    // that started narrow.
    QVERIFY(rail->width() < 120);
    QCOMPARE(logo->height(), 44.0);
    h.resize(1300, 720);
    QVERIFY(rail->width() >= 220);
    QCOMPARE(logo->height(), 72.0);
}

void TestShellPage::labelsFollowLanguage() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    // The item is looked up once and read again after the language change, so its label has to
    // update in place, without the rail being rebuilt.
    QQuickItem* live = h.find("rail.live");
    QCOMPARE(live->property("label").toString(), QStringLiteral("TV en directo"));
    Texts::instance().setLanguage("en");
    QCOMPARE(live->property("label").toString(), QStringLiteral("Live TV"));
    QCOMPARE(h.find("rail.lists")->property("label").toString(), QStringLiteral("My lists"));
}

// Only OK on the update button counts as yes. Every other way of closing the offer has to give a
// definite no, not leave the question open.
void TestShellPage::offerDialogFocusAndAnswers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("yes");
    QTest::newRow("OK on Actualizar") << "enter" << true;
    QTest::newRow("Más tarde") << "later" << false;
    QTest::newRow("Escape") << "escape" << false;
    QTest::newRow("tap outside") << "outside" << false;
}

void TestShellPage::offerDialogFocusAndAnswers() {
    QFETCH(QString, how);
    QFETCH(bool, yes);
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    UpdateDialogsState* dialogs = dialogsOf(shell);
    QVERIFY(dialogs);
    // An optional keeps "not answered yet" apart from "answered no". With a plain bool the rows
    // that expect false would pass even if no answer came.
    std::optional<bool> answer;
    // askToUpdate is a coroutine that finishes when the user answers, so the test connects to its
    // result and goes on to send the keys that produce that answer.
    QCoro::connect(dialogs->askToUpdate(QStringLiteral("Lumivo 1.1.0 disponible"),
                                        UpdatePrompt::offerContent("1.0.8", UpdateInfo{})),
                   dialogs, [&answer](bool a) { answer = a; });
    // The offer opens with the focus on the update button. That is why the "enter" row needs a
    // single key, while "later" must move left first.
    QVERIFY(h.waitFor([&] { return h.focusedName() == "updateNow"; }));
    if (how == "enter") {
        h.press(Qt::Key_Return);
    } else if (how == "later") {
        h.press(Qt::Key_Left);
        QCOMPARE(h.focusedName(), QStringLiteral("updateLater"));
        h.press(Qt::Key_Return);
    } else if (how == "escape") {
        h.press(Qt::Key_Escape);
    } else {
        // A point near the window's top left corner, outside the dialog.
        QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(5, 5));
    }
    QVERIFY(h.waitFor([&] { return answer.has_value(); }));
    QCOMPARE(*answer, yes);
    QVERIFY(!h.find("updateOffer")->isVisible());
    // Back where it was, and the shell did not take the key as its own Back.
    QCOMPARE(h.focusedName(), QStringLiteral("rail.home"));
    QCOMPARE(Navigator::instance().depth(), 1);
}

void TestShellPage::progressDialogCannotBeClosed() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    UpdateDialogsState* dialogs = dialogsOf(shell);
    // Watches for a Back key that slips past the dialog: on home, the shell would turn it into a
    // request to leave.
    QSignalSpy leave(&Navigator::instance(), &Navigator::leaveRequested);
    dialogs->showProgress(QStringLiteral("Descargando Lumivo 1.1.0"));
    dialogs->setProgress(0, UpdatePrompt::progressText(0));
    QVERIFY(h.waitFor([&] { return h.find("updateProgress")->isVisible(); }));
    // Tries the three ways that close the offer dialog without its buttons. The progress dialog
    // must ignore them all and stay until closeProgress is called.
    h.press(Qt::Key_Escape);
    h.press(Qt::Key_Back);
    QTest::mouseClick(h.window(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(h.find("updateProgress")->isVisible());
    QCOMPARE(leave.count(), 0);
    // Progress is a fraction, so 0.42 has to read as "42 %". The text is made by progressText and
    // passed in beside the number.
    dialogs->setProgress(0.42, UpdatePrompt::progressText(0.42));
    QCOMPARE(h.find("updateProgressText")->property("text").toString(), QStringLiteral("42 %"));
    dialogs->closeProgress();
    QVERIFY(h.waitFor([&] { return !h.find("updateProgress")->isVisible(); }));
    QVERIFY(h.waitFor([&] { return h.focusedName() == "rail.home"; }));
}

void TestShellPage::resultDialogClosesWithAceptar() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    UpdateDialogsState* dialogs = dialogsOf(shell);
    bool closed = false;
    QCoro::connect(
        dialogs->showResult(QStringLiteral("Actualización"),
                            QStringLiteral("No se ha podido instalar la actualización.")),
        dialogs, [&closed] { closed = true; });
    QVERIFY(h.waitFor([&] { return h.focusedName() == "updateAccept"; }));
    h.press(Qt::Key_Return);
    // Read without a wait: the result coroutine must have finished by the time press returns.
    QVERIFY(closed);
    QVERIFY(!h.find("updateResult")->isVisible());
}

// A page's dialog (the list manager's add dialog) covers the rail too, and neither the
// arrows, Tab, Shift+Tab nor a click reach what lies behind it.
void TestShellPage::pageDialogHoldsTheFocusOverTheWholeWindow() {
    PageHarness h;
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    shell->goTo("lists");
    QQuickItem* add = nullptr;
    QVERIFY(h.waitFor([&] {
        add = h.find("addButton");
        return add && add->isVisible();
    }));
    h.press(Qt::Key_Right); // into the page
    add->forceActiveFocus();
    h.press(Qt::Key_Return);
    QQuickItem* dialog = h.find("addDialog");
    QVERIFY(dialog);
    QVERIFY(h.waitFor([&] { return dialog->isVisible() && dialog->isAncestorOf(h.focused()); }));
    h.typeText("http://srv.example");
    QQuickItem* backdrop = PageHarness::findIn(dialog, QStringLiteral("modalBackdrop"));
    QVERIFY(backdrop);
    // Mapped to scene coordinates, the backdrop must match the whole 1280 by 720 window, rail
    // included. A backdrop that filled only the page would start to the right of the rail.
    QCOMPARE(backdrop->mapRectToScene(QRectF(0, 0, backdrop->width(), backdrop->height())),
             QRectF(0, 0, 1280, 720));
    // No focused item at all counts as a failure too, and the null check keeps isAncestorOf from
    // being relied on for it.
    const auto inDialog = [&] { return h.focused() && dialog->isAncestorOf(h.focused()); };
    for (const int key : {int(Qt::Key_Up), int(Qt::Key_Left), int(Qt::Key_Down),
                          int(Qt::Key_Right)}) {
        // One press could simply move between two fields of the dialog. Repeating the key drives
        // the focus to the edge in that direction, where it could escape.
        for (int i = 0; i < 12; ++i) {
            h.press(key);
            QVERIFY2(inDialog(), qPrintable(h.focusedName()));
        }
    }
    for (const int key : {int(Qt::Key_Tab), int(Qt::Key_Backtab)}) {
        for (int i = 0; i < 16; ++i) {
            // Qt reports Shift+Tab as Key_Backtab with the Shift modifier, so the two are sent
            // together.
            h.press(key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            QVERIFY2(inDialog(), qPrintable(h.focusedName()));
        }
    }
    // From the confirm button on: Tab and then OK never reach the rail or the page.
    h.find("addConfirm")->forceActiveFocus();
    h.press(Qt::Key_Tab);
    h.press(Qt::Key_Down);
    QVERIFY2(inDialog(), qPrintable(h.focusedName()));
    QCOMPARE(shell->currentName(), QStringLiteral("lists"));
    // A click on the rail, behind the backdrop, closes the dialog and switches nothing.
    QQuickItem* live = h.find("rail.live");
    QTest::mouseClick(h.window(), Qt::LeftButton, {},
                      live->mapToScene(QPointF(live->width() / 2, live->height() / 2)).toPoint());
    QVERIFY(h.waitFor([&] { return !dialog->isVisible(); }));
    QCOMPARE(shell->currentName(), QStringLiteral("lists"));
}

// The list manager beside the rail: Down from its title bar goes to the first card's
// first button, Left from the title bar to the rail, and a list added while it shows is
// scrolled into view.
void TestShellPage::listManagerOrderBesideTheRail() {
    CatalogService& catalog = CatalogService::instance();
    QList<qint64> added;
    // Four lists give the cards sourceCard0 to sourceCard3, and the one added later becomes
    // sourceCard4. Each await finishes before the next begins, which keeps the order fixed.
    for (int i = 0; i < 4; ++i)
        added << await(catalog.addM3u(std::nullopt, QStringLiteral("Lista %1").arg(i), std::nullopt,
                                      QStringLiteral("http://lists.example/%1.m3u").arg(i),
                                      std::nullopt));
    {
        // The harness has a scope of its own, so the window is gone before the lists it shows are
        // deleted.
        PageHarness h;
        ShellState* shell = openShell(h);
        QVERIFY(shell);
        for (int i = 0; i < 5; ++i)
            h.press(Qt::Key_Down);
        h.press(Qt::Key_Return);
        QQuickItem* add = nullptr;
        QVERIFY(h.waitFor([&] {
            add = h.find("addButton");
            // Waiting for the last of the four cards makes sure the manager has loaded them all
            // before any key is sent.
            return add && add->isVisible() && h.find("sourceCard3");
        }));
        h.press(Qt::Key_Right); // into the page
        add->forceActiveFocus();
        h.press(Qt::Key_Down);
        QCOMPARE(h.focusedName(), QStringLiteral("refreshButton"));
        QVERIFY(h.find("sourceCard0")->isAncestorOf(h.focused()));
        add->forceActiveFocus();
        h.press(Qt::Key_Left);
        QCOMPARE(h.focusedName(), QStringLiteral("rail.lists"));

        added << await(catalog.addM3u(std::nullopt, QStringLiteral("Lista nueva"), std::nullopt,
                                      QStringLiteral("http://lists.example/new.m3u"),
                                      std::nullopt));
        QQuickItem* card = nullptr;
        QVERIFY(h.waitFor([&] { return (card = h.find("sourceCard4")) != nullptr; }));
        QQuickItem* body = h.find("libraryBody");
        QVERIFY(h.waitFor([&] {
            // The card's rectangle is taken in the body's coordinates, so it changes as the list
            // scrolls. In a body 500 high, a card from 380 to 500 passes and one from 400 to 520
            // does not. The wait gives the scrolling time to finish.
            const QRectF shown = card->mapRectToItem(body, QRectF(0, 0, card->width(), card->height()));
            return shown.top() >= 0 && shown.bottom() <= body->height();
        }));
    }
    // The catalog is shared, and the tests that expect messageAction on the movies or series page
    // need it to have no lists.
    for (const qint64 id : added)
        await(catalog.deleteSource(id));
}

void TestShellPage::screenshots_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("language");
    QTest::newRow("1280 es") << 1280 << "es";
    QTest::newRow("1280 en") << 1280 << "en";
    QTest::newRow("1100 es") << 1100 << "es";
    QTest::newRow("1100 en") << 1100 << "en";
}

void TestShellPage::screenshots() {
    QFETCH(int, width);
    QFETCH(QString, language);
    // Keeps the rows' pictures apart: 1280 and es give "1280_es".
    const QString suffix = QStringLiteral("%1_%2").arg(width).arg(language);

    // The start-up screen stays up while the account server keeps it waiting.
    FixtureServer server;
    FixtureRoute never;
    never.neverAnswer = true;
    server.route("/api/iptv-config", never);
    // Must be set before the start-up screen is pushed. chopped(1) drops the last character of the
    // server's URL.
    qputenv("LUMIVO_TEST_ACCOUNT_SERVER", server.url().toString().chopped(1).toUtf8());
    SecureStorageService& store = SecureStorageService::instance();
    // A stored session is needed as well as a server. Without either, the start-up screen goes
    // straight on to the shell and there is nothing to photograph.
    await(store.writeJson(SessionService::kSessionKey, {{"token", "tok-shot"}}));
    {
        PageHarness h(width, 720);
        // After the harness, which starts with the language of the settings.
        Texts::instance().setLanguage(language);
        QVERIFY(h.push("StartupScreen"));
        // Once the request has arrived and stays unanswered, the screen is known to be in its
        // waiting state, so the picture does not depend on timing.
        QVERIFY(h.waitFor([&] { return !server.requests().isEmpty(); }));
        h.screenshot("startup_" + suffix);
        QVERIFY(h.state<StartupState>());
    }
    // The session and the server variable are removed only after the first harness is gone, and
    // before the second one opens the shell directly.
    await(store.remove(SessionService::kSessionKey));
    qunsetenv("LUMIVO_TEST_ACCOUNT_SERVER");

    PageHarness h(width, 720);
    Texts::instance().setLanguage(language);
    ShellState* shell = openShell(h);
    QVERIFY(shell);
    // Confirms that the language has taken effect before any picture is made under its name.
    QCOMPARE(h.find("rail.lists")->property("label").toString(),
             language == "en" ? QStringLiteral("My lists") : QStringLiteral("Mis listas"));
    h.screenshot("shell_home_" + suffix);
    h.press(Qt::Key_Down);
    h.press(Qt::Key_Down);
    h.press(Qt::Key_Return);
    h.press(Qt::Key_Right);
    h.screenshot("shell_movies_page_focus_" + suffix);
    // The answer is of no interest here, so the callback does nothing. The call only puts the
    // dialog on screen.
    QCoro::connect(dialogsOf(shell)->askToUpdate(
                       QStringLiteral("Lumivo 1.1.0 disponible"),
                       QStringLiteral("Tienes la versión 1.0.8.\n\nNovedades: guía más rápida y "
                                      "arreglos en la reproducción.\n\nTamaño: 48.5 MB.")),
                   shell, [](bool) {});
    h.screenshot("shell_update_offer_" + suffix);
    // Settles the open question from code, so that the offer is not still in front when the lists
    // page is shown.
    dialogsOf(shell)->answerOffer(false);

    // A page's own dialog over the shell dims the rail too.
    shell->goTo("lists");
    QQuickItem* add = nullptr;
    QVERIFY(h.waitFor([&] {
        add = h.find("addButton");
        return add && add->isVisible();
    }));
    h.press(Qt::Key_Right);
    add->forceActiveFocus();
    h.press(Qt::Key_Return);
    QVERIFY(h.waitFor([&] { return h.find("addDialog")->isVisible(); }));
    h.screenshot("shell_lists_add_dialog_" + suffix);
    h.press(Qt::Key_Escape);
}

// The moc include after this line is required because a class with Q_OBJECT is defined in a source
// file rather than a header.
LUMIVO_TEST_MAIN(TestShellPage)
#include "tst_shell_page.moc"
