#include "async_test.h"
#include "catalog_service_fixture.h"
#include "page_harness.h"
#include "test_main.h"
#include "tool_process.h"

#include "core/support_folder.h"
#include "screens/lists/library_state.h"
#include "ui/catalog_async.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("s3cr3t-pw");

QString snackText() {
    return Snackbar::instance().visible() ? Snackbar::instance().text() : QString();
}

// The list manager over a catalog of its own, shown in the real frame.
class LibraryRig {
public:
    explicit LibraryRig(FakeImportRunner* runner = nullptr, int width = 1280)
        : fx(runner) {
        CatalogService::useForTests(&fx.service());
        // The process-wide runner first: it is the one that ends with the application.
        CatalogAsync::instance();
        CatalogAsync::useDatabaseForTests(fx.service().dbPath());
        Snackbar::useTimersForTests(fx.timers);
        harness = std::make_unique<PageHarness>(width, 720);
    }
    ~LibraryRig() {
        harness.reset();
        CatalogAsync::instance().drain();
        Snackbar::useTimersForTests(TimerSource::system());
        CatalogService::useForTests(nullptr);
    }

    LibraryState* open(const QVariantMap& account = {}) {
        harness->push(QStringLiteral("LibraryScreen"), {{QStringLiteral("accountData"), account}});
        auto* state = harness->state<LibraryState>();
        if (state)
            harness->waitFor([state] { return state->ready(); });
        return state;
    }

    [[nodiscard]] QQuickItem* card(int row) const {
        return harness->find(QStringLiteral("sourceCard%1").arg(row));
    }
    [[nodiscard]] static QQuickItem* inCard(QQuickItem* card, const QString& name) {
        return PageHarness::findIn(card, name);
    }
    [[nodiscard]] QString cardText(int row, const QString& name) const {
        QQuickItem* item = inCard(card(row), name);
        return item ? item->property("text").toString() : QStringLiteral("<none>");
    }

    // Puts the focus on an element as the pointer would, then works it with keys.
    void focus(QQuickItem* item) {
        QVERIFY(item);
        QVariant input = item->property("input");
        QQuickItem* target = input.isValid() ? input.value<QQuickItem*>() : item;
        target->forceActiveFocus(Qt::OtherFocusReason);
        harness->settle(10);
    }
    void focus(const QString& name) { focus(harness->find(name)); }
    void activate(QQuickItem* item) {
        focus(item);
        harness->press(Qt::Key_Return);
    }
    void activate(const QString& name) { activate(harness->find(name)); }
    void type(const QString& field, const QString& text) {
        focus(field);
        harness->typeText(text);
    }

    // Pictures for a person to look at: Spanish and English, full width and narrower.
    void shots(const QString& name) { harness->shots(name); }

    CatalogServiceFixture fx;
    std::unique_ptr<PageHarness> harness;
};

} // namespace

// The list manager page: adding, refusing, refreshing, editing and deleting
// lists through the real catalog service, against the fake provider and local
// files.
class TestLibraryScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void emptyManager();
    void catalogThatCannotOpen();
    void addXtreamWithKeys();
    void addRefusals_data();
    void addRefusals();
    void expiredAccount();
    void addM3uFile();
    void refreshFailsThenSucceeds();
    void editNameGuideAndHeaders();
    void deleteDuringImport();
    void importCard();
    void fieldLimits();

private:
    void addXtream(LibraryRig& rig, const QString& server, const QString& user,
                   const QString& password);

    std::unique_ptr<ToolProcess> m_provider;
};

void TestLibraryScreen::initTestCase() {
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "3", "--movies",
                                     "2", "--series", "1"});
    QVERIFY(m_provider->isRunning());
}

