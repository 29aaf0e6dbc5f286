/*
 * Builds the outcomes of import jobs and delivers them through a handle. finish() stores the first
 * outcome and signals it; outcome() answers from the stored copy or waits for that signal.
 */
#include "data/import/import_job.h"

#include <QCoroSignal>

namespace lumivo {

ImportOutcome ImportOutcome::success(QVariantMap report, QStringList epgUrls) {
    ImportOutcome outcome;
    outcome.ok = true;
    outcome.report = std::move(report);
    outcome.epgUrls = std::move(epgUrls);
    return outcome;
}

ImportOutcome ImportOutcome::failure(QString message, std::optional<QString> code) {
    ImportOutcome outcome;
    outcome.message = std::move(message);
    outcome.code = std::move(code);
    return outcome;
}

ImportOutcome ImportOutcome::crash() {
    return failure(QStringLiteral("La actualización se interrumpió."), QStringLiteral("crash"));
}

ImportOutcome ImportOutcome::cancelled() {
    return failure(QStringLiteral("Actualización cancelada."), QStringLiteral("cancelled"));
}

ImportHandle::ImportHandle(QObject* parent)
    : QObject(parent) {}

void ImportHandle::cancel() {}

void ImportHandle::finish(const ImportOutcome& outcome) {
    if (m_outcome)
        return;
    // Stored before the signal goes out, so a directly connected slot already sees isFinished()
    // true.
    m_outcome = outcome;
    Q_EMIT finished(outcome);
}

QCoro::Task<ImportOutcome> ImportHandle::outcome() {
    // A signal emitted earlier would not wake a later waiter, so the stored outcome is tried
    // first.
    if (!m_outcome) {
        // Whoever awaits holds the handle's shared pointer until the outcome is in.
        auto arrived = co_await qCoro(this, &ImportHandle::finished);
        co_return ImportOutcome(arrived);
    }
    co_return ImportOutcome(*m_outcome);
}

} // namespace lumivo
