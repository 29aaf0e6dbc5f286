/*
 * Runs a catalog import (an Xtream account, an M3U list or an XMLTV guide) on a thread of its own
 * and brings its outcome back to the starter. startImport builds an ImportJobControl shared by
 * thread, handle and registry; the thread drives runImportJob in a local event loop and leaves the
 * outcome in the control. When the thread ends, the registry joins it and gives that outcome to
 * the handle, or a crash if there is none. A cancel first sets the flag, which downloads and
 * importers poll, and after a delay calls kill(). The control's mutex orders kill() against the
 * SQLite commit hook, so a job is either reported cancelled or allowed to write, not both.
 */
#include "data/import/import_worker.h"

#include "api/xtream_api_exception.h"
#include "api/xtream_service.h"
#include "core/app_logger.h"
#include "core/http_client.h"
#include "core/network_errors.h"
#include "core/network_failure.h"
#include "core/redactor.h"
#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "data/db/catalog_writer.h"
#include "data/import/catalog_importers.h"
#include "data/m3u/m3u_parser.h"
#include "data/m3u/m3u_playlist.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <sqlite3.h>

#include <vector>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Catalog");

QString onlyHttpOrFilesMessage() {
    return QStringLiteral("Solo se admiten direcciones http(s) o archivos locales.");
}

NetworkFailure unsupportedAddress() {
    return NetworkFailure(FailureKind::invalidResponse, std::nullopt, onlyHttpOrFilesMessage(),
                          FailureOwner::user);
}

NetworkFailure playlistTooLarge() {
    return NetworkFailure(FailureKind::responseTooLarge, std::nullopt,
                          QStringLiteral("La lista supera el máximo permitido (200 MB)."),
                          FailureOwner::provider);
}

