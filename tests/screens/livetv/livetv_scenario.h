#pragma once

// A live TV page's world for tests: a seeded catalog file read through a real catalog
// service, list secrets in memory (a read can be held to come late), a quality service
// on the manual clock whose probes stay queued, and a player that records what it was
// asked to play and answers when the test says so.

#include "async_test.h"
#include "fake_import_runner.h"
#include "manual_clock.h"
#include "secure_store_fixture.h"
#include "seeded_catalog.h"

#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "screens/livetv/live_tv_services.h"
#include "screens/livetv/live_tv_state.h"
#include "ui/catalog_async.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QFuture>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>

#include <QCoroFuture>

#include <functional>
#include <memory>
#include <optional>

namespace lumivo::test {

// Secrets in memory. A held key answers its reads only once released.
class HeldSecrets : public SecretBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (m_failing.contains(key))
            throw SecureStoreError(SecureStoreFailure::failed,
                                   QStringLiteral("El almacén seguro no responde."), {});
        if (const auto gate = m_gates.value(key)) {
            QFuture<void> opened = gate->future();
            co_await opened;
        }
        const auto it = m_values.constFind(key);
        co_return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }
    QCoro::Task<> write(QString key, QString value) override {
        m_values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        m_values.remove(key);
        co_return;
    }

    void hold(const QString& key) {
        auto gate = std::make_shared<QPromise<void>>();
        gate->start();
        m_gates.insert(key, gate);
    }
    void release(const QString& key) {
        if (const auto gate = m_gates.take(key))
            gate->finish();
    }
    void releaseAll() {
        for (const QString& key : m_gates.keys())
            release(key);
    }
    void fail(const QString& key) { m_failing.insert(key); }

private:
    QHash<QString, QString> m_values;
    QHash<QString, std::shared_ptr<QPromise<void>>> m_gates;
    QSet<QString> m_failing;
};

// A quality record as a finished probe leaves it.
inline ChannelQuality probed(qint64 nowMs, int height, double speed = 1.5) {
    ChannelQuality q;
    q.status = QualityStatus::ok;
    q.checkedAt = nowMs - 1000;
    VideoInfo v;
    v.codec = QStringLiteral("h264");
    v.width = height * 16 / 9;
    v.height = height;
    v.fps = 25.0;
    q.video = v;
    q.speedRatio = speed;
    q.kbps = 4000;
    q.speedAt = nowMs - 1000;
    return q;
}

inline ChannelQuality offline(qint64 nowMs) {
    ChannelQuality q;
    q.status = QualityStatus::offline;
    q.checkedAt = nowMs - 1000;
    return q;
}

// The statements of the catalog's background connection, on which the page reads its
// pages of channels and the guide's refresh. Read after the jobs have run (spin).
class BackgroundStatements {
public:
    BackgroundStatements() {
        std::function<void(CatalogSession&)> open = [this](CatalogSession& s) {
            m_log.emplace(s.db.connection());
        };
        await(CatalogAsync::instance().run<void>(std::move(open)));
    }
    ~BackgroundStatements() {
        std::function<void(CatalogSession&)> close = [this](CatalogSession&) { m_log.reset(); };
        await(CatalogAsync::instance().run<void>(std::move(close)));
    }
    BackgroundStatements(const BackgroundStatements&) = delete;
    BackgroundStatements& operator=(const BackgroundStatements&) = delete;

    [[nodiscard]] QStringList matching(const QString& part) {
        CatalogAsync::instance().drain();
        return m_log->matching(part);
    }
    [[nodiscard]] QStringList statements() {
        CatalogAsync::instance().drain();
        return m_log->statements();
    }

private:
    std::optional<StatementLog> m_log;
};

class LiveTvScenario {
public:
    static constexpr qint64 kNow = 1'700'000'000'000;

    LiveTvScenario()
        : clock(kNow)
        , timers(clock)
        , seed(clock)
        , secrets(std::make_shared<HeldSecrets>())
        , secure(secrets, 2560) {
        CatalogServiceOptions options;
        options.supportFolder = QFileInfo(seed.path()).absolutePath();
        options.secureStore = &secure;
        options.importRunner = imports.runner();
        options.preferences = catalogPreferences.store();
        options.clock = &clock;
        options.timers = &timers;
        options.random = &random;
        service = std::make_unique<CatalogService>(std::move(options));
        CatalogAsync::useDatabaseForTests(service->dbPath());
        makeQuality();
    }

    ~LiveTvScenario() {
        // A page still waiting for its player or a secret finishes its work first.
        closePlayer();
        secrets->releaseAll();
        QCoreApplication::processEvents();
        CatalogAsync::instance().drain();
        QCoreApplication::processEvents();
    }

