/*
 * Plays the web's side of device linking against the real page: a test queues a message for the
 * paired session, advances the manual clock by one poll, checks the question raised, answers it by
 * keyboard and then compares catalog, acknowledgement and snack bar. Lists that must exist
 * beforehand are put straight into the catalog before the page opens; messages follow the pairing,
 * since they need its session number. Each test has its own import runner and rig, but the two
 * helper processes are shared. The linking server's records can therefore hold entries of earlier
 * tests, so checks take the last summary and look up acknowledgements by message id.
 */
#include "link_device_rig.h"
#include "test_main.h"

#include <QQuickItem>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// The fake provider is started with this same pair, so a payload that carries it passes the
// account check. A test that wants a refusal swaps the password in the payload.
const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("s3cr3t-pw");

// Builds a version 1 payload, which has neither "op" nor "ref": it describes a whole list to add.
// The default name is the one the dialogs and the catalog are later compared with.
QJsonObject xtreamAdd(const QString& server, const QString& name = QStringLiteral("Casa")) {
    return {{"v", 1},           {"kind", "xtream"},  {"name", name},
            {"server", server}, {"username", kUser}, {"password", kPass}};
}

// The address is all that identifies such a list; no user or password goes with it. An empty name
// is passed on as it is, and the page then shows "Sin nombre".
QJsonObject m3uAdd(const QString& url, const QString& name) {
    return {{"v", 1}, {"kind", "m3u"}, {"name", name}, {"url", url}};
}

// Turns an add payload into a version 2 one aimed at a list the device already has. The payload is
// taken by value, so the caller's object stays as it was, and insert() overwrites the "v" of 1
// with 2 instead of adding a second key.
QJsonObject withRef(QJsonObject payload, const QString& op, const QString& ref) {
    payload.insert("v", 2);
    payload.insert("op", op);
    payload.insert("ref", ref);
    return payload;
}

} // namespace

// Lists received on the device-linking page, each confirmed (or not) by the user, against
// the fake linking server (real sealed boxes) and the real catalog service, whose account
// checks go to the fake provider.
class TestLinkDeviceLists : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this one once before the first test and init() before each of them.
    void initTestCase();
    void init();

    // Qt Test finds the tests as private slots and runs them in this order; a new one needs no
    // other registration.
    void summaryThenAddedList();
    void addOfAListThatExists();
    void updateDropsAnM3uPassword();
    void replaceOfTheSameList();
    void replaceByAnotherList();
    void duplicateReplaceRefused();
    void rejectedAndClickedBeside();
    void messageThatDoesNotOpen();
    void referenceToAGoneList();
    void acknowledgementFailsOnce();
    void refusedByTheCatalog();
    void closedWhileAsking();

private:
    // Opens the page and pairs the web with it.
    LinkDeviceState* openPaired(LinkRig& rig, qint64& session);
    qint64 addM3u(LinkRig& rig, const QString& url, const QString& name);

    // Both processes live as long as the test object. A LinkRig keeps a reference to the linking
    // one, so it must not be replaced while a rig exists.
    std::unique_ptr<ToolProcess> m_linking;
    std::unique_ptr<ToolProcess> m_provider;
};

void TestLinkDeviceLists::initTestCase() {
    // The expected texts contain "cuenta.example", so the domain is set before a page builds its
    // first text.
    qputenv("LUMIVO_TEST_WEB_ACCOUNT_DOMAIN", kTestDomain.toUtf8());
    m_linking = std::make_unique<ToolProcess>(QStringLiteral("fake_linking"));
    // A failed check here makes Qt Test skip the test functions, so none of them runs without its
    // server.
    QVERIFY(m_linking->isRunning());
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "3", "--movies",
                                     "2", "--series", "1"});
    QVERIFY(m_provider->isRunning());
}