// The file a "file:" address names, when it is on this machine. A host other than
// "localhost" (and a path that spells one, "file:////host/share") is a network share:
// opening it would hand the user's Windows credentials to that host.
std::optional<QString> localPath(const QUrl& url) {
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(u"localhost", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    QUrl local = url;
    local.setHost(QString());
    const QString path = local.toLocalFile();
    if (path.isEmpty() || path.startsWith(u"//") || path.startsWith(u"\\\\"))
        return std::nullopt;
    return path;
}

// 1 MiB, which is also how much of a local file is read between two cancel checks.
constexpr qint64 kFilePiece = 1 << 20;

// Feeds the file to the sink piece by piece: one of 2.5 MiB arrives as 1, 1 and 0.5 MiB, and the
// next read returns 0 and ends the loop. The pieces are views into one reused buffer, so a sink
// must copy what it wants to keep.
void readFile(const QString& path, const ChunkSink& sink,
              const std::function<void(qint64)>& expectLength) {
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        throw ImportFileError(QStringLiteral("missing file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ImportFileError(file.errorString());
    // The size is a hint for reserving memory. The loop below reads to the end of the file
    // whatever this says, and an empty file gives no hint.
    if (expectLength && file.size() > 0)
        expectLength(file.size());
    QByteArray piece;
    for (;;) {
        piece.resize(kFilePiece);
        const qint64 read = file.read(piece.data(), kFilePiece);
        if (read < 0)
            throw ImportFileError(file.errorString());
        if (read == 0)
            return;
        // A sink that returns false ends the reading without an error. Whoever supplied the sink
        // has to remember why it stopped, as streamBody does with cancelled and fetchBody with
        // tooLarge.
        if (!sink(QByteArrayView(piece.constData(), read)))
            return;
    }
}

// Where a download comes from: a checked http(s) address or a local file.
struct StreamTarget {
    QUrl url;
    std::optional<QString> file;
};

// Sorts an address into a download or a local file by its scheme. A bare path such as
// "/tmp/list.m3u" has no scheme and is refused just like "ftp:"; a file has to be named by a
// "file:" address. In the result, file is set for local files and empty for http(s), and
// streamBody branches on that.
StreamTarget resolveTarget(const QString& address) {
    // Tolerant: a local path may well hold blanks and accents as they are.
    const QUrl url(address);
    if (address.trimmed().isEmpty() || !url.isValid())
        throw FormatError(QStringLiteral("malformed address"));
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("file")) {
        std::optional<QString> path = localPath(url);
        if (!path)
            throw unsupportedAddress();
        return {url, std::move(path)};
    }
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        throw unsupportedAddress();
    return {url, std::nullopt};
}

QNetworkRequest requestFor(const QUrl& url, const HeaderMap& headers, bool rawGzip) {
    QNetworkRequest request(url);
    // Qt inflates a compressed transfer itself only when it asked for it; asked here,
    // the body arrives as sent.
    if (rawGzip)
        request.setRawHeader("Accept-Encoding", "gzip");
    // The job's headers are set last, and setRawHeader replaces an earlier value of the same name.
    // A job that brings its own Accept-Encoding therefore overrides the one above.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    return request;
}

HttpLimits httpLimitsFor(const ImportStreamLimits& limits) {
    HttpLimits http;
    http.maxBytes = limits.maxBytes;
    http.timeout = limits.head;
    http.gap = limits.idle;
    // Without an explicit total, the time allowed for the whole transfer is derived from the byte
    // cap, so raising maxBytes also changes how long a download may take.
    http.total = limits.total.value_or(slowLinkLimit(limits.maxBytes));
    http.lowSpeed = limits.lowSpeed;
    http.timers = limits.timers;
    http.tooLargeMessage = limits.tooLargeMessage;
    return http;
}

// `expectLength` hears the body length a reply declares (within the cap), before
// its first piece.
QCoro::Task<> streamBody(QString address, HeaderMap headers, HttpClient* client,
                         ImportStreamLimits limits, std::function<bool()> isCancelled,
                         ChunkSink sink, std::function<void(qint64)> expectLength = {}) {
    // An address that is refused throws inside the coroutine, so the error reaches whoever awaits
    // the task, like a network error would.
    const StreamTarget target = resolveTarget(address);
    bool cancelled = false;
    // Checks for a cancel before each piece is passed on. Returning false looks the same to the
    // reader whether the job was cancelled or the sink had enough, hence the separate flag, which
    // is turned into ImportCancelled once the reading has ended. The lambda refers to locals of
    // this coroutine, which stay alive while the read is awaited.
    const ChunkSink guarded = [&](QByteArrayView piece) {
        if (isCancelled && isCancelled()) {
            cancelled = true;
            return false;
        }
        return sink(piece);
    };
    if (target.file) {
        readFile(*target.file, guarded, expectLength);
        if (cancelled)
            throw ImportCancelled();
        co_return;
    }

    // A refused reply is judged by its head alone; its body (an error page, however
    // long) is not worth the wait.
    std::optional<NetworkFailure> refused;
    // Runs when the head of a reply is in. A refusal is stored rather than thrown here, and the
    // decision tells the client not to go on with the body; the stored failure is thrown after the
    // await.
    const HeadSink onHead = [&](const HttpHead& head) {
        refused = NetworkFailure::fromResponse(head);
        if (!refused && expectLength && head.contentLength && *head.contentLength > 0)
            expectLength(*head.contentLength);
        return HeadDecision(!refused.has_value());
    };
    QNetworkRequest request = requestFor(target.url, headers, limits.rawGzip);
    const HttpLimits http = httpLimitsFor(limits);
    auto read = client->stream(std::move(request), http, guarded, onHead);
    co_await std::move(read);
    if (refused)
        throw *refused;
    if (cancelled)
        throw ImportCancelled();
}

// The two types tested here have a text form of their own, which is preferred to what().
// describeFailure uses this for errors it could not classify.
QString textForm(const std::exception& e) {
    if (auto* x = dynamic_cast<const XmltvTooLargeException*>(&e))
        return x->toString();
    if (auto* x = dynamic_cast<const CatalogDbError*>(&e))
        return x->toString();
    return QString::fromUtf8(e.what());
}

// A key that is missing and one that is null both give an invalid QVariant, so a reader of the
// outcome does not have to tell them apart.
QVariant accountValue(const QJsonObject& info, const QString& key) {
    const QJsonValue value = info.value(key);
    if (value.isUndefined() || value.isNull())
        return {};
    return value.toVariant();
}

// Adds four account fields to the counts of the report. The keys are inserted even when the server
// sent no user_info, since toObject() then yields an empty object and the values are invalid. The
// server's active_cons is stored as active_connections. The guide address goes along as the one
// entry of the outcome's list.
ImportOutcome xtreamOutcome(const ImportReport& report, const QJsonObject& account,
                            const QUrl& guide) {
    QVariantMap map = report.toJson().toVariantMap();
    const QJsonObject info = account.value(QStringLiteral("user_info")).toObject();
    map.insert(QStringLiteral("account_status"), accountValue(info, QStringLiteral("status")));
    map.insert(QStringLiteral("exp_date"), accountValue(info, QStringLiteral("exp_date")));
    map.insert(QStringLiteral("max_connections"),
               accountValue(info, QStringLiteral("max_connections")));
    map.insert(QStringLiteral("active_connections"),
               accountValue(info, QStringLiteral("active_cons")));
    return ImportOutcome::success(std::move(map), QStringList(guide.toString()));
}

QCoro::Task<ImportOutcome> importXtreamJob(const ImportJob& job, CatalogDb& db, HttpClient* client,
                                           std::function<bool()> isCancelled,
                                           ImportTimeouts timeouts) {
    // A cap of zero or less in the job means none was given, and the service's default applies.
    const qint64 cap = job.maxBytes > 0 ? job.maxBytes : XtreamService::kImportMaxBytes;
    XtreamCallLimits calls;
    calls.call = timeouts.xtreamCall;
    calls.list = timeouts.download;
    calls.lowSpeed = timeouts.lowSpeed;
    calls.timers = timeouts.requestTimers;
    const XtreamService service(job.url, job.username.value_or(QString()),
                                job.password.value_or(QString()), timeouts.xtream, cap, client,
                                calls);
    // The seven requests run one after the other, and their bodies are held in memory until the
    // last is in. importXtream gets the database after that, so a failure in the sixth request
    // leaves the lists in the catalog as they were, and no write lock is held during the
    // downloads.
    auto accountCall = service.getAccountInfo();
    const QJsonObject account = co_await std::move(accountCall);
    auto liveCategoriesCall = service.getLiveCategoriesBody();
    QByteArray liveCategories = co_await std::move(liveCategoriesCall);
    auto liveCall = service.getAllLiveStreamsBody();
    QByteArray live = co_await std::move(liveCall);
    auto vodCategoriesCall = service.getVodCategoriesBody();
    QByteArray vodCategories = co_await std::move(vodCategoriesCall);
    auto vodCall = service.getAllVodStreamsBody();
    QByteArray vod = co_await std::move(vodCall);
    auto seriesCategoriesCall = service.getSeriesCategoriesBody();
    QByteArray seriesCategories = co_await std::move(seriesCategoriesCall);
    auto seriesCall = service.getAllSeriesBody();
    QByteArray series = co_await std::move(seriesCall);

    // A cancel that came after the last reply had ended finds nothing to abort, so it is caught
    // here before the import begins.
    if (isCancelled())
        throw ImportCancelled();
    const XtreamCatalogData data(std::move(liveCategories), std::move(live),
                                 std::move(vodCategories), std::move(vod),
                                 std::move(seriesCategories), std::move(series));
    const ImportReport report = importXtream(db, job.sourceId, data, isCancelled);

    co_return xtreamOutcome(report, account, service.xmltvUri());
}

ImportOutcome m3uOutcome(const ImportReport& report, const M3uPlaylist& playlist) {
    return ImportOutcome::success(report.toJson().toVariantMap(), playlist.epgUrls());
}

// The job and the database are references into the frame of runImportJob, which awaits this task
// to its end; a caller that let go of the task's arguments earlier would leave them dangling. The
// list is fetched whole and parsed before the catalog is touched.
QCoro::Task<ImportOutcome> importM3uJob(const ImportJob& job, CatalogDb& db, HttpClient* client,
                                        std::function<bool()> isCancelled,
                                        ImportStreamLimits limits) {
    auto fetch = fetchBody(job.url, job.headers, client, isCancelled, limits);
    QByteArray bytes = co_await std::move(fetch);
    const M3uPlaylist playlist = parseM3u(decodePlaylistBytes(std::move(bytes)));
    // The job carries the list's full address: its credentials stay out of the catalog.
    const AddressCredentials credentials = AddressCredentials::of(job.url);
    const ImportReport report = importM3u(db, job.sourceId, playlist, isCancelled, credentials);
    co_return m3uOutcome(report, playlist);
}

ImportOutcome guideOutcome(const XmltvStats& stats) {
    return ImportOutcome::success(stats.toJson());
}

// Unlike the other two jobs, this one downloads while it imports: importXmltv gets a source to
// pull from instead of a finished body. A network error can therefore surface in the middle of the
// import.
QCoro::Task<ImportOutcome> importGuideJob(const ImportJob& job, CatalogDb& db, HttpClient* client,
                                          std::function<bool()> isCancelled,
                                          ImportStreamLimits limits) {
    ChunkSource source = openStream(job.url, job.headers, client, limits, isCancelled);
    auto import = importXmltv(db, job.sourceId, std::move(source), isCancelled, job.origin);
    const XmltvStats stats = co_await std::move(import);
    co_return guideOutcome(stats);
}

// SQLite calls this hook on the worker thread just before a commit. A result other than 0 turns
// the commit into a rollback, and the statement that wanted it fails; failedOutcome then reads
// that failure as the cancel, since the flag is set.
int commitGate(void* control) {
    return static_cast<ImportJobControl*>(control)->commitAllowed() ? 0 : 1;
}

// Keeps the job's connection known to the starter while it is open, and out of reach
// from the moment it closes.
class AttachedConnection {
public:
    AttachedConnection(ImportJobControl& control, CatalogDb& db)
        : m_control(control)
        , m_db(db) {
        sqlite3* handle = db.connection().getHandle();
        // The hook goes in before the handle is made known, and before the job has run a
        // statement, so the job's commits all pass the gate.
        sqlite3_commit_hook(handle, &commitGate, &control);
        control.attach(handle);
    }
    ~AttachedConnection() { close(); }
    // Runs once, however often it is called: by JobResources::close() and again by the destructor.
    void close() {
        if (m_closed)
            return;
        m_closed = true;
        // Comes before dispose(), because sqlite3_interrupt must not be called on a closed
        // connection. detach() takes the control's mutex and so waits for a kill() that is using
        // the handle; a later kill() finds null and skips the interrupt.
        m_control.detach();
        // The hook holds a bare pointer to the control, so it is taken off while the connection is
        // still there to take it from.
        if (m_db.isOpen())
            sqlite3_commit_hook(m_db.connection().getHandle(), nullptr, nullptr);
        m_db.dispose();
    }

private:
    ImportJobControl& m_control;
    CatalogDb& m_db;
    bool m_closed = false;
};

// ---- the worker thread and the starter's side ----------------------------------------

void logNoOutcome(qint64 sourceId, std::exception_ptr error) {
    LogError what("error desconocido");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = LogError(e);
    } catch (...) {
    }
    AppLogger::error(
        QStringLiteral("La importación de la lista %1 terminó sin resultado").arg(sourceId), what,
        kChannel);
}

// The thread of one import. run() starts the entry coroutine and then spins an event loop, which
// network replies, timers and resumed coroutines on this thread depend on.
class WorkerThread : public QThread {
public:
    WorkerThread(ImportJob job, std::shared_ptr<ImportJobControl> control, ImportTimeouts timeouts)
        : m_job(std::move(job))
        , m_control(std::move(control))
        , m_timeouts(timeouts) {
        setObjectName(QStringLiteral("import-%1").arg(m_job.sourceId));
    }

protected:
    void run() override {
        QEventLoop loop;
        bool done = false;
        // A QCoro task starts running at once and may end before entry() returns, for example when
        // the database does not open. quit() has no effect on a loop that is not running yet, and
        // exec() would then wait for good; done makes run() skip the loop in that case.
        std::function<void()> finished = [&] {
            done = true;
            loop.quit();
        };
        auto task = entry(m_job, m_control, m_timeouts, std::move(finished));
        if (!done)
            loop.exec();
    }

private:
    // Takes its arguments by value, so the coroutine frame owns them across its suspensions. No
    // exception of the job leaves it: one is logged, and the missing outcome in the control later
    // becomes a crash.
    static QCoro::Task<> entry(ImportJob job, std::shared_ptr<ImportJobControl> control,
                               ImportTimeouts timeouts, std::function<void()> finished) {
        try {
            auto run = runImportJob(job, control, timeouts);
            const ImportOutcome outcome = co_await std::move(run);
            control->setOutcome(outcome);
        } catch (...) {
            logNoOutcome(job.sourceId, std::current_exception());
        }
        // Outside the try, so it runs after success and failure alike. Without it the loop in
        // run() would not quit and the thread could not be joined.
        finished();
    }

    ImportJob m_job;
    std::shared_ptr<ImportJobControl> m_control;
    ImportTimeouts m_timeouts;
};

// The starter's side of a job. It does not own the thread: it shares the control with it, and the
// registry tells it when the thread is gone. The kill timer belongs to the handle, so a handle
// that is dropped after cancel() takes the countdown with it, and the job then ends by the flag
// alone.
class WorkerHandle : public ImportHandle {
public:
    WorkerHandle(std::shared_ptr<ImportJobControl> control, TimerSource& timers,
                 std::chrono::milliseconds killAfter)
        : m_control(std::move(control))
        , m_timers(timers)
        , m_killAfter(killAfter) {}

    // Asks the job to stop and starts the countdown to killNow(). A second call sets the flag
    // again but does not restart the countdown, so repeated cancels cannot push the forced end
    // further away.
    void cancel() override {
        if (isFinished())
            return;
        m_control->flag().set();
        if (m_killTimer)
            return;
        m_killTimer = m_timers.create();
        m_killTimer->setSingleShot(true);
        m_killTimer->setCallback([this] { killNow(); });
        m_killTimer->start(m_killAfter);
    }

    // The worker's thread has ended, with or without an outcome.
    void workerEnded(std::optional<ImportOutcome> outcome) {
        complete(outcome ? *outcome : ImportOutcome::crash());
    }

private:
    // Gives up waiting for a job that ignored its flag. If kill() returns false, a commit to the
    // catalog has already been let through; the handle then stays open and later delivers the
    // job's real outcome, so data that was written is not reported as cancelled.
    void killNow() {
        if (isFinished())
            return;
        // The thread is left to end on its own: it stops at its next check, and a
        // statement it runs now is interrupted. Its outcome no longer counts.
        if (m_control->kill()) {
            AppLogger::warn(QStringLiteral("Una importación cancelada no se detuvo a tiempo"), {},
                            kChannel);
            complete(ImportOutcome::cancelled());
        }
    }

    // Both ends of a job meet here, the forced one and the regular one. After a forced end the
    // thread still finishes later, and if the handle is alive then, finish() is called a second
    // time.
    void complete(const ImportOutcome& outcome) {
        if (m_killTimer)
            m_killTimer->stop();
        finish(outcome);
    }

    std::shared_ptr<ImportJobControl> m_control;
    TimerSource& m_timers;
    std::chrono::milliseconds m_killAfter;
    std::unique_ptr<Timer> m_killTimer;
};

// Every worker thread of the process, from its start until it has been joined. A thread
// outlives its handle when nobody keeps the handle; it is joined all the same.
class WorkerRegistry : public QObject {
public:
    // The registry lives on the thread that first asks for it, and that thread's event loop
    // delivers the queued calls to ended(). The post routine makes Qt run shutdown() while the
    // application object is being destroyed.
    static WorkerRegistry& instance() {
        if (!s_instance) {
            s_instance = new WorkerRegistry;
            qAddPostRoutine(&WorkerRegistry::shutdown);
        }
        return *s_instance;
    }

    // Has to be called before the thread starts: a short job could otherwise finish before the
    // connection exists, and its thread would not be joined. finished is emitted on the worker
    // thread, so the queued connection moves the clean-up to the registry's thread. The handle is
    // held weakly and can go before its job does.
    void add(WorkerThread* thread, std::shared_ptr<ImportJobControl> control,
             std::weak_ptr<WorkerHandle> handle) {
        m_running.push_back({thread, std::move(control), std::move(handle)});
        connect(
            thread, &QThread::finished, this, [this, thread] { ended(thread); },
            Qt::QueuedConnection);
    }

    [[nodiscard]] int count() const { return int(m_running.size()); }

    static int runningCount() { return s_instance ? s_instance->count() : 0; }

    // Sends a thread that did not start down the same path as one that ended. wait() returns at
    // once for it, the control holds no outcome, and the handle gets a crash.
    void notStarted(WorkerThread* thread) {
        QMetaObject::invokeMethod(
            this, [this, thread] { ended(thread); }, Qt::QueuedConnection);
    }

private:
    struct Running {
        WorkerThread* thread;
        std::shared_ptr<ImportJobControl> control;
        std::weak_ptr<WorkerHandle> handle;
    };

    // Joins and deletes the thread, then reports. The entry is copied and erased before the report
    // because the receiver may start another import at once, which would grow m_running and
    // invalidate the iterator. It also means the count no longer includes this job by then.
    void ended(WorkerThread* thread) {
        const auto it = std::find_if(m_running.begin(), m_running.end(),
                                     [thread](const Running& r) { return r.thread == thread; });
        if (it == m_running.end())
            return;
        const Running running = *it;
        m_running.erase(it);
        // finished is emitted from the thread while it is still winding down, and destroying a
        // QThread that is running ends the process. wait() closes that gap.
        thread->wait();
        delete thread;
        // Delivered once the thread is gone, so whoever resumes finds no worker left.
        if (const auto handle = running.handle.lock())
            handle->workerEnded(running.control->takeOutcome());
    }

    // The application is going: every worker is told to stop and joined. A job stops
    // at its next check; the worker's own timer aborts a download that waits.
    static void shutdown() {
        WorkerRegistry* registry = s_instance;
        // Cleared before the waiting begins, so from here on runningCount() answers 0.
        s_instance = nullptr;
        if (!registry)
            return;
        // All workers are told first and waited for afterwards, so they wind down side by side and
        // not one after the other.
        for (const Running& running : registry->m_running) {
            running.control->flag().set();
            running.control->kill();
        }
        for (const Running& running : registry->m_running) {
            // The wait is counted for each thread: with a limit of 10 seconds, two stuck workers
            // hold up the exit for 20. A thread that did not end is left undeleted, since deleting
            // a running QThread is fatal.
            if (running.thread->wait(QDeadlineTimer(kExitWait))) {
                delete running.thread;
                continue;
            }
            // Stuck where no check reaches it (a blocking read of a local file): the
            // process ends around it rather than hang on its way out.
            AppLogger::error(QStringLiteral("Una importación no terminó al cerrar la aplicación"),
                             LogError(running.thread->objectName()), kChannel);
        }
        registry->m_running.clear();
        // Deleting the registry also drops the ended() calls still queued to it, whose threads are
        // already deleted here.
        delete registry;
    }

    static constexpr std::chrono::milliseconds kExitWait{10000};
    static inline WorkerRegistry* s_instance = nullptr;
    std::vector<Running> m_running;
};

} // namespace

