#pragma once

#include "fake_import_runner.h"
#include "manual_clock.h"
#include "secure_store_fixture.h"

#include "data/catalog_service.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace lumivo::test {

// A catalog service over a support folder, keyring namespace and preferences file of its
// own, with a manual clock and timers. Without a runner it uses the real worker.
class CatalogServiceFixture {
public:
    explicit CatalogServiceFixture(FakeImportRunner* runner = nullptr,
                                   std::chrono::milliseconds cancelWait = std::chrono::seconds(20));
    // With an import runner of the test's own (real jobs on the test's timers, say).
    explicit CatalogServiceFixture(ImportRunner runner);

    [[nodiscard]] CatalogService& service() { return *m_service; }
    [[nodiscard]] QString folder() const { return m_dir.path(); }
    [[nodiscard]] SecureStoreFixture& secure() { return m_secure; }
    [[nodiscard]] PreferencesStore preferences() const { return m_preferences.store(); }

    // "phase message" of a list after each notification that changed its status.
    [[nodiscard]] QStringList statusTrail(qint64 sourceId) const;
    [[nodiscard]] int notifications() const { return m_notifications; }

    // The secret stored under a list's credential key.
    [[nodiscard]] std::optional<SourceSecret> secretOf(const Source& source);

    ManualClock clock;
    ManualTimerSource timers{clock};
    FixedRandom random;

private:
    void build(ImportRunner runner, std::chrono::milliseconds cancelWait);

    QTemporaryDir m_dir;
    SecureStoreFixture m_secure;
    PreferencesFixture m_preferences;
    std::unique_ptr<CatalogService> m_service;
    int m_notifications = 0;
    QHash<qint64, QStringList> m_trails;
};

// "ok 3 elementos · 3 nuevos · 0 eliminados", "idle".
[[nodiscard]] QString statusText(const RefreshStatus& status);

} // namespace lumivo::test