void TestLibraryScreen::init() {
    m_provider->get(QStringLiteral("/control?fault=none"));
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestLibraryScreen::addXtream(LibraryRig& rig, const QString& server, const QString& user,
                                  const QString& password) {
    rig.activate(QStringLiteral("addButton"));
    QTRY_VERIFY(rig.harness->find(QStringLiteral("addDialog"))->isVisible());
    rig.type(QStringLiteral("serverField"), server);
    rig.type(QStringLiteral("userField"), user);
    rig.type(QStringLiteral("passwordField"), password);
    rig.activate(QStringLiteral("addConfirm"));
}

void TestLibraryScreen::emptyManager() {
    LibraryRig rig;
    LibraryState* state = rig.open();
    QVERIFY(state);
    QVERIFY(state->ready());
    QVERIFY(state->empty());
    QVERIFY(!state->showImportCard());
    QVERIFY(rig.harness->find(QStringLiteral("emptyText"))->isVisible());
    QVERIFY(!rig.harness->find(QStringLiteral("importCard"))->isVisible());
    QCOMPARE(rig.harness->find(QStringLiteral("libraryTitle"))->property("text").toString(),
             QStringLiteral("Mis listas"));
    QVERIFY(rig.harness->find(QStringLiteral("addButton"))->isVisible());
    // Lists come from the web account only where the build names its server.
    QCOMPARE(rig.harness->find(QStringLiteral("linkButton"))->isVisible(),
             LibraryState::linkingConfigured());
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("addButton"));
    rig.shots(QStringLiteral("library-empty"));
    Texts::instance().setLanguage(QStringLiteral("en"));
    QCOMPARE(rig.harness->find(QStringLiteral("libraryTitle"))->property("text").toString(),
             QStringLiteral("My lists"));
}

void TestLibraryScreen::catalogThatCannotOpen() {
    // A file where the catalog's folder should be: the process-wide catalog cannot open.
    const QString folder = supportFolder();
    QVERIFY(QDir().mkpath(QFileInfo(folder).absolutePath()));
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    {
        PageHarness harness;
        harness.push(QStringLiteral("LibraryScreen"));
        auto* state = harness.state<LibraryState>();
        QVERIFY(state);
        QTRY_COMPARE(state->errorText(), QStringLiteral("No se pudo abrir el catálogo local."));
        QVERIFY(!state->ready());
        QVERIFY(harness.find(QStringLiteral("libraryError"))->isVisible());
        QVERIFY(!harness.find(QStringLiteral("addButton"))->isVisible());
        QVERIFY(!harness.find(QStringLiteral("libraryBody"))->isVisible());
    }
    QVERIFY(QFile::remove(folder));
}

void TestLibraryScreen::addXtreamWithKeys() {
    LibraryRig rig;
    LibraryState* state = rig.open();
    // A slow account check: the dialog is busy and takes no second submit.
    m_provider->get(QStringLiteral("/control?fault=slow_head&ms=1500&action=account"));
    addXtream(rig, m_provider->base(), QStringLiteral(" ") + kUser, kPass);
    QTRY_VERIFY(state->addForm()->busy());
    QVERIFY(!rig.harness->find(QStringLiteral("addConfirm"))->isEnabled());
    QVERIFY(!rig.harness->find(QStringLiteral("addCancel"))->isEnabled());
    rig.harness->press(Qt::Key_Escape); // waits for the answer
    QVERIFY(state->addForm()->isOpen());
    rig.harness->screenshot(QStringLiteral("library-add-busy-es-1280"));
    // The dialog closes once the account was checked; the import runs on its own.
    QTRY_VERIFY_WITH_TIMEOUT(!state->addForm()->isOpen(), 20000);
    QCOMPARE(state->cards()->count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(snackText().left(18), QStringLiteral("Lista actualizada:"), 30000);
    QCOMPARE(rig.cardText(0, "cardName"), QStringLiteral("127.0.0.1"));
    QCOMPARE(rig.cardText(0, "cardSubtitle"),
             QStringLiteral("Xtream Codes · ") + m_provider->base());
    QTRY_COMPARE(rig.cardText(0, "cardStatus").left(11), QStringLiteral("6 elementos"));
    const LibraryCard card = state->cards()->cards().first();
    QCOMPARE(card.liveChip, QStringLiteral("3 canales"));
    QCOMPARE(card.movieChip, QStringLiteral("2 películas"));
    QCOMPARE(card.seriesChip, QStringLiteral("1 series"));
    const Source row = rig.fx.service().repo().sources().first();
    QCOMPARE(rig.fx.secretOf(row), std::optional<SourceSecret>(SourceSecret::xtream(kUser, kPass)));
    QVERIFY(!row.url.contains(kPass));
    // The focus went back to where it was.
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("addButton"));
}