// ---- ImportJobControl -----------------------------------------------------------------

ImportJobControl::ImportJobControl(CancelFlag flag)
    : m_flag(std::move(flag)) {}

void ImportJobControl::attach(sqlite3* db) {
    std::lock_guard lock(m_mutex);
    m_db = db;
}

void ImportJobControl::detach() {
    std::lock_guard lock(m_mutex);
    m_db = nullptr;
}

// Decides, on the worker thread, whether a commit may go through, and records that it did. Because
// kill() takes the same mutex, one of the two comes first: a kill before this refuses the commit,
// and a catalog commit before the kill makes kill() return false. The flag alone is enough to
// refuse, so a plain cancel also stops later commits.
bool ImportJobControl::commitAllowed() {
    std::lock_guard lock(m_mutex);
    if (m_flag.isSet() || m_killed)
        return false;
    // Commits that touch only the connection's temporary tables change nothing the user
    // sees; only a commit that writes the catalog file is final.
    if (m_db && sqlite3_txn_state(m_db, "main") == SQLITE_TXN_WRITE)
        m_committed = true;
    return true;
}

// Returns true when the job can still be reported as cancelled, which also makes later commits
// fail at the gate. Returns false, and changes nothing, once a commit to the catalog has been
// allowed. The interrupt is for a long statement that would not reach a cancel check soon.
bool ImportJobControl::kill() {
    std::lock_guard lock(m_mutex);
    if (m_committed)
        return false;
    m_killed = true;
    m_flag.set();
    // Under the lock: the worker cannot close the connection meanwhile.
    if (m_db)
        sqlite3_interrupt(m_db);
    return true;
}