void TestLinkDeviceLists::init() {
    // The server outlives the tests: a fault set by one that ended early would otherwise still be
    // active in the next.
    m_linking->get(QStringLiteral("/control?fault=none"));
    // The texts are one instance for the whole process, and the strings compared below are
    // Spanish.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// Gives nullptr when the page shows an error instead of a code, or when the server names no
// session: a reply without one reads as 0. The caller checks the pointer, because QVERIFY can only
// be used in a function returning void. The state goes away with the page, so it must not be used
// once the page has closed.
LinkDeviceState* TestLinkDeviceLists::openPaired(LinkRig& rig, qint64& session) {
    LinkDeviceState* state = rig.open();
    if (!state || !state->hasCode())
        return nullptr;
    session = rig.pair();
    return session > 0 ? state : nullptr;
}

// Goes to the catalog service directly and waits for the result, so the list is stored, and its id
// can be given a reference, when this returns.
qint64 TestLinkDeviceLists::addM3u(LinkRig& rig, const QString& url, const QString& name) {
    return await(rig.fx.service().addM3u(std::nullopt, name, std::nullopt, url, std::nullopt));
}

void TestLinkDeviceLists::summaryThenAddedList() {
    // Declared before the rig so that it is destroyed after it: the rig's destructor still drains
    // background work, and the fixture holds a pointer to the runner. The other tests keep the
    // same order.
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success({}));
    };
    LinkRig rig(*m_linking, &runner);
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    // Sent before the first poll, so that a single poll has both the new session and its message
    // to deal with.
    const qint64 message = webSends(*m_linking, session, xtreamAdd(m_provider->base()));

    // One poll: the waiting web gets its summary first, then the list is asked about.
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    // The page counts as busy for as long as its question is open. Tests that expect no question
    // wait for busy() to drop instead.
    QVERIFY(state->busy());
    // Earlier tests may have left summaries on the shared server; the last one is this test's,
    // which the session number confirms.
    const QJsonArray summaries = linkingState(*m_linking).value("summaries").toArray();
    QCOMPARE(summaries.last()["session"].toInteger(), session);
    QCOMPARE(summaries.last()["summary"]["lists"].toArray(), QJsonArray());
    // No lists: nothing to tell the user.
    QCOMPARE(rig.snacks, QStringList());

    const PendingDialog* dialog = state->dialog();
    QCOMPARE(dialog->title(), QStringLiteral("Lista recibida desde cuenta.example"));
    QCOMPARE(dialog->subject(), QStringLiteral("Casa"));
    // The host is shown without scheme or port, and the user name without the password.
    QCOMPARE(dialog->summary(), QStringLiteral("Xtream Codes · 127.0.0.1 · usuario ana"));
    QCOMPARE(dialog->message(),
             QStringLiteral(
                 "¿Quieres añadirla a este dispositivo? Si no la has enviado tú, recházala."));
    QCOMPARE(dialog->yesLabel(), QStringLiteral("Añadir"));
    QCOMPARE(dialog->noLabel(), QStringLiteral("Rechazar"));
    // Nothing would be deleted, so the focus starts on the yes button and Return alone accepts.
    // The destructive case is in replaceByAnotherList().
    QVERIFY(!dialog->destructive());
    QVERIFY(!dialog->outsideClickAnswers());
    // The key press further down goes to whatever has the focus, so the dialog must have placed it
    // first.
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Añadir"));
    // Polls that come while the question waits do nothing.
    QVERIFY(rig.poll());
    // An equal count shows that the extra poll sent no second summary. poll() returned true at
    // once because the dialog is still there.
    QCOMPARE(linkingState(*m_linking).value("summaries").toArray().size(), summaries.size());
    rig.shots(QStringLiteral("link-dialog-add"));

    rig.harness->press(Qt::Key_Return);
    // The page closes itself after a successful answer. The checks that follow do not wait, so the
    // list must be stored and the acknowledgement delivered before the page closes; only the start
    // of the import may come later, hence its QTRY. Neither state nor dialog may be used from here
    // on.
    QTRY_COMPARE(Navigator::instance().depth(), 0);
    const QList<Source> lists = rig.fx.service().repo().sources();
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists[0].name, QStringLiteral("Casa"));
    QCOMPARE(rig.fx.secretOf(lists[0]),
             std::optional<SourceSecret>(SourceSecret::xtream(kUser, kPass)));
    QCOMPARE(acksOf(*m_linking, message), QStringList{"imported"});
    QTRY_COMPARE(listImports(runner), QList<qint64>{lists[0].id});
    QCOMPARE(rig.snacks.last(), QStringLiteral("Lista añadida. Se está importando el catálogo."));
}