void TestLibraryScreen::addRefusals_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("existing");
    QTest::newRow("same server and user")
        << "none"
        << "" << kPass << "Ya tienes una lista con este servidor y este usuario." << true;
    QTest::newRow("wrong password") << "none"
                                    << ""
                                    << "nope"
                                    << "Credenciales IPTV no válidas para este servidor." << false;
    QTest::newRow("credentials in the server address")
        << "none"
        << "http://ana:s3cr3t-pw@127.0.0.1:9" << kPass
        << "Escribe el usuario y la contraseña en sus campos, no en la dirección "
           "del servidor."
        << false;
    QTest::newRow("blank server") << "none"
                                  << "   " << kPass << "La dirección del servidor no es válida."
                                  << false;
}

void TestLibraryScreen::addRefusals() {
    QFETCH(QString, fault);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(bool, existing);
    FakeImportRunner runner;
    LibraryRig rig(&runner);
    if (existing)
        await(rig.fx.service().addXtream("Antes", kPass, m_provider->base(), kUser));
    LibraryState* state = rig.open();
    m_provider->get(QStringLiteral("/control?fault=") + fault);
    const int before = state->cards()->count();
    addXtream(rig, server.isEmpty() ? m_provider->base() : server, kUser, password);
    QTRY_COMPARE_WITH_TIMEOUT(state->addForm()->errorText(), message, 20000);
    // The dialog stays with what was typed, ready for a correction.
    QVERIFY(state->addForm()->isOpen());
    QVERIFY(!state->addForm()->busy());
    QCOMPARE(state->addForm()->user(), kUser);
    QCOMPARE(rig.harness->find(QStringLiteral("addError"))->property("text").toString(), message);
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("addConfirm"));
    QCOMPARE(state->cards()->count(), before);
    QVERIFY(runner.jobs.isEmpty());
    if (QByteArray(QTest::currentDataTag()) == "same server and user")
        rig.shots(QStringLiteral("library-add-error"));
    // Escape closes it without a list.
    rig.harness->press(Qt::Key_Escape);
    QTRY_VERIFY(!state->addForm()->isOpen());
    QCOMPARE(rig.harness->focusedName(), QStringLiteral("addButton"));
}

void TestLibraryScreen::expiredAccount() {
    // The account check only refuses wrong credentials; an expired account is added and
    // its import says what is wrong.
    LibraryRig rig;
    LibraryState* state = rig.open();
    m_provider->get(QStringLiteral("/control?fault=expired"));
    addXtream(rig, m_provider->base(), kUser, kPass);
    QTRY_VERIFY_WITH_TIMEOUT(!state->addForm()->isOpen(), 20000);
    const QString expired = QStringLiteral("La cuenta IPTV no está activa (caducada, desactivada o "
                                           "bloqueada). Contacta con tu proveedor.");
    QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Error: ") + expired, 30000);
    QTRY_COMPARE(rig.cardText(0, "cardStatus"), expired);
    QVERIFY(state->cards()->cards().first().statusIsError);
}