bool ImportJobControl::killed() const {
    std::lock_guard lock(m_mutex);
    return m_killed;
}

void ImportJobControl::setOutcome(const ImportOutcome& outcome) {
    std::lock_guard lock(m_mutex);
    m_outcome = outcome;
}

// Empties the slot, so an outcome is delivered once. Empty means that the worker ended without
// setting one.
std::optional<ImportOutcome> ImportJobControl::takeOutcome() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_outcome, std::nullopt);
}

// ---- the job --------------------------------------------------------------------------

ChunkSource openStream(QString address, HeaderMap headers, HttpClient* client,
                       ImportStreamLimits limits, std::function<bool()> isCancelled) {
    // Nothing is requested until the source is called, and each call starts a fresh download from
    // the beginning. The client is captured as a bare pointer, so the source must not be used
    // after the client is gone; in a guide job both live within runImportJob.
    return
        [address = std::move(address), headers = std::move(headers), client,
         limits = std::move(limits), isCancelled = std::move(isCancelled)](const ChunkSink& sink) {
            return streamBody(address, headers, client, limits, isCancelled, sink);
        };
}

// Collects a whole body in memory, up to limits.maxBytes. The lambdas refer to locals of this
// frame, which is why the task is awaited before anything here is left.
QCoro::Task<QByteArray> fetchBody(QString address, HeaderMap headers, HttpClient* client,
                                  std::function<bool()> isCancelled, ImportStreamLimits limits) {
    QByteArray body;
    bool tooLarge = false;
    // Kept apart because limits is moved into streamBody below, while append and reserve still
    // need the cap.
    const qint64 cap = limits.maxBytes;
    limits.tooLargeMessage = playlistTooLarge().message();
    ChunkSink append = [&](QByteArrayView piece) {
        // Tested before appending, so the body does not grow past the cap. With a cap of 10 and 6
        // bytes held, a piece of 4 fits, while one of 5 would make 11 and stops the reading. For a
        // local file this is the one check of the size, as readFile has none.
        if (body.size() + piece.size() > cap) {
            tooLarge = true;
            return false;
        }
        body.append(piece);
        return true;
    };
    // A declared length beyond the cap never gets here: the reply fails at its head.
    std::function<void(qint64)> reserve = [&](qint64 length) {
        // A local file larger than the cap gets here with its full size. No memory is set aside
        // for it, and append stops it later.
        if (length <= cap)
            body.reserve(qsizetype(length));
    };
    auto read = streamBody(std::move(address), std::move(headers), client, std::move(limits),
                           std::move(isCancelled), std::move(append), std::move(reserve));
    co_await std::move(read);
    if (tooLarge)
        throw playlistTooLarge();
    co_return body;
}

