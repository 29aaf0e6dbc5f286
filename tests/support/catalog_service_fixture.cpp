/*
 * Builds a catalog service over storage of its own and logs how each source's status changes. Both
 * constructors end in build(), which passes the fixture's clock, timers, random source and stores
 * to the service and then registers a listener. That listener counts notifications and extends one
 * trail per source, which statusTrail() hands back.
 */
#include "catalog_service_fixture.h"

#include "async_test.h"

namespace lumivo::test {

QString statusText(const RefreshStatus& status) {
    QString text = refreshPhaseName(status.phase);
    if (status.message)
        text += u' ' + *status.message;
    return text;
}

CatalogServiceFixture::CatalogServiceFixture(FakeImportRunner* runner,
                                             std::chrono::milliseconds cancelWait) {
    build(runner ? runner->runner() : ImportRunner(), cancelWait);
}

CatalogServiceFixture::CatalogServiceFixture(ImportRunner runner) {
    build(std::move(runner), std::chrono::seconds(20));
}

void CatalogServiceFixture::build(ImportRunner runner, std::chrono::milliseconds cancelWait) {
    CatalogServiceOptions options;
    options.supportFolder = m_dir.filePath(QStringLiteral("Lumivo/Lumivo"));
    // The store, clock, timers and random source go in as raw pointers; they are declared ahead of
    // m_service, so they are destroyed after it.
    options.secureStore = &m_secure.store();
    options.importRunner = std::move(runner);
    options.preferences = m_preferences.store();
    options.clock = &clock;
    options.timers = &timers;
    options.random = &random;
    options.cancelWait = cancelWait;
    m_service = std::make_unique<CatalogService>(std::move(options));
    m_service->addListener([this] {
        ++m_notifications;
        for (const Source& source : m_service->repo().sources()) {
            QStringList& trail = m_trails[source.id];
            const QString now = statusText(m_service->status(source.id));
            // Only a change is appended: "idle", "idle", "ok 3" leaves two entries, and a later
            // "idle" makes a third.
            if (trail.isEmpty() || trail.last() != now)
                trail.append(now);
        }
    });
}

QStringList CatalogServiceFixture::statusTrail(qint64 sourceId) const {
    return m_trails.value(sourceId);
}

std::optional<SourceSecret> CatalogServiceFixture::secretOf(const Source& source) {
    if (!source.credentialKey)
        return std::nullopt;
    return await(m_service->secrets().read(*source.credentialKey));
}

} // namespace lumivo::test