void TestLinkDeviceLists::addOfAListThatExists() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    // Server, user and password are those of the payload and only the name differs, so a changed
    // name at the end can only come from an update of this list.
    const qint64 id = await(
        rig.fx.service().addXtream(QStringLiteral("Salón"), kPass, m_provider->base(), kUser));
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    const qint64 message =
        webSends(*m_linking, session, xtreamAdd(m_provider->base(), QStringLiteral("Casa")));
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    // The summary named the list the device has; the user is told the web sees it.
    const QJsonArray lists =
        linkingState(*m_linking).value("summaries").toArray().last()["summary"]["lists"].toArray();
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists[0]["name"].toString(), QStringLiteral("Salón"));
    QCOMPARE(lists[0]["kind"].toString(), QStringLiteral("xtream"));
    QCOMPARE(lists[0]["host"].toString(), QStringLiteral("127.0.0.1"));
    QCOMPARE(lists[0]["epg"].toBool(), true);
    // The notice on screen promises that no user names are sent; this holds the summary to it.
    QVERIFY(!lists[0].toObject().contains("username"));
    // Compared with the first snack because the notice comes with the summary, before the question
    // is answered. With an empty catalog it is not shown at all, as summaryThenAddedList() checks.
    QCOMPARE(rig.snacks.first(),
             QStringLiteral("cuenta.example ya ve el nombre de tus listas (enviado cifrado, sin "
                            "usuarios ni contraseñas)."));
    // The reference is the web's only handle on the list. Resolving it through a second client
    // over the same secrets shows that it was stored, not just sent.
    QCOMPARE(await(rig.sideClient()->sourceIdForRef(lists[0]["ref"].toString())),
             std::optional<qint64>(id));

    QCOMPARE(state->dialog()->message(),
             QStringLiteral("Ya tienes esta lista en el dispositivo («Salón»). ¿Quieres "
                            "actualizarla con los datos recibidos? Se conservan tus favoritos. Si "
                            "no la has enviado tú, recházala."));
    QCOMPARE(state->dialog()->yesLabel(), QStringLiteral("Actualizar"));
    rig.shots(QStringLiteral("link-dialog-add-existing"));
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Actualizar"));
    rig.harness->press(Qt::Key_Return);
    QTRY_COMPARE(Navigator::instance().depth(), 0);
    // The list is renamed in place, not added twice.
    QCOMPARE(rig.fx.service().repo().sources().size(), 1);
    QCOMPARE(rig.fx.service().repo().source(id)->name, QStringLiteral("Casa"));
    QCOMPARE(acksOf(*m_linking, message), QStringList{"imported"});
    // The import runs under the old id, since the row was updated and not replaced.
    QTRY_COMPARE(listImports(runner), QList<qint64>{id});
    QCOMPARE(rig.snacks.last(),
             QStringLiteral("Lista actualizada. Se está actualizando el catálogo."));
}