// Turns an error into a code for the program and a message for the user. The known types come
// first; the std::exception handler is the net for the rest and has to stay below them, or it
// would catch those derived from it. A null pointer skips the handlers and ends as unknown, like a
// thrown value of a foreign type.
ImportFailure describeFailure(std::exception_ptr error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const M3uFormatException& e) {
        return {QStringLiteral("format"), e.message()};
    } catch (const ImportCancelled& e) {
        return {QStringLiteral("cancelled"), e.toString()};
    } catch (const NetworkFailure& e) {
        return {e.code(), e.message()};
    } catch (const XtreamApiException& e) {
        return {e.failure().code(), e.message()};
    } catch (const ImportFileError&) {
        return {QStringLiteral("file"), QStringLiteral("No se puede leer el archivo de la lista.")};
    } catch (const std::exception& e) {
        // Errors of the network layer that are not a NetworkFailure yet are classified here. What
        // stays unknown is shown with its own text, which may quote an address, so it goes through
        // the Redactor first.
        const NetworkFailure failure = NetworkFailure::fromException(e);
        if (failure.kind() == FailureKind::unknown)
            return {QStringLiteral("unknown"),
                    Redactor::text(QStringLiteral("Error al importar: ") + textForm(e))};
        return {failure.code(), failure.message()};
    } catch (...) {
    }
    return {QStringLiteral("unknown"),
            QStringLiteral("Error al importar: ") + QStringLiteral("error desconocido")};
}