void TestLibraryScreen::addM3uFile() {
    LibraryRig rig;
    LibraryState* state = rig.open();
    const QString path = rig.fx.folder() + QStringLiteral("/mi lista.m3u");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#EXTM3U\n#EXTINF:-1 "
               "group-title=\"Noticias\",Uno\nhttp://127.0.0.1:9/1.ts\n"
               "#EXTINF:-1 group-title=\"Noticias\",Dos\nhttp://127.0.0.1:9/2.ts\n");
    file.close();

    rig.activate(QStringLiteral("addButton"));
    rig.activate(QStringLiteral("kindM3u"));
    QTRY_VERIFY(rig.harness->find(QStringLiteral("playlistField"))->isVisible());
    QVERIFY(!rig.harness->find(QStringLiteral("serverField"))->isVisible());
    // A relative name is refused by the catalog; the absolute path is taken as a
    // file.
    rig.type(QStringLiteral("playlistField"), QStringLiteral("example.com/list.m3u"));
    // Return in the address field submits, as it does in the Xtream password field.
    rig.harness->press(Qt::Key_Return);
    QTRY_COMPARE(state->addForm()->errorText(),
                 QStringLiteral("Introduce una dirección http(s) o elige un archivo."));
    rig.focus(QStringLiteral("playlistField"));
    rig.harness->press(Qt::Key_A, Qt::ControlModifier);
    rig.harness->typeText(path);
    rig.activate(QStringLiteral("headersToggle"));
    QTRY_VERIFY(rig.harness->find(QStringLiteral("userAgentField"))->isVisible());
    // Both headers come into view, even where the fields no longer fit the window.
    QQuickItem* scroller = rig.harness->find(QStringLiteral("addScroller"));
    QQuickItem* referer = rig.harness->find(QStringLiteral("refererField"));
    QTRY_VERIFY(scroller->property("contentY").toReal() > 0 &&
                referer->mapToItem(scroller, QPointF(0, referer->height())).y() <=
                    scroller->height() + 0.5);
    QVERIFY(rig.harness->find(QStringLiteral("addScrollIndicator"))->isVisible());
    rig.type(QStringLiteral("userAgentField"), QStringLiteral("VLC/3.0"));
    rig.harness->screenshot(QStringLiteral("library-add-m3u-es-1280"));
    rig.activate(QStringLiteral("addConfirm"));
    QTRY_VERIFY(!state->addForm()->isOpen());
    QTRY_COMPARE_WITH_TIMEOUT(snackText().left(18), QStringLiteral("Lista actualizada:"), 30000);
    const Source row = rig.fx.service().repo().sources().first();
    QCOMPARE(row.name, QStringLiteral("Lista local"));
    QCOMPARE(row.url, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QCOMPARE(row.userAgent, std::optional<QString>("VLC/3.0"));
    QCOMPARE(state->cards()->cards().first().liveChip, QStringLiteral("2 canales"));
    QCOMPARE(rig.cardText(0, "cardSubtitle").left(6), QStringLiteral("M3U · "));
}

void TestLibraryScreen::refreshFailsThenSucceeds() {
    LibraryRig rig;
    const qint64 id =
        await(rig.fx.service().addXtream("Proveedor", kPass, m_provider->base(), kUser));
    LibraryState* state = rig.open();
    QCOMPARE(rig.cardText(0, "cardStatus"), QStringLiteral("Nunca actualizada"));

    m_provider->get(QStringLiteral("/control?fault=http403&action=get_live_streams"));
    // From the add button down to the card's first button with the arrows.
    rig.focus(QStringLiteral("addButton"));
    rig.harness->press(Qt::Key_Down);
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("refreshButton"));
    rig.harness->press(Qt::Key_Right);
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("editButton"));
    rig.harness->press(Qt::Key_Left);
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("refreshButton"));
    rig.harness->press(Qt::Key_Return);
    // While the list refreshes its refresh button takes no focus: the card's delete does.
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("deleteButton"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText().left(7), QStringLiteral("Error: "), 30000);
    const QString failure = rig.fx.service().status(id).message.value_or(QString());
    QVERIFY(!failure.isEmpty());
    QCOMPARE(snackText(), QStringLiteral("Error: ") + failure);
    QTRY_COMPARE(rig.cardText(0, "cardStatus"), failure);
    QVERIFY(state->cards()->cards().first().statusIsError);
    rig.shots(QStringLiteral("library-failed"));

    m_provider->get(QStringLiteral("/control?fault=none"));
    rig.activate(LibraryRig::inCard(rig.card(0), "refreshButton"));
    QTRY_COMPARE_WITH_TIMEOUT(snackText().left(18), QStringLiteral("Lista actualizada:"), 30000);
    QTRY_VERIFY(!state->cards()->cards().first().statusIsError);
    QCOMPARE(rig.cardText(0, "cardStatus").left(11), QStringLiteral("6 elementos"));
}

