#pragma once

#include "domain/catalog.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

// What one import does: a list's catalog ("xtream", "m3u") or one of its guides
// ("epg"). Copied to the worker whole; the worker touches nothing else of the caller.
struct ImportJob {
    static constexpr qint64 kMaxBytes = 209715200; // 200 MiB

    QString dbPath;
    qint64 sourceId = 0;
    QString kind;
    // "xtream": the server base; "m3u": the list's full address; "epg": the guide's.
    QString url;
    std::optional<QString> username;
    std::optional<QString> password;
    // Request headers of the playlist or guide download; empty for Xtream.
    HeaderMap headers;
    qint64 maxBytes = kMaxBytes;
    // "epg" only: 0 for the list's own guide, 1 for its extra guide.
    qint64 origin = 0;

    friend bool operator==(const ImportJob&, const ImportJob&) = default;
};

// The one answer a job sends back, whatever happened.
struct ImportOutcome {
    bool ok = false;
    // Success: the import report (plus the account keys for Xtream, the guide
    // counters for "epg"). Failure: empty.
    QVariantMap report;
    std::optional<QString> message;
    // "format", "cancelled", "file", "unknown", "crash" or a failure kind's name.
    std::optional<QString> code;
    QStringList epgUrls;

    [[nodiscard]] static ImportOutcome success(QVariantMap report, QStringList epgUrls = {});
    [[nodiscard]] static ImportOutcome failure(QString message, std::optional<QString> code);
    // The worker ended without answering.
    [[nodiscard]] static ImportOutcome crash();
    [[nodiscard]] static ImportOutcome cancelled();

    friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
};

// A running job as its starter sees it. The outcome comes exactly once; it may be
// awaited by several callers and after it arrived.
class ImportHandle : public QObject {
    Q_OBJECT

public:
    explicit ImportHandle(QObject* parent = nullptr);

    // Asks the job to stop; a job still running a while later is reported cancelled.
    // Does nothing once the outcome is in.
    virtual void cancel();

    [[nodiscard]] bool isFinished() const { return m_outcome.has_value(); }
    [[nodiscard]] const std::optional<ImportOutcome>& result() const { return m_outcome; }

    // The outcome, at once when it is in.
    QCoro::Task<ImportOutcome> outcome();

    // Records the outcome and emits finished(); only the first call counts.
    void finish(const ImportOutcome& outcome);

Q_SIGNALS:
    void finished(const lumivo::ImportOutcome& outcome);

private:
    std::optional<ImportOutcome> m_outcome;
};

// Starts one job and hands back its handle at once (the catalog service's runner;
// tests give the service one of their own).
using ImportRunner = std::function<std::shared_ptr<ImportHandle>(const ImportJob&)>;

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::ImportOutcome)