namespace {

enum class JobKind { xtream, m3u, epg, unknown };

JobKind jobKind(const QString& kind) {
    if (kind == QLatin1String("xtream"))
        return JobKind::xtream;
    if (kind == QLatin1String("m3u"))
        return JobKind::m3u;
    if (kind == QLatin1String("epg"))
        return JobKind::epg;
    return JobKind::unknown;
}

// Returned as a plain outcome and not thrown, so it skips failedOutcome: it has no code, and the
// list's row is not marked as failed.
ImportOutcome unknownKindOutcome(const ImportJob& job) {
    return ImportOutcome::failure(QStringLiteral("Tipo de importación desconocido: ") + job.kind,
                                  std::nullopt);
}

// A failed job: its code and message, and the list's row marked unless it was cancelled.
ImportOutcome failedOutcome(const ImportJob& job, CatalogDb& db, const CancelFlag& flag,
                            std::exception_ptr error) {
    // Once stopped, whatever broke the job (an aborted reply, a refused commit, an
    // interrupted statement) is the cancel.
    const ImportFailure failure = flag.isSet()
                                      ? describeFailure(std::make_exception_ptr(ImportCancelled()))
                                      : describeFailure(error);
    if (failure.code != QLatin1String("cancelled")) {
        AppLogger::warn(QStringLiteral("La importación (%1) de la lista %2 falló: %3")
                            .arg(job.kind)
                            .arg(job.sourceId)
                            .arg(failure.code),
                        LogError(failure.message), kChannel);
        // Needs the connection still open, which is why runImportJob closes it afterwards. The
        // write passes the commit gate like the job's own, so a cancel arriving at this point can
        // refuse it. A failure to mark the row is logged and goes no further, leaving the original
        // error as the outcome.
        try {
            CatalogRepository(db).markSourceError(job.sourceId, failure.message);
        } catch (const std::exception& e) {
            AppLogger::warn(
                QStringLiteral("No se pudo anotar el error de la lista %1").arg(job.sourceId), e,
                kChannel);
        }
    }
    return ImportOutcome::failure(failure.message, failure.code);
}

// What one job holds while it runs: its catalog connection, known to the starter, and
// one HTTP client for all its requests. The client's replies are children of its own
// manager, which lets the cancel watch abort one that waits on a silent server.
struct JobResources {
    // Members are built in the order of their declaration, and that order carries meaning:
    // attached needs the open db, and http needs the manager. If open() throws, nothing has been
    // attached to the control yet.
    JobResources(const ImportJob& job, ImportJobControl& control, const ImportTimeouts& timeouts)
        : db(CatalogDb::open(job.dbPath))
        , attached(control, db)
        , manager(std::make_unique<QNetworkAccessManager>())
        , http(manager.get())
        , flag(control.flag()) {
        limits.head = timeouts.head;
        limits.idle = timeouts.idle;
        limits.total = timeouts.download;
        limits.lowSpeed = timeouts.lowSpeed;
        limits.timers = timeouts.requestTimers;
        limits.maxBytes = job.maxBytes > 0 ? job.maxBytes : ImportJob::kMaxBytes;
        cancelWatch.setInterval(timeouts.cancelPoll);
        // The timer fires in the event loop of the worker thread, where the replies live, so they
        // are aborted from their own thread. With the manager as context, the connection ends when
        // close() deletes it.
        QObject::connect(&cancelWatch, &QTimer::timeout, manager.get(),
                         [this] { abortIfCancelled(); });
        if (!flag.isNone())
            cancelWatch.start();
    }