void TestLibraryScreen::editNameGuideAndHeaders() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success({}));
    };
    LibraryRig rig(&runner);
    const qint64 id =
        await(rig.fx.service().addM3u(QStringLiteral("http://g.example/epg.xml"), "Vieja",
                                      std::nullopt, "http://a.example/l.m3u", std::nullopt));
    LibraryState* state = rig.open();

    // The name alone: saved, no guide download.
    rig.activate(LibraryRig::inCard(rig.card(0), "editButton"));
    QTRY_VERIFY(state->editForm()->isOpen());
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("editName"));
    rig.harness->press(Qt::Key_A, Qt::ControlModifier);
    rig.harness->typeText(QStringLiteral("  Nueva  "));
    rig.activate(QStringLiteral("editSave"));
    QTRY_COMPARE(snackText(),
                 QStringLiteral("Cambios guardados. Actualiza la lista para aplicarlos."));
    QVERIFY(!state->editForm()->isOpen());
    QCOMPARE(rig.fx.service().repo().source(id)->name, QStringLiteral("Nueva"));
    QTRY_COMPARE(rig.cardText(0, "cardName"), QStringLiteral("Nueva"));
    QVERIFY(runner.jobs.isEmpty());

    // A header with a line break is refused in the dialog, which keeps its
    // fields.
    rig.activate(LibraryRig::inCard(rig.card(0), "editButton"));
    QTRY_VERIFY(state->editForm()->isOpen());
    rig.type(QStringLiteral("editUserAgent"), QStringLiteral("VLC"));
    state->editForm()->setProperty("userAgent", QStringLiteral("VLC\r\nX-Evil: 1"));
    rig.activate(QStringLiteral("editSave"));
    QTRY_COMPARE(state->editForm()->errorText(),
                 QStringLiteral("El User-Agent y el Referer no pueden llevar saltos de línea ni "
                                "caracteres de control."));
    QVERIFY(state->editForm()->isOpen());
    QCOMPARE(rig.fx.service().repo().source(id)->userAgent, std::nullopt);
    rig.shots(QStringLiteral("library-edit-error"));

    // Headers and a cleared guide: the guide refresh runs and has nothing to
    // fetch.
    state->editForm()->setProperty("userAgent", QStringLiteral(" VLC/3 "));
    rig.type(QStringLiteral("editReferer"), QStringLiteral("http://ref.example/"));
    rig.focus(QStringLiteral("editEpg"));
    rig.harness->press(Qt::Key_A, Qt::ControlModifier);
    rig.harness->press(Qt::Key_Delete);
    rig.activate(QStringLiteral("editSave"));
    QTRY_COMPARE(snackText(), QStringLiteral("Guía actualizada."));
    const Source row = *rig.fx.service().repo().source(id);
    QCOMPARE(row.epgUrl, std::nullopt);
    QCOMPARE(row.userAgent, std::optional<QString>("VLC/3"));
    QCOMPARE(row.referer, std::optional<QString>("http://ref.example/"));
    QCOMPARE(row.url, QStringLiteral("http://a.example/l.m3u"));

    // A new guide address downloads it.
    rig.activate(LibraryRig::inCard(rig.card(0), "editButton"));
    QTRY_VERIFY(state->editForm()->isOpen());
    rig.type(QStringLiteral("editEpg"), QStringLiteral("http://g.example/otra.xml"));
    rig.activate(QStringLiteral("editSave"));
    QTRY_COMPARE(runner.jobs.size(), 1);
    QCOMPARE(runner.jobs.first().kind, QStringLiteral("epg"));
    QTRY_COMPARE(snackText(), QStringLiteral("Guía actualizada."));
}

