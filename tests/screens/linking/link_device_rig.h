#pragma once

#include "async_test.h"
#include "catalog_service_fixture.h"
#include "page_harness.h"
#include "tool_process.h"

#include "screens/linking/link_device_page.h"
#include "screens/linking/link_device_state.h"
#include "ui/catalog_async.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

#include <memory>

namespace lumivo::test {

// The domain the page's texts name in these tests.
inline const QString kTestDomain = QStringLiteral("cuenta.example");

inline QJsonObject linkingState(const ToolProcess& linking) {
    return QJsonDocument::fromJson(linking.get(QStringLiteral("/control/state"))).object();
}

// What the web would do: type the code, then send a list sealed to the device.
inline qint64 webPairs(const ToolProcess& linking, const QString& code) {
    return QJsonDocument::fromJson(linking.get(QStringLiteral("/control/pair?code=") + code))
        .object()
        .value("session")
        .toInteger();
}

inline qint64 webSends(const ToolProcess& linking, qint64 session, const QJsonObject& payload,
                       bool garbage = false) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("session"), QString::number(session));
    query.addQueryItem(QStringLiteral("payload"),
                       QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)));
    if (garbage)
        query.addQueryItem(QStringLiteral("garbage"), QStringLiteral("1"));
    const QByteArray reply =
        linking.get(QStringLiteral("/control/send?") + query.toString(QUrl::FullyEncoded));
    return QJsonDocument::fromJson(reply).object().value("message").toInteger();
}

// The acknowledgements the server received for one message, as "result" texts.
inline QStringList acksOf(const ToolProcess& linking, qint64 message) {
    QStringList out;
    for (const QJsonValue& ack : linkingState(linking).value("acks").toArray())
        if (ack["id"].toInteger() == message)
            out << ack["result"].toString();
    return out;
}

// The lists whose import was started, in order; the guide downloads that follow a
// list's import are left out.
inline QList<qint64> listImports(const FakeImportRunner& runner) {
    QList<qint64> ids;
    for (const ImportJob& job : runner.jobs)
        if (job.kind != u"epg")
            ids << job.sourceId;
    return ids;
}

// The linking page over a catalog of its own, shown in the real frame, against the
// fake linking server; the page's clock and timers are the catalog's manual ones, set
// to the real time so that the server's expiry times mean what they say.
class LinkRig {
public:
    LinkRig(const ToolProcess& linking, FakeImportRunner* runner, int width = 1280)
        : fx(runner)
        , m_linking(linking) {
        // Imports end at once unless a test says otherwise: one left running would stay
        // suspended past the end of the test.
        if (runner && !runner->answer)
            runner->answer = [](const ImportJob&) {
                return std::optional<ImportOutcome>(ImportOutcome::success({}));
            };
        fx.clock.set(QDateTime::currentMSecsSinceEpoch());
        CatalogService::useForTests(&fx.service());
        // The process-wide runner first: it is the one that ends with the application.
        CatalogAsync::instance();
        CatalogAsync::useDatabaseForTests(fx.service().dbPath());
        Snackbar::useTimersForTests(fx.timers);
        LinkDeviceServices services = LinkDeviceServices::standard();
        services.catalog = [this]() -> CatalogService& { return fx.service(); };
        services.clock = &fx.clock;
        services.timers = &fx.timers;
        services.linking.server = linking.base();
        services.linking.store = store();
        services.linking.timeout = std::chrono::seconds(5);
        LinkDeviceServices::useForTests(services);
        QObject::connect(&Snackbar::instance(), &Snackbar::changed, &m_context, [this] {
            if (Snackbar::instance().visible())
                snacks << Snackbar::instance().text();
        });
        harness = std::make_unique<PageHarness>(width, 720);
    }
    ~LinkRig() {
        harness.reset();
        CatalogAsync::instance().drain();
        LinkDeviceServices::useForTests(std::nullopt);
        Snackbar::useTimersForTests(TimerSource::system());
        CatalogService::useForTests(nullptr);
    }

    // The secure store of the page's linking client; a test may put another in place
    // before the page opens.
    [[nodiscard]] SecureStorageService* store() { return m_store ? m_store : &fx.secure().store(); }
    void useStore(SecureStorageService* other) {
        m_store = other;
        LinkDeviceServices services = LinkDeviceServices::current();
        services.linking.store = store();
        LinkDeviceServices::useForTests(services);
    }

    // A client of its own over the same secrets: what the page's client knows (the
    // references), without going through the page.
    [[nodiscard]] std::unique_ptr<LinkingService> sideClient() {
        return await(LinkDevicePage::createForApp());
    }

    // Opens the page and waits for its first code (or its error view).
    LinkDeviceState* open() {
        harness->push(QStringLiteral("LinkDevicePage"));
        state = harness->state<LinkDeviceState>();
        if (state)
            harness->waitFor(
                [this] {
                    return !state->loading() && (state->hasCode() || state->errorText() != "");
                },
                10000);
        return state;
    }

    // The web types the page's code.
    qint64 pair() { return webPairs(m_linking, state->code()); }

    // One poll period; waits until the poll has handled everything or asks a question.
    bool poll() {
        fx.timers.advance(LinkDevicePage::kPollInterval.count());
        return harness->waitFor(
            [this] { return !state || !state->busy() || state->dialog() != nullptr; }, 10000);
    }

    [[nodiscard]] bool pageOpen() const { return Navigator::instance().depth() > 0 && state; }
    [[nodiscard]] QString focusedText() const {
        QQuickItem* item = harness->focused();
        return item ? item->property("text").toString() : QString();
    }

    // Pictures for a person to look at: Spanish and English, full width and narrower.
    void shots(const QString& name) { harness->shots(name); }

    CatalogServiceFixture fx;
    std::unique_ptr<PageHarness> harness;
    QPointer<LinkDeviceState> state;
    QStringList snacks;

private:
    const ToolProcess& m_linking;
    SecureStorageService* m_store = nullptr;
    QObject m_context;
};

} // namespace lumivo::test