    ~JobResources() { close(); }

    [[nodiscard]] HttpClient* client() { return &http; }

    // A guide is not held whole: the reader's own cap bounds it after decompression;
    // this one only bounds what comes over the wire.
    [[nodiscard]] ImportStreamLimits guideLimits() const {
        ImportStreamLimits guide = limits;
        // One MiB above the reader's cap, so a plain guide slightly over that cap meets the
        // reader's limit before this one. For a compressed guide the two count different things:
        // this one the bytes sent, the reader's the bytes unpacked.
        guide.maxBytes = kXmltvMaxBytes + (qint64(1) << 20);
        guide.rawGzip = true;
        return guide;
    }

    // Covers the case the cancel checks in the sinks cannot: a server that sends nothing, so that
    // no piece arrives to be checked. Aborting ends the reply, the download awaiting it fails, and
    // failedOutcome reports that as the cancel because the flag is set.
    void abortIfCancelled() {
        if (!flag.isSet() || !manager)
            return;
        for (QNetworkReply* reply : manager->findChildren<QNetworkReply*>())
            if (reply->isRunning())
                reply->abort();
    }

    // Stops the watch, deletes the manager together with its replies, then closes the connection.
    // runImportJob calls it and the destructor calls it again; the second time the manager is
    // already null and attached returns early.
    void close() {
        cancelWatch.stop();
        manager.reset();
        attached.close();
    }

