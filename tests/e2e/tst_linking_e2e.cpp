#include "e2e_driver.h"
#include "test_main.h"
#include "tool_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace lumivo::test;

namespace {

const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("clave-ana");
const QStringList kRailToLists{"live", "movies", "series", "search", "lists"};

QJsonObject linkingState(const ToolProcess& linking) {
    return QJsonDocument::fromJson(linking.get(QStringLiteral("/control/state"))).object();
}

} // namespace

// A new user links the real program to the web account: from "Mis listas" to the
// linking page, the code typed on the (fake) web, a list sent from there, confirmed on
// the device and imported from the provider.
class TestLinkingEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void listFromTheWeb();

private:
    std::unique_ptr<ToolProcess> m_provider;
    std::unique_ptr<ToolProcess> m_linking;
};

void TestLinkingEndToEnd::initTestCase() {
    const QString unavailable = E2eDriver::unavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "6", "--movies",
                                     "4", "--series", "2"});
    QVERIFY(m_provider->isRunning());
    m_linking = std::make_unique<ToolProcess>(QStringLiteral("fake_linking"));
    QVERIFY(m_linking->isRunning());
}

void TestLinkingEndToEnd::listFromTheWeb() {
    E2eDriver app;
    E2eDriver::Options options;
    // No account yet: the account server is only the linking server.
    options.accountServer = m_linking->base();
    options.environment.insert(QStringLiteral("LUMIVO_TEST_WEB_ACCOUNT_DOMAIN"),
                               QStringLiteral("cuenta.example"));
    QVERIFY(app.start(options));
    QVERIFY(app.waitForLine("page-frame: AppShell"));
    QVERIFY(app.waitForFocus("rail.home"));

    // "Mis listas", then its "Desde cuenta.example" button, the first in its title bar.
    for (const QString& name : kRailToLists) {
        QVERIFY(app.press("Down"));
        QVERIFY(app.waitForFocus("rail." + name));
    }
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return app.destination() == "lists"; }, 20000));
    QVERIFY(app.press("Right"));
    QVERIFY(app.waitForFocus("linkButton"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitForLine("page-frame: LinkDevicePage"));

    // The web types the code the page shows, then sends a list.
    QString code;
    QVERIFY(app.waitFor([&] {
        code = linkingState(*m_linking).value("last_code").toString();
        return !code.isEmpty();
    }));
    const qint64 session =
        QJsonDocument::fromJson(m_linking->get(QStringLiteral("/control/pair?code=") + code))
            .object()
            .value("session")
            .toInteger();
    QVERIFY(session > 0);
    const QJsonObject payload{{"v", 1},
                              {"kind", "xtream"},
                              {"name", "Casa"},
                              {"server", m_provider->base()},
                              {"username", kUser},
                              {"password", kPass}};
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("session"), QString::number(session));
    query.addQueryItem(QStringLiteral("payload"),
                       QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    const qint64 message =
        QJsonDocument::fromJson(
            m_linking->get(QStringLiteral("/control/send?") + query.toString(QUrl::FullyEncoded)))
            .object()
            .value("message")
            .toInteger();
    QVERIFY(message > 0);

    // The question comes with the next poll, "Añadir" first; the user says yes.
    QVERIFY(app.waitForFocus("dialogYes", 30000));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor(
        [&] { return app.snacks().contains("Lista añadida. Se está importando el catálogo."); },
        30000));
    // The page closes and the list imports whole.
    QVERIFY(app.waitFor([&] { return app.currentPage() == "AppShell"; }, 20000));
    QVERIFY(app.waitFor([&] { return app.itemsOfList("Casa") == 6 + 4 + 2; }));
    const QJsonArray acks = linkingState(*m_linking).value("acks").toArray();
    QCOMPARE(acks, QJsonArray({QJsonObject{{"id", message}, {"result", "imported"}}}));
    // The web session got this device's (then empty) list of lists first.
    QCOMPARE(linkingState(*m_linking).value("summaries").toArray().size(), 1);

    // Back leads home, then out of the program.
    QVERIFY(app.press("Escape"));
    QVERIFY(app.waitFor([&] { return app.destination() == "home"; }, 20000));
    QVERIFY(app.waitForFocus("rail.home"));
    QVERIFY(app.press("Escape"));
    const int exitCode = app.waitForExit();
    QVERIFY2(exitCode == 0, app.errors().right(4000).constData());
}

LUMIVO_TEST_MAIN(TestLinkingEndToEnd)
#include "tst_linking_e2e.moc"