void TestLinkDeviceLists::updateDropsAnM3uPassword() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    const qint64 id = addM3u(rig, QStringLiteral("http://lists.example/tv.m3u"), "Tele");
    // References are kept in the secure store that both clients share, so one made here is known
    // to the page when the message arrives.
    const QString ref = await(rig.sideClient()->refFor(id));
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    // An update carries the reference and the fields to change, nothing else. It has no "url",
    // which is why the address must come out unchanged.
    const QJsonObject update{{"v", 2},           {"op", "update"},      {"ref", ref},
                             {"name", "Tele 2"}, {"password", "nueva"}, {"user_agent", "Caja/1.0"}};
    const qint64 message = webSends(*m_linking, session, update);
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    QCOMPARE(state->dialog()->subject(), QStringLiteral("Tele 2"));
    // The dialog names what the payload carries, with the new name in full but the password only
    // mentioned. That the password is dropped shows only in the secret compared at the end.
    QCOMPARE(state->dialog()->summary(),
             QStringLiteral("Cambios: nombre «Tele 2», contraseña nueva, User-Agent"));
    QCOMPARE(state->dialog()->message(),
             QStringLiteral("La web quiere modificar «Tele». Se conservan sus favoritos e "
                            "historial. ¿Aplicar los cambios? Si no lo has pedido tú, recházalo."));
    QCOMPARE(state->dialog()->yesLabel(), QStringLiteral("Aplicar"));
    rig.shots(QStringLiteral("link-dialog-update"));
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Aplicar"));
    rig.harness->press(Qt::Key_Return);
    QTRY_COMPARE(Navigator::instance().depth(), 0);
    const Source list = *rig.fx.service().repo().source(id);
    QCOMPARE(list.name, QStringLiteral("Tele 2"));
    QCOMPARE(list.userAgent, std::optional<QString>("Caja/1.0"));
    // An M3U list has no password: its secret is its address, unchanged.
    QCOMPARE(rig.fx.secretOf(list),
             std::optional<SourceSecret>(SourceSecret::m3u("http://lists.example/tv.m3u")));
    QCOMPARE(acksOf(*m_linking, message), QStringList{"imported"});
    QCOMPARE(rig.snacks.last(),
             QStringLiteral("Lista modificada. Se está actualizando el catálogo."));
}

void TestLinkDeviceLists::replaceOfTheSameList() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    const qint64 id = await(
        rig.fx.service().addXtream(QStringLiteral("Salón"), kPass, m_provider->base(), kUser));
    const QString ref = await(rig.sideClient()->refFor(id));
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    // Server and user are still those of «Salón». A new name and password do not make it another
    // account, so the replacement becomes an update in place.
    QJsonObject replace = withRef(xtreamAdd(m_provider->base(), "Salón nuevo"), "replace", ref);
    replace.insert("password", "otra-clave");
    const qint64 message = webSends(*m_linking, session, replace);
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    QCOMPARE(state->dialog()->message(),
             QStringLiteral("La web quiere sustituir «Salón» por los datos recibidos, que son de "
                            "la misma cuenta: se actualizará conservando sus favoritos. "
                            "¿Sustituir? Si no lo has pedido tú, recházalo."));
    QCOMPARE(state->dialog()->yesLabel(), QStringLiteral("Sustituir"));
    // Nothing is lost by saying yes, so unlike a replacement by another list this one starts with
    // the focus on "Sustituir".
    QVERIFY(!state->dialog()->destructive());
    rig.shots(QStringLiteral("link-dialog-replace-same"));
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Sustituir"));
    rig.harness->press(Qt::Key_Return);
    QTRY_COMPARE(Navigator::instance().depth(), 0);
    QCOMPARE(rig.fx.service().repo().sources().size(), 1);
    // Looked up by the old id: the row must have survived, with the name and password of the
    // payload.
    const Source list = *rig.fx.service().repo().source(id);
    QCOMPARE(list.name, QStringLiteral("Salón nuevo"));
    QCOMPARE(rig.fx.secretOf(list),
             std::optional<SourceSecret>(SourceSecret::xtream(kUser, "otra-clave")));
    QCOMPARE(acksOf(*m_linking, message), QStringList{"imported"});
    QCOMPARE(rig.snacks.last(),
             QStringLiteral("Lista actualizada. Se está actualizando el catálogo."));
}