    CatalogDb db;
    AttachedConnection attached;
    std::unique_ptr<QNetworkAccessManager> manager;
    HttpClient http;
    CancelFlag flag;
    ImportStreamLimits limits;
    QTimer cancelWatch;
};

} // namespace

// The whole job, from opening the catalog to closing it. Arguments are taken by value because the
// coroutine outlives the call that starts it, and the inner jobs get references to them. Once the
// database is open, an error thrown by a job comes back as a failure outcome and not as an
// exception.
QCoro::Task<ImportOutcome> runImportJob(ImportJob job, std::shared_ptr<ImportJobControl> control,
                                        ImportTimeouts timeouts) {
    if (!control)
        control = std::make_shared<ImportJobControl>(CancelFlag());
    // Failing to open is not the job's failure to report: the worker ends without an
    // outcome and its starter reports the crash.
    const auto resources = std::make_unique<JobResources>(job, *control, timeouts);
    const std::function<bool()> isCancelled = control->flag().test();

    ImportOutcome outcome;
    std::exception_ptr error;
    const JobKind kind = jobKind(job.kind);
    try {
        switch (kind) {
        case JobKind::xtream: {
            auto run =
                importXtreamJob(job, resources->db, resources->client(), isCancelled, timeouts);
            outcome = co_await std::move(run);
            break;
        }
        case JobKind::m3u: {
            auto run = importM3uJob(job, resources->db, resources->client(), isCancelled,
                                    resources->limits);
            outcome = co_await std::move(run);
            break;
        }
        case JobKind::epg: {
            auto run = importGuideJob(job, resources->db, resources->client(), isCancelled,
                                      resources->guideLimits());
            outcome = co_await std::move(run);
            break;
        }
        case JobKind::unknown:
            outcome = unknownKindOutcome(job);
            break;
        }
    } catch (...) {
        error = std::current_exception();
    }
    // A switch that ended normally leaves error null, and outcome is then the job's own. Otherwise
    // the failure is described and noted while the connection is still open.
    if (error)
        outcome = failedOutcome(job, resources->db, control->flag(), error);
    // Done before the outcome is handed back, so by the time the starter hears of it, the job's
    // connection is closed and holds no lock on the catalog.
    resources->close();
    co_return outcome;
}

// ---- starting ------------------------------------------------------------------------

int runningImportWorkers() {
    return WorkerRegistry::runningCount();
}

std::shared_ptr<ImportHandle> startImport(const ImportJob& job) {
    return startImport(job, ImportWorkerOptions{});
}

// Returns a handle in all cases; whether the job worked, failed or did not start is told by its
// outcome. The outcome arrives through the caller's event loop, so the caller can attach to the
// handle first.
std::shared_ptr<ImportHandle> startImport(const ImportJob& job, ImportWorkerOptions options) {
    auto control = std::make_shared<ImportJobControl>(CancelFlag::create());
    // The handle keeps a reference to the timer source, so one passed in the options has to
    // outlive the handle.
    TimerSource& timers = options.timers ? *options.timers : TimerSource::system();
    auto handle = std::make_shared<WorkerHandle>(control, timers, options.timeouts.kill);

    auto* thread = new WorkerThread(job, control, options.timeouts);
    WorkerRegistry& registry = WorkerRegistry::instance();
    // Before the start, so that finished is already connected however short the job is. From here
    // on the registry owns the thread.
    registry.add(thread, control, handle);
    bool started = false;
    if (options.startThread) {
        started = options.startThread(*thread);
    } else {
        thread->start();
        // start() returns nothing, so success is read from the state. A very short job may have
        // ended by now, and isRunning() alone would take it for one that did not start.
        started = thread->isRunning() || thread->isFinished();
    }
    if (!started) {
        AppLogger::error(
            QStringLiteral("No se pudo iniciar la importación de la lista %1").arg(job.sourceId),
            LogError("no thread"), kChannel);
        // Never run: its finished() will not come. The caller still gets an outcome,
        // after startImport has returned, like every other one.
        registry.notStarted(thread);
    }
    return handle;
}

} // namespace lumivo
