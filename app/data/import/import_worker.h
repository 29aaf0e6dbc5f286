#pragma once

#include "core/clock.h"
#include "core/http_client.h"
#include "data/epg/xmltv_parser.h"
#include "data/import/cancel_flag.h"
#include "data/import/import_job.h"
#include "domain/catalog.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

class QThread;
struct sqlite3;

namespace lumivo {

// How long a job waits for what. Tests shorten them.
struct ImportTimeouts {
    // For the reply head of a playlist or guide download.
    std::chrono::milliseconds head{30000};
    // Between two pieces of a playlist or guide body.
    std::chrono::milliseconds idle{60000};
    // Each Xtream call: its head and every piece of its body.
    std::chrono::milliseconds xtream{60000};
    // The whole of each small Xtream call: the account, the categories.
    std::chrono::milliseconds xtreamCall{120000};
    // The whole of a list or guide download, the Xtream stream lists included; none:
    // long enough for the download's size cap over a slow link (slowLinkLimit). Only one
    // import runs at a time, so a server that drips its reply must not hold the others.
    std::optional<std::chrono::milliseconds> download;
    // Every download of a job, the Xtream calls included, ends as a time-out when it
    // brings less than 1 KiB/s over a minute: the one queue of imports moves on instead
    // of waiting out the whole-download limit behind a server that drips. None: off.
    std::optional<LowSpeedLimit> lowSpeed = LowSpeedLimit{};
    // The timers of the limits of the requests; null: real ones on the worker's thread.
    TimerSource* requestTimers = nullptr;
    // From cancel() until a job that has not stopped is reported cancelled anyway.
    std::chrono::milliseconds kill{15000};
    // How often the worker looks at its flag while it waits on the network, so a
    // cancelled job does not sit out a stalled server.
    std::chrono::milliseconds cancelPoll{50};
};

struct ImportWorkerOptions {
    ImportTimeouts timeouts;
    // The kill timer's source (on the calling thread); null: real timers.
    TimerSource* timers = nullptr;
    // Starts the worker's thread and tells whether it runs. Empty: QThread::start.
    // Tests stand in for a system that has no thread to give.
    std::function<bool(QThread&)> startThread;
};

// Starts one job in a worker thread of its own (own event loop, own HTTP client, own
// catalog connection) and returns at once. The handle's outcome comes exactly once:
// the job's own, "crash" when the worker ended (or could not start) without one, or
// "cancelled" when the job was still running a while after cancel(). Call on the UI
// thread. Workers still running when the application goes are stopped and joined.
std::shared_ptr<ImportHandle> startImport(const ImportJob& job);
std::shared_ptr<ImportHandle> startImport(const ImportJob& job, ImportWorkerOptions options);
// Worker threads started and not yet joined (a killed job's thread may still run).
[[nodiscard]] int runningImportWorkers();

// What the starter and the worker of one job share: the stop flag, the job's catalog
// connection while it is open (so the starter can interrupt a long statement without
// racing its close) and the outcome the worker leaves before its thread ends.
class ImportJobControl {
public:
    explicit ImportJobControl(CancelFlag flag = CancelFlag::create());
    ImportJobControl(const ImportJobControl&) = delete;
    ImportJobControl& operator=(const ImportJobControl&) = delete;

    [[nodiscard]] const CancelFlag& flag() const { return m_flag; }

    // Worker: the job's open connection, until detach() right before it closes. While
    // attached, every commit on it passes commitAllowed() first.
    void attach(sqlite3* db);
    void detach();

    // The commit gate, on the worker's thread: false once the job is cancelled, and
    // then the commit turns into a rollback. A commit it lets through that writes the
    // catalog makes the job's result final.
    [[nodiscard]] bool commitAllowed();

    // Starter, after the kill delay: stops a running statement of the job and answers
    // true, unless the job has already committed its catalog (its own outcome is then
    // on its way and tells the truth).
    bool kill();
    [[nodiscard]] bool killed() const;

    void setOutcome(const ImportOutcome& outcome);
    [[nodiscard]] std::optional<ImportOutcome> takeOutcome();

private:
    CancelFlag m_flag;
    mutable std::mutex m_mutex;
    sqlite3* m_db = nullptr;
    bool m_committed = false;
    bool m_killed = false;
    std::optional<ImportOutcome> m_outcome;
};

// Runs one job on the calling thread's event loop (the worker's). Failures of the job
// come back as a failed outcome, and a failed job marks its list's row (except after a
// cancel and for an unknown kind). Only a job that cannot open its catalog connection,
// or that fails while recording its failure, throws: its worker then ends without an
// outcome.
QCoro::Task<ImportOutcome> runImportJob(ImportJob job,
                                        std::shared_ptr<ImportJobControl> control = {},
                                        ImportTimeouts timeouts = {});

// Bounds of one playlist or guide download.
struct ImportStreamLimits {
    std::chrono::milliseconds head{30000};
    std::chrono::milliseconds idle{60000};
    // The whole download; none: slowLinkLimit of maxBytes.
    std::optional<std::chrono::milliseconds> total;
    std::optional<LowSpeedLimit> lowSpeed = LowSpeedLimit{};
    TimerSource* timers = nullptr;
    qint64 maxBytes = ImportJob::kMaxBytes;
    QString tooLargeMessage = QStringLiteral("La respuesta del servidor es demasiado grande.");
    // Ask for gzip and take the body as sent: a reader that inflates it itself counts
    // what it inflates to against its own cap (unless the job's headers ask otherwise).
    bool rawGzip = false;
};

// A playlist or guide body from an http(s) address or a local file ("file:" with no
// host or "localhost"). The reply head is classified before any body is read; a
// refused reply is aborted at once and fails with its NetworkFailure. Run, it pushes
// the body into the sink; `isCancelled` is asked before every piece (the reply is
// aborted and ImportCancelled thrown when it answers true).
[[nodiscard]] ChunkSource openStream(QString address, HeaderMap headers, HttpClient* client,
                                     ImportStreamLimits limits,
                                     std::function<bool()> isCancelled = {});

// The whole body of a playlist, at most limits.maxBytes bytes.
QCoro::Task<QByteArray> fetchBody(QString address, HeaderMap headers, HttpClient* client,
                                  std::function<bool()> isCancelled, ImportStreamLimits limits);

// The code and Spanish message of a failed job.
struct ImportFailure {
    QString code;
    QString message;
};
[[nodiscard]] ImportFailure describeFailure(std::exception_ptr error);

// A local playlist or guide that is missing or cannot be read.
class ImportFileError : public std::runtime_error {
public:
    explicit ImportFileError(const QString& what)
        : std::runtime_error(what.toStdString()) {}
};

} // namespace lumivo