void TestLinkDeviceLists::replaceByAnotherList() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    // An M3U list replaced by an Xtream account cannot be the same list, so this takes the path
    // that deletes the old one.
    const qint64 old = addM3u(rig, QStringLiteral("http://lists.example/old.m3u"), "Vieja");
    const QString ref = await(rig.sideClient()->refFor(old));
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    const qint64 message = webSends(
        *m_linking, session, withRef(xtreamAdd(m_provider->base(), "Nueva"), "replace", ref));
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    QCOMPARE(state->dialog()->message(),
             QStringLiteral("La web quiere sustituir «Vieja» por esta lista. Se borrarán «Vieja», "
                            "su catálogo, sus favoritos y su historial. ¿Sustituir? Si no lo has "
                            "pedido tú, recházalo."));
    QVERIFY(state->dialog()->destructive());
    // Yes deletes a list: the safe answer has the first focus.
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Rechazar"));
    rig.shots(QStringLiteral("link-dialog-replace-other"));
    // "Rechazar" stands to the left of the yes button, so one step right reaches "Sustituir".
    rig.harness->press(Qt::Key_Right);
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Sustituir"));
    rig.harness->press(Qt::Key_Return);
    QTRY_COMPARE(Navigator::instance().depth(), 0);

    const QList<Source> lists = rig.fx.service().repo().sources();
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists[0].name, QStringLiteral("Nueva"));
    // A new id shows that the old row was not reused, so its favourites and history cannot pass to
    // the new list.
    QVERIFY(lists[0].id != old);
    QCOMPARE(acksOf(*m_linking, message), QStringList{"imported"});
    QCOMPARE(rig.snacks.last(),
             QStringLiteral("Lista sustituida. Se está importando el catálogo."));
    // The web's reference follows the new list: its next update reaches it.
    QCOMPARE(await(rig.sideClient()->sourceIdForRef(ref)), std::optional<qint64>(lists[0].id));
    // The first page closed after its answer. This opens another and overwrites session, so the
    // next message goes to the new pairing.
    LinkDeviceState* again = openPaired(rig, session);
    QVERIFY(again);
    const qint64 update =
        webSends(*m_linking, session, {{"v", 2}, {"op", "update"}, {"ref", ref}, {"name", "Otra"}});
    QVERIFY(rig.poll());
    QTRY_VERIFY(again->dialog());
    // 30 characters reach just past the name: 24 for the words and their spaces, one for «, five
    // for "Nueva".
    QCOMPARE(again->dialog()->message().left(30), QStringLiteral("La web quiere modificar «Nueva"));
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Aplicar"));
    rig.harness->press(Qt::Key_Return);
    QTRY_COMPARE(Navigator::instance().depth(), 0);
    QCOMPARE(rig.fx.service().repo().source(lists[0].id)->name, QStringLiteral("Otra"));
    QCOMPARE(acksOf(*m_linking, update), QStringList{"imported"});
}

void TestLinkDeviceLists::duplicateReplaceRefused() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    const qint64 first = addM3u(rig, QStringLiteral("http://lists.example/a.m3u"), "Primera");
    // The list that stands in the way: the replacement below has this address, so carrying it out
    // would leave the device with the same list twice.
    addM3u(rig, QStringLiteral("http://lists.example/b.m3u"), "Segunda");
    const QString ref = await(rig.sideClient()->refFor(first));
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    const qint64 message = webSends(
        *m_linking, session,
        withRef(m3uAdd(QStringLiteral("http://lists.example/b.m3u"), "B"), "replace", ref));
    QVERIFY(rig.poll());
    // A refusal leaves the page open, so the end of the work shows in busy() and not in the
    // navigator's depth.
    QTRY_VERIFY(!state->busy());
    // Refused without a question; both lists stay.
    QVERIFY(!state->dialog());
    QCOMPARE(acksOf(*m_linking, message), QStringList{"failed"});
    // The text names «Segunda», the list already there, not «Primera», which the web asked to
    // replace.
    QCOMPARE(rig.snacks.last(),
             QStringLiteral("No se pudo sustituir: ya tienes esa lista («Segunda»)."));
    QCOMPARE(rig.fx.service().repo().sources().size(), 2);
    QVERIFY(Navigator::instance().depth() > 0);
}