void TestLibraryScreen::deleteDuringImport() {
    FakeImportRunner runner;
    LibraryRig rig(&runner);
    const qint64 kept = await(rig.fx.service().addM3u(std::nullopt, "Otra", std::nullopt,
                                                      "http://b.example/l.m3u", std::nullopt));
    const qint64 id = await(rig.fx.service().addM3u(std::nullopt, "Grande", std::nullopt,
                                                    "http://a.example/l.m3u", std::nullopt));
    LibraryState* state = rig.open();
    QCOMPARE(state->cards()->count(), 2);
    QQuickItem* card = rig.card(1);
    rig.activate(LibraryRig::inCard(card, "refreshButton"));
    QTRY_COMPARE(runner.jobs.size(), 1);
    QTRY_VERIFY(state->cards()->card(id)->refreshing);
    QCOMPARE(rig.cardText(1, "cardStatus"),
             QStringLiteral("Actualizando… puedes seguir usando la app"));
    // Refresh and edit wait for the import; delete does not.
    QVERIFY(!LibraryRig::inCard(card, "refreshButton")->isEnabled());
    QVERIFY(!LibraryRig::inCard(card, "editButton")->isEnabled());
    QVERIFY(LibraryRig::inCard(card, "deleteButton")->isEnabled());
    rig.shots(QStringLiteral("library-importing"));

    rig.activate(LibraryRig::inCard(card, "deleteButton"));
    QTRY_VERIFY(state->dialog());
    QCOMPARE(state->dialog()->message(),
             QStringLiteral("Se eliminarán \"Grande\", su catálogo, sus "
                            "favoritos y su guía de este "
                            "dispositivo. No se puede deshacer."));
    // The safe answer has the first focus: Enter there keeps the list.
    QTRY_VERIFY(rig.harness->focused() && rig.harness->focused()->property("text") == "Cancelar");
    // Nothing behind the question is reached: not the card's own "Eliminar" below.
    QQuickItem* question = rig.harness->find(QStringLiteral("questionDialog"));
    QVERIFY(question);
    for (const int key : {int(Qt::Key_Down), int(Qt::Key_Up), int(Qt::Key_Left),
                          int(Qt::Key_Tab), int(Qt::Key_Backtab)}) {
        for (int i = 0; i < 3; ++i) {
            rig.harness->press(key);
            QVERIFY2(question->isAncestorOf(rig.harness->focused()),
                     qPrintable(rig.harness->focusedName()));
        }
    }
    rig.shots(QStringLiteral("library-delete-question"));
    rig.focus(PageHarness::findIn(question, QStringLiteral("dialogNo")));
    rig.harness->press(Qt::Key_Return);
    QTRY_VERIFY(!state->dialog());
    QVERIFY(rig.fx.service().repo().source(id));
    QCOMPARE(runner.last()->cancels, 0);
    // The focus is back on the button that asked.
    QTRY_COMPARE(rig.harness->focused(), LibraryRig::inCard(card, "deleteButton"));

    rig.activate(LibraryRig::inCard(card, "deleteButton"));
    QTRY_VERIFY(state->dialog());
    QTRY_VERIFY(rig.harness->focused() && rig.harness->focused()->property("text") == "Cancelar");
    rig.harness->press(Qt::Key_Right);
    QTRY_COMPARE(rig.harness->focused()->property("text").toString(), QStringLiteral("Eliminar"));
    rig.harness->press(Qt::Key_Return);
    // The import is asked to stop and the card says so until it has.
    QTRY_COMPARE(runner.last()->cancels, 1);
    QTRY_COMPARE(rig.cardText(1, "cardStatus"),
                 QStringLiteral("Deteniendo la importación para eliminar la lista…"));
    QVERIFY(!LibraryRig::inCard(card, "deleteButton")->isEnabled());
    QVERIFY(rig.fx.service().repo().source(id));
    rig.harness->screenshot(QStringLiteral("library-deleting-es-1280"));

    runner.last()->finish(ImportOutcome::cancelled());
    QTRY_COMPARE(snackText(), QStringLiteral("Lista eliminada."));
    // The focus never stays on the card that went (nor on the question's hidden buttons):
    // its delete button, disabled while the list went, handed it to the nearest one.
    QTRY_VERIFY(rig.card(0) && rig.card(0)->isAncestorOf(rig.harness->focused()));
    QVERIFY(rig.harness->focused()->isEnabled());
    QCOMPARE(state->cards()->count(), 1);
    QCOMPARE(state->cards()->cards().first().id, kept);
    QCOMPARE(rig.fx.service().repo().source(id), std::nullopt);
    // The cancelled import's answer is not shown over the delete's.
    rig.harness->settle(100);
    QCOMPARE(snackText(), QStringLiteral("Lista eliminada."));
}

