// The guide operations of CatalogService and its import plumbing.

#include "data/catalog_service.h"
#include "data/catalog_service_parts.h"
#include "data/sources/address_credentials.h"

#include <QPointer>

namespace lumivo {

using namespace catalog_service_parts;

// The answer for work that was dropped: its outcome reads as cancelled, and the turn travels
// inside it, so whoever receives the answer decides when the queue moves on.
CatalogService::Queued CatalogService::staleQueued(ImportQueue::Turn turn) {
    Queued queued;
    queued.outcome = ImportOutcome::cancelled();
    queued.turn = std::move(turn);
    queued.stale = true;
    return queued;
}

CatalogService::Queued CatalogService::makeQueued(ImportOutcome outcome, ImportQueue::Turn turn,
                                                  bool stale) {
    Queued queued;
    queued.outcome = std::move(outcome);
    queued.turn = std::move(turn);
    queued.stale = stale;
    return queued;
}

QCoro::Task<QList<EpgGuide>> CatalogService::epgGuidesFor(Source source) {
    const QString extra = source.epgUrl.value_or(QString()).trimmed();
    const bool m3u = source.kind == SourceKind::m3u;
    // An M3U list's guide address needs its secret only when it was stored without the
    // list's credentials.
    if (m3u && !AddressCredentials::hasPlaceholders(extra))
        co_return m3uGuides(extra);
    std::optional<SourceSecret> secret;
    if (source.credentialKey) {
        const QString key = *source.credentialKey;
        secret = co_await m_secrets.read(key);
    }
    if (m3u) {
        // The placeholders are filled from the secret. When that is impossible the guide is empty,
        // m3uGuides returns no entry and refreshEpg ends without an error.
        const QString guide = revealedGuide(extra, secret);
        co_return m3uGuides(guide);
    }
    co_return xtreamGuides(source.url, secret, extra);
}

QCoro::Task<std::optional<QString>> CatalogService::refreshEpg(qint64 sourceId) {
    const std::optional<Source> row = repo().source(sourceId);
    if (!row)
        co_return std::optional<QString>(listMissing());
    const Source source = *row;
    // Taken before the first suspension and compared after each wait, so a list deleted meanwhile
    // is noticed even if its id is in use again.
    const quint64 gen = generation(sourceId);
    // The service can be destroyed while this coroutine is suspended. `self` is therefore tested
    // first after each wait, before any member is touched.
    QPointer<CatalogService> self(this);

    const QList<EpgGuide> guides = co_await epgGuidesFor(source);
    if (!self || generation(sourceId) != gen)
        co_return std::optional<QString>(listMissing());
    // With no guides nothing is recorded and no listener is told.
    if (guides.isEmpty())
        co_return std::optional<QString>();

    GuideRun run;
    // The last guide's turn is kept until its bookkeeping is written.
    ImportQueue::Turn held;
    for (const EpgGuide& guide : guides) {
        // The previous guide's turn must go back before the next job queues; keeping it would
        // leave that job waiting for a turn this coroutine itself holds.
        held.release();
        const ImportJob job = guideJob(m_dbPath, source, guide);
        Queued queued = co_await runQueued(job, gen);
        if (!self || queued.stale)
            co_return std::optional<QString>(listMissing());
        held = std::move(queued.turn);
        // A failed guide does not end the loop; its message is collected and the next guide still
        // runs.
        run.add(guide, source.kind, queued.outcome, m_clock.nowMs());
    }
    const std::optional<QString> message = run.message();
    // The row is written under the last turn, then the turn is released, and only then are
    // listeners told, so they read the finished record.
    repo().recordEpgRefresh(sourceId, run.channels, message, run.fetchedAt, run.programmes);
    held.release();
    notify();
    co_return message;
}

} // namespace lumivo