void TestLinkDeviceLists::rejectedAndClickedBeside() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    // The null name stands for a list the web sent without one.
    const qint64 message = webSends(
        *m_linking, session, m3uAdd(QStringLiteral("http://lists.example/x.m3u"), QString()));
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    QCOMPARE(state->dialog()->subject(), QStringLiteral("Sin nombre"));
    QCOMPARE(state->dialog()->summary(), QStringLiteral("Lista M3U · lists.example"));
    // A click beside the question does not answer it.
    QTest::mouseClick(rig.harness->window(), Qt::LeftButton, {}, QPoint(8, 8));
    // A wrong answer would arrive through the event loop, and its absence cannot be waited for;
    // this gives it time to show before the checks.
    rig.harness->settle(50);
    QVERIFY(state->dialog());
    QVERIFY(acksOf(*m_linking, message).isEmpty());
    // "Rechazar" does.
    rig.harness->press(Qt::Key_Left);
    // Return would accept the list if the focus had not yet moved off "Añadir".
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Rechazar"));
    rig.harness->press(Qt::Key_Return);
    QTRY_VERIFY(!state->busy());
    QVERIFY(!state->dialog());
    QCOMPARE(acksOf(*m_linking, message), QStringList{"rejected"});
    QCOMPARE(rig.snacks.last(), QStringLiteral("Configuración rechazada."));
    QVERIFY(rig.fx.service().repo().sources().isEmpty());
    // A rejected list must leave no trace: no row in the catalog and no import job of any kind.
    QVERIFY(runner.jobs.isEmpty());
    // The page stays for the next list.
    QVERIFY(Navigator::instance().depth() > 0);
    // The dialog's buttons are gone, so the focus has to return to the page, or keyboard users
    // would have nowhere to go on from.
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("linkBack"));
}

void TestLinkDeviceLists::messageThatDoesNotOpen() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    // The payload itself is a valid add, so the refusal can only come from the garbage flag.
    const qint64 message =
        webSends(*m_linking, session, xtreamAdd(m_provider->base()), /*garbage=*/true);
    QVERIFY(rig.poll());
    QTRY_VERIFY(!state->busy());
    // Content that cannot be read gives nothing to ask about, so it is answered as failed without
    // a question.
    QVERIFY(!state->dialog());
    QCOMPARE(acksOf(*m_linking, message), QStringList{"failed"});
    QCOMPARE(rig.snacks.last(), QStringLiteral("El contenido recibido no es válido."));
    QVERIFY(rig.fx.service().repo().sources().isEmpty());
}

void TestLinkDeviceLists::referenceToAGoneList() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    // The web knew the newest list; it was deleted and another list added since, which
    // once got the same id.
    const qint64 gone = addM3u(rig, QStringLiteral("http://lists.example/gone.m3u"), "Borrada");
    // Taken while the list still exists; after the deletion it is a reference whose target is
    // gone.
    const QString ref = await(rig.sideClient()->refFor(gone));
    await(rig.fx.service().deleteSource(gone));
    const qint64 other = addM3u(rig, QStringLiteral("http://lists.example/other.m3u"), "Otra");
    // Were the id given out again, the old reference could lead to «Otra» and the update would
    // rename the wrong list.
    QVERIFY(other != gone);
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    const qint64 update =
        webSends(*m_linking, session, {{"v", 2}, {"op", "update"}, {"ref", ref}, {"name", "X"}});
    // A reference this device never made. Both messages wait for the same poll, and each must get
    // its own acknowledgement.
    const qint64 unknown =
        webSends(*m_linking, session,
                 {{"v", 2}, {"op", "update"}, {"ref", "sin-lista-0123"}, {"name", "Y"}});
    QVERIFY(rig.poll());
    QTRY_VERIFY(!state->busy());
    QVERIFY(!state->dialog());
    QCOMPARE(acksOf(*m_linking, update), QStringList{"failed"});
    QCOMPARE(acksOf(*m_linking, unknown), QStringList{"failed"});
    QCOMPARE(rig.snacks.last(),
             QStringLiteral("La lista que la web quería cambiar ya no está en este dispositivo."));
    // Neither "X" nor "Y" may have reached the list that remains.
    QCOMPARE(rig.fx.service().repo().source(other)->name, QStringLiteral("Otra"));
}