void TestLibraryScreen::importCard() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success({}));
    };
    LibraryRig rig(&runner);
    // A server without user or password: the card shows, importing says what is
    // missing.
    QVariantMap account{{QStringLiteral("dns"), m_provider->base()}};
    LibraryState* state = rig.open(account);
    QVERIFY(state->showImportCard());
    QVERIFY(rig.harness->find(QStringLiteral("importCard"))->isVisible());
    rig.activate(QStringLiteral("importButton"));
    QTRY_COMPARE(snackText(),
                 QStringLiteral("Tu cuenta Lumivo todavía no tiene una lista configurada."));
    rig.shots(QStringLiteral("library-import-card"));

    // With the account's user and password it adds the list and imports it.
    account.insert(QStringLiteral("iptv_user"), kUser);
    account.insert(QStringLiteral("pass"), kPass);
    state->setAccountData(account);
    rig.activate(QStringLiteral("importButton"));
    QTRY_COMPARE_WITH_TIMEOUT(state->cards()->count(), 1, 20000);
    QCOMPARE(state->cards()->cards().first().name, QStringLiteral("Mi cuenta Lumivo"));
    QTRY_VERIFY(!state->showImportCard());
    QTRY_COMPARE(snackText().left(18), QStringLiteral("Lista actualizada:"));

    // The same server with any user counts as known.
    state->setAccountData({{QStringLiteral("dns_url"), m_provider->base() + "/"},
                           {QStringLiteral("user"), QStringLiteral("otro")}});
    QVERIFY(!state->showImportCard());
}

void TestLibraryScreen::fieldLimits() {
    // Each field of both dialogs stops taking characters at its limit, typed key by key.
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success({}));
    };
    LibraryRig rig(&runner);
    LibraryState* state = rig.open();
    const auto typePast = [&](const QString& field, int limit) {
        rig.type(field, QString(limit + 12, u'a'));
        QCOMPARE(rig.harness->find(field)->property("text").toString().size(), limit);
    };

    rig.activate(QStringLiteral("addButton"));
    QTRY_VERIFY(rig.harness->find(QStringLiteral("addDialog"))->isVisible());
    typePast(QStringLiteral("nameField"), 200);
    typePast(QStringLiteral("serverField"), 2048);
    typePast(QStringLiteral("userField"), 256);
    typePast(QStringLiteral("passwordField"), 256);
    AddListForm* add = state->addForm();
    QCOMPARE(add->name().size(), 200);
    QCOMPARE(add->server().size(), 2048);
    QCOMPARE(add->user().size(), 256);
    QCOMPARE(add->password().size(), 256);
    rig.activate(QStringLiteral("kindM3u"));
    QTRY_VERIFY(rig.harness->find(QStringLiteral("playlistField"))->isVisible());
    typePast(QStringLiteral("playlistField"), 2048);
    typePast(QStringLiteral("epgField"), 2048);
    rig.activate(QStringLiteral("headersToggle"));
    QTRY_VERIFY(rig.harness->find(QStringLiteral("refererField"))->isVisible());
    typePast(QStringLiteral("userAgentField"), 512);
    typePast(QStringLiteral("refererField"), 2048);
    QCOMPARE(add->playlistUrl().size(), 2048);
    QCOMPARE(add->referer().size(), 2048);
    rig.shots(QStringLiteral("library-add-limits"));
    rig.activate(QStringLiteral("addCancel"));
    QTRY_VERIFY(!add->isOpen());

    // A name already stored longer than the field (from before the limit) is cut to it
    // in the dialog, and typing adds nothing.
    const qint64 id = await(rig.fx.service().addM3u(std::nullopt, QString(300, u'n'), std::nullopt,
                                                    "http://a.example/l.m3u", std::nullopt));
    QTRY_COMPARE(state->cards()->count(), 1);
    rig.activate(LibraryRig::inCard(rig.card(0), "editButton"));
    QTRY_VERIFY(state->editForm()->isOpen());
    typePast(QStringLiteral("editName"), 200);
    typePast(QStringLiteral("editEpg"), 2048);
    typePast(QStringLiteral("editUserAgent"), 512);
    typePast(QStringLiteral("editReferer"), 2048);
    EditListForm* edit = state->editForm();
    QCOMPARE(edit->property("name").toString(), QString(200, u'n'));
    QCOMPARE(edit->property("epgUrl").toString().size(), 2048);
    QCOMPARE(edit->property("userAgent").toString().size(), 512);
    QCOMPARE(edit->property("referer").toString().size(), 2048);
    rig.harness->screenshot(QStringLiteral("library-edit-limits-es-1280"));
    rig.harness->press(Qt::Key_Escape);
    QTRY_VERIFY(!edit->isOpen());
    QCOMPARE(rig.fx.service().repo().source(id)->name, QString(300, u'n'));
}

LUMIVO_TEST_MAIN(TestLibraryScreen)
#include "tst_library_screen.moc"