    // A new quality service that starts from `records` (by stream address), as the
    // stored records of an earlier run. Its probes stay queued (paused).
    void makeQuality(const QHash<QString, ChannelQuality>& records = {}) {
        QJsonObject stored;
        for (auto it = records.begin(); it != records.end(); ++it)
            stored.insert(ChannelQualityService::keyFor(it.key()), it.value().toJson());
        qualityPreferences.store().setString(
            ChannelQualityService::kStoreKey,
            QString::fromUtf8(QJsonDocument(stored).toJson(QJsonDocument::Compact)));
        quality =
            std::make_unique<ChannelQualityService>(qualityPreferences.store(), clock, timers);
        quality->pause();
    }

    LiveTvServices services() {
        LiveTvServices s;
        s.catalog = [this]() -> CatalogService& {
            if (catalogFailures > 0) {
                --catalogFailures;
                throw CatalogDbError(QStringLiteral("unable to open database file"));
            }
            return *service;
        };
        s.quality = quality.get();
        s.clock = &clock;
        s.timers = &timers;
        s.open = [this](PageState*, CatalogItem item, OpenContext context) -> QCoro::Task<> {
            played.append({std::move(item), std::move(context)});
            auto gate = std::make_shared<QPromise<void>>();
            gate->start();
            playerGate = gate;
            QFuture<void> closed = gate->future();
            co_await closed;
        };
        return s;
    }

    // The player leaves.
    void closePlayer() {
        if (const auto gate = std::exchange(playerGate, nullptr))
            gate->finish();
    }

    // A state over this world with testers on both models; started.
    std::unique_ptr<LiveTvState> page(bool start = true) {
        auto state = std::make_unique<LiveTvState>(services());
        watchModels(*state);
        if (start)
            state->start();
        return state;
    }

    // Every change of the page's models is checked as it happens; the testers go with
    // the models.
    static void watchModels(LiveTvState& state) {
        const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
        new QAbstractItemModelTester(state.channels(), mode, state.channels());
        new QAbstractItemModelTester(state.categories(), mode, state.categories());
    }

    // An Xtream list with a stored secret (or none).
    qint64 addXtream(const QString& name, bool withSecret = true) {
        const QString key = QStringLiteral("lumivo_src_") + QString::number(++m_keys);
        const qint64 id = service->repo().addSource(key, SourceKind::xtream, name,
                                                    QStringLiteral("http://tv.example:8080"));
        if (withSecret)
            await(service->secrets().write(key, SourceSecret::xtream("ana", "clave")));
        return id;
    }

    qint64 addM3u(const QString& name) {
        return service->repo().addSource(std::nullopt, SourceKind::m3u, name,
                                         QStringLiteral("http://lists.example/tv.m3u"));
    }

    [[nodiscard]] std::optional<QString> keyOf(qint64 sourceId) {
        return service->repo().source(sourceId)->credentialKey;
    }

    // `count` live channels "<prefix> <n>" with ids "<prefix><n>", guide ids "g<prefix><n>"
    // and, for M3U lists, their own addresses.
    static QList<ImportRow> channels(const QString& prefix, int count,
                                     const std::optional<QString>& category = std::nullopt,
                                     bool withUrl = false, int from = 0) {
        QList<ImportRow> rows;
        for (int i = from; i < from + count; ++i) {
            const QString n = QString::number(i);
            ImportRow r =
                SeededCatalog::row(ItemKind::live, prefix + n, prefix + u' ' + n, category);
            r.epgChannelId = QStringLiteral("g") + prefix + n;
            if (withUrl)
                r.streamUrl = QStringLiteral("http://cdn.example/") + prefix + n + ".ts";
            rows.append(r);
        }
        return rows;
    }

    ManualClock clock;
    ManualTimerSource timers;
    FixedRandom random;
    SeededCatalog seed;
    std::shared_ptr<HeldSecrets> secrets;
    SecureStorageService secure;
    PreferencesFixture catalogPreferences;
    PreferencesFixture qualityPreferences;
    FakeImportRunner imports;
    std::unique_ptr<CatalogService> service;
    std::unique_ptr<ChannelQualityService> quality;
    int catalogFailures = 0;
    // What the page opened: the channel and the rows around it.
    struct Opened {
        CatalogItem item;
        OpenContext context;
    };
    QList<Opened> played;
    std::shared_ptr<QPromise<void>> playerGate;

private:
    int m_keys = 0;
};

} // namespace lumivo::test
