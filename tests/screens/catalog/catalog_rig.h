#pragma once

#include "async_test.h"
#include "fake_import_runner.h"
#include "manual_clock.h"
#include "secure_store_fixture.h"
#include "seeded_catalog.h"

#include "data/catalog_service.h"
#include "screens/catalog/catalog_actions.h"
#include "ui/catalog_async.h"
#include "utils/secure_storage_service.h"

#include <QFuture>
#include <QPromise>
#include <QTemporaryDir>

#include <QCoroFuture>

#include <memory>

namespace lumivo::test {

// The secure store's platform entries in memory, with a read that can be held until the
// test lets it go, or that fails as a broken store does.
class MemorySecrets final : public SecretBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        ++reads;
        if (m_held) {
            QFuture<void> held = m_held->future();
            co_await held;
        }
        if (failure)
            throw *failure;
        if (!values.contains(key))
            co_return std::nullopt;
        co_return values.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        values.remove(key);
        co_return;
    }

    void hold() {
        m_held = std::make_shared<QPromise<void>>();
        m_held->start();
    }
    void release() {
        if (m_held)
            m_held->finish();
        m_held.reset();
    }

    QHash<QString, QString> values;
    std::optional<SecureStoreError> failure;
    int reads = 0;

private:
    std::shared_ptr<QPromise<void>> m_held;
};

// A catalog service of its own (private folder, secrets in memory, manual clock) that
// stands for the process-wide one (the actions, the pages, the player and the
// background catalog connection all use it) while the rig lives; lists are added through it and
// filled as an import fills them.
class CatalogRig {
public:
    // Imports go to `runner` when given (jobs that run until the test ends them).
    explicit CatalogRig(FakeImportRunner* runner = nullptr)
        : secrets(std::make_shared<MemorySecrets>())
        , store(secrets, 2560) {
        CatalogServiceOptions options;
        options.supportFolder = dir.filePath(QStringLiteral("support"));
        options.secureStore = &store;
        options.preferences = preferences.store();
        options.clock = &clock;
        options.timers = &timers;
        if (runner) {
            options.importRunner = runner->runner();
        } else {
            options.importRunner = imports.runner();
            imports.answer = [](const ImportJob&) {
                return std::optional(ImportOutcome::success({}));
            };
        }
        service = std::make_unique<CatalogService>(std::move(options));
        CatalogService::useForTests(service.get());
        CatalogAsync::useDatabaseForTests(service->dbPath());
        seeded.emplace(service->dbPath(), clock);
    }

    ~CatalogRig() {
        CatalogAsync::instance().drain();
        CatalogService::useForTests(nullptr);
        seeded.reset();
    }

    // An Xtream list with user "ana" and password "pw" unless other secrets are given.
    qint64 addXtream(const QString& url = QStringLiteral("http://provider.example"),
                     std::optional<SourceSecret> secret = SourceSecret::xtream("ana", "pw"),
                     const NewSourceOptions& options = {}) {
        const QString key = QStringLiteral("lumivo_src_%1").arg(++m_keys);
        const qint64 id = service->repo().addSource(key, SourceKind::xtream,
                                                    QStringLiteral("Lista"), url, options);
        if (secret)
            await(service->secrets().write(key, *secret));
        return id;
    }
    qint64 addM3u() {
        const QString key = QStringLiteral("lumivo_src_%1").arg(++m_keys);
        const qint64 id = service->repo().addSource(key, SourceKind::m3u, QStringLiteral("M3U"),
                                                    QStringLiteral("http://m3u.example/list"));
        await(service->secrets().write(key, SourceSecret::m3u("http://m3u.example/list?t=1")));
        return id;
    }

    void import(qint64 sourceId, const QList<ImportRow>& rows,
                const QList<SeededCatalog::CategorySeed>& categories = {}) {
        seeded->import(sourceId, rows, categories);
    }

    // The stored item of a list by its provider id.
    [[nodiscard]] CatalogItem item(qint64 sourceId, ItemKind kind, const QString& extId) const {
        for (const CatalogItem& item : service->repo().items(sourceId, kind, std::nullopt, 5000)) {
            if (item.extId == extId)
                return item;
        }
        qFatal("no such item");
    }

    void storeProgress(const CatalogItem& movie, qint64 positionMs, qint64 durationMs) {
        service->repo().saveProgress(ViewingRepository::vodKey(movie.sourceId, movie.extId),
                                     std::chrono::milliseconds(positionMs),
                                     std::chrono::milliseconds(durationMs));
    }
    [[nodiscard]] std::optional<ProgressRecord> progressOf(const CatalogItem& movie) const {
        return service->repo().progress(ViewingRepository::vodKey(movie.sourceId, movie.extId));
    }

    QTemporaryDir dir;
    ManualClock clock;
    ManualTimerSource timers{clock};
    PreferencesFixture preferences;
    // Imports through the service (a refresh) run here: the test seeds the rows itself.
    FakeImportRunner imports;
    std::shared_ptr<MemorySecrets> secrets;
    SecureStorageService store;
    std::unique_ptr<CatalogService> service;
    std::optional<SeededCatalog> seeded;

private:
    int m_keys = 0;
};

inline ImportRow movieRow(const QString& extId, const QString& name) {
    return SeededCatalog::row(ItemKind::vod, extId, name);
}

} // namespace lumivo::test