void TestLinkDeviceLists::acknowledgementFailsOnce() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    const qint64 message = webSends(*m_linking, session, xtreamAdd(m_provider->base()));
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    // Set only once the question is open: pairing and summary are already through, so the fault
    // meets the acknowledgement of this answer.
    m_linking->get(QStringLiteral("/control?fault=ack_fails_once"));
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Añadir"));
    rig.harness->press(Qt::Key_Return);
    // The list is added, imports and the user is told, whatever the server heard.
    QTRY_COMPARE(Navigator::instance().depth(), 0);
    QCOMPARE(rig.fx.service().repo().sources().size(), 1);
    const qint64 id = rig.fx.service().repo().sources().first().id;
    QTRY_COMPARE(listImports(runner), QList<qint64>{id});
    QCOMPARE(rig.snacks.last(), QStringLiteral("Lista añadida. Se está importando el catálogo."));
    // The server has recorded no answer, so for it the message is still undelivered.
    QVERIFY(acksOf(*m_linking, message).isEmpty());

    // The message comes again and meets the list it made.
    LinkDeviceState* again = rig.open();
    // Opened without pairing again: the message still waits from the first session, and the page
    // must pick it up.
    QVERIFY(again);
    QVERIFY(rig.poll());
    QTRY_VERIFY(again->dialog());
    // 47 characters are the whole first sentence up to the closing bracket, which names the list
    // made on the first visit.
    QCOMPARE(again->dialog()->message().left(47),
             QStringLiteral("Ya tienes esta lista en el dispositivo («Casa»)"));
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Actualizar"));
    rig.harness->press(Qt::Key_Return);
    QTRY_COMPARE(Navigator::instance().depth(), 0);
    QCOMPARE(rig.fx.service().repo().sources().size(), 1);
    // The whole list is compared, so exactly one acknowledgement has been recorded over both
    // visits. The second delivery updated the list, which is why the count above is still 1.
    QCOMPARE(acksOf(*m_linking, message), QStringList{"imported"});
}

void TestLinkDeviceLists::refusedByTheCatalog() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    // The provider does not take the password the web sent.
    QJsonObject wrong = xtreamAdd(m_provider->base());
    // Replaces the password already in the payload; user and server stay right, so the password
    // alone causes the refusal.
    wrong.insert("password", "mala");
    const qint64 message = webSends(*m_linking, session, wrong);
    QVERIFY(rig.poll());
    // The question comes even though the account is wrong: the catalog refuses it only after the
    // user has said yes.
    QTRY_VERIFY(state->dialog());
    QTRY_COMPARE(rig.focusedText(), QStringLiteral("Añadir"));
    rig.harness->press(Qt::Key_Return);
    QTRY_VERIFY(!state->busy());
    QCOMPARE(acksOf(*m_linking, message), QStringList{"failed"});
    QCOMPARE(
        rig.snacks.last(),
        QStringLiteral("No se pudo aplicar: Credenciales IPTV no válidas para este servidor."));
    QVERIFY(rig.fx.service().repo().sources().isEmpty());
    // The page stays open, so the web can send corrected data without pairing through a new page.
    QVERIFY(Navigator::instance().depth() > 0);
}

void TestLinkDeviceLists::closedWhileAsking() {
    FakeImportRunner runner;
    LinkRig rig(*m_linking, &runner);
    qint64 session = 0;
    LinkDeviceState* state = openPaired(rig, session);
    QVERIFY(state);
    const qint64 message = webSends(*m_linking, session, xtreamAdd(m_provider->base()));
    QVERIFY(rig.poll());
    QTRY_VERIFY(state->dialog());
    // Counted before closing, so that any message added later is noticed whatever its text.
    const int before = int(rig.snacks.size());
    Navigator::instance().pop();
    // rig.state is a QPointer and turns null when the page's state is destroyed. The local state
    // pointer dangles from here on and must not be used.
    QTRY_VERIFY(!rig.state);
    // Work begun before the page closed gets time to finish, so a late answer or snack would show
    // up in the checks.
    rig.harness->settle(200);
    // Nothing answered, nothing said: the message waits for the next visit.
    QVERIFY(acksOf(*m_linking, message).isEmpty());
    QCOMPARE(rig.snacks.size(), before);
    QVERIFY(rig.fx.service().repo().sources().isEmpty());
    // No timer of the page is left running.
    rig.fx.timers.advance(10'000);
    // The timers are manual, so the jump of 10'000 ms fires whatever falls due within it; a poll
    // left behind would run then.
    QCOMPARE(rig.snacks.size(), before);
}

// The class with Q_OBJECT is defined in a .cpp, so the output of moc has to be included here,
// after the class it refers to.
LUMIVO_TEST_MAIN(TestLinkDeviceLists)
#include "tst_link_device_lists.moc"
