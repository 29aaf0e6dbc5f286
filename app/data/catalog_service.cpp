/*
 * Keeps the user's lists: adds, finds, edits, deletes and refreshes them, with rows in the catalog
 * database and credentials in secure storage under a key that the row carries. Long work runs in
 * coroutines, and the service or the list may be gone after any wait. A QPointer taken beforehand
 * shows the first, a generation number per list the second. Imports pass through one queue, and
 * their handles are kept so that a deletion can cancel them. Changes of status or rows are
 * followed by notify().
 */
#include "data/catalog_service.h"

#include "api/xtream_service.h"
#include "api/xtream_urls.h"
#include "core/app_logger.h"
#include "core/private_files.h"
#include "core/redactor.h"
#include "core/support_folder.h"
#include "data/catalog_service_parts.h"
#include "utils/json_values.h"
#include "utils/secure_storage_service.h"

#include <QDir>
#include <QPointer>
#include <QUrl>

#include <SQLiteCpp/Transaction.h>

namespace lumivo {

using namespace catalog_service_parts;

namespace {

const QString kInvalidServer = QStringLiteral("La dirección del servidor no es válida.");
const QString kDuplicateXtream =
    QStringLiteral("Ya tienes una lista con este servidor y este usuario.");
const QString kInvalidPlaylist =
    QStringLiteral("Introduce una dirección http(s) o elige un archivo.");
const QString kDuplicateM3u = QStringLiteral("Ya tienes una lista con esta dirección.");
const QString kCatalogChannel = QStringLiteral("Catalog");
const QString kFavoriteChannelsKey = QStringLiteral("fav_channels_data_v2");
const QString kStreamIdKey = QStringLiteral("stream_id");

} // namespace

// m_what is made from m_message, so it relies on the message being initialised first.
SourceException::SourceException(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toUtf8()) {}

RefreshStatus RefreshStatus::running() {
    return {RefreshPhase::running, QStringLiteral("Actualizando…"), {}};
}

QString refreshPhaseName(RefreshPhase phase) {
    switch (phase) {
    case RefreshPhase::idle:
        return QStringLiteral("idle");
    case RefreshPhase::running:
        return QStringLiteral("running");
    case RefreshPhase::ok:
        return QStringLiteral("ok");
    case RefreshPhase::error:
        return QStringLiteral("error");
    }
    // Reached only by a value outside the listed phases.
    return {};
}

// The database is opened during construction, so a folder or database that cannot be used makes
// the constructor throw. The path must be set before m_db, whose initialiser reads it. Parts left
// out of the options fall back to the system's own.
CatalogService::CatalogService(CatalogServiceOptions options)
    : m_dbPath(QDir(options.supportFolder).filePath(kDatabaseFile))
    , m_db([&] {
        // The folder has to exist before the database is opened in it. An empty name is refused
        // because QDir would take it for the current directory.
        if (options.supportFolder.isEmpty() || !QDir().mkpath(options.supportFolder))
            throw std::runtime_error("cannot create the catalog folder " +
                                     QDir::toNativeSeparators(options.supportFolder).toStdString());
        makeFolderPrivate(options.supportFolder);
        return CatalogDb::open(m_dbPath);
    }())
    , m_secrets(options.secureStore ? *options.secureStore : SecureStorageService::instance())
    , m_importRunner(options.importRunner ? std::move(options.importRunner) : defaultImportRunner())
    , m_preferences(std::move(options.preferences))
    , m_clock(options.clock ? *options.clock : Clock::system())
    , m_timers(options.timers ? *options.timers : TimerSource::system())
    , m_random(options.random ? *options.random : RandomSource::system())
    , m_cancelWait(options.cancelWait) {}

CatalogService::~CatalogService() = default;

namespace {
#ifdef LUMIVO_TEST_HOOKS
CatalogService* testService = nullptr;
#endif
} // namespace

CatalogService& CatalogService::instance() {
#ifdef LUMIVO_TEST_HOOKS
    // A service set for tests goes first, so the real support folder is neither created nor opened
    // while one is set.
    if (testService)
        return *testService;
#endif
    // Lives to the end of the process, past the event loop: never destroyed.
    static CatalogService* service = nullptr;
    // The first call creates the folder and opens the database. If either throws, the pointer
    // stays null and the next call tries again.
    if (!service) {
        CatalogServiceOptions options;
        options.supportFolder = ensureSupportFolder();
        service = new CatalogService(std::move(options));
    }
    return *service;
}

#ifdef LUMIVO_TEST_HOOKS
// Only the pointer is kept; nothing here deletes the service. Null brings back the normal
// instance.
void CatalogService::useForTests(CatalogService* service) {
    testService = service;
}
#endif

// addM3u and replaceSource call this before they store anything, so a refused header leaves
// neither a secret nor a row changed.
void CatalogService::checkListHeaders(const std::optional<QString>& userAgent,
                                      const std::optional<QString>& referer) {
    if (!isPlainHeaderValue(userAgent) || !isPlainHeaderValue(referer))
        throw SourceException(unsafeHeaderValue());
}

// Created on first use. It shares its connection with viewing(), which lets deleteRows cover both
// with one transaction.
CatalogRepository& CatalogService::repo() {
    if (!m_repo)
        m_repo = std::make_unique<CatalogRepository>(m_db, m_clock);
    return *m_repo;
}

ViewingRepository& CatalogService::viewing() {
    if (!m_viewing)
        m_viewing = std::make_unique<ViewingRepository>(m_db, m_clock);
    return *m_viewing;
}

// Statuses are held by the service, not read from the database; a list without an entry counts as
// idle.
RefreshStatus CatalogService::status(qint64 sourceId) const {
    return m_statuses.value(sourceId, RefreshStatus::idle());
}

// Ids count upwards, so the id of a removed listener is not handed to a later one.
qint64 CatalogService::addListener(Listener listener) {
    const qint64 id = m_nextListener++;
    m_listeners.append({id, std::move(listener)});
    return id;
}

void CatalogService::removeListener(qint64 id) {
    m_listeners.removeIf([id](const auto& entry) { return entry.first == id; });
}

void CatalogService::notify() {
    // A listener may add or remove listeners; those removed meanwhile are not called.
    const auto listeners = m_listeners;
    // Walks a copy, because a listener that changes m_listeners would upset a loop over the list
    // itself. Each entry is looked up by id just before its call; one added meanwhile waits for
    // the next notify().
    for (const auto& [id, listener] : listeners) {
        const bool stillThere = std::any_of(m_listeners.cbegin(), m_listeners.cend(),
                                            [id = id](const auto& e) { return e.first == id; });
        if (stillThere)
            listener();
    }
    Q_EMIT changed();
}

// Only stores the value: callers follow it with notify(), or listeners would not hear of it.
void CatalogService::setStatus(qint64 sourceId, RefreshStatus status) {
    m_statuses.insert(sourceId, std::move(status));
}

// deleteSource raises this number, and work for a list compares it after a wait with the one it
// started with. A refresh begun at 0 that finds 1 knows its list was deleted and writes nothing
// more.
quint64 CatalogService::generation(qint64 sourceId) const {
    return m_generations.value(sourceId, 0);
}

QString CatalogService::newCredentialKey() {
    return credentialKeyFrom(m_random);
}

QString CatalogService::summary(const QVariantMap& report) {
    return reportSummary(report);
}

// ---- Adding, finding, editing, deleting ----

QCoro::Task<qint64> CatalogService::addXtream(QString name, QString password, QString url,
                                              QString username) {
    // The normalised form is used for the duplicate search and for the row, so two spellings with
    // the same normal form meet in the search.
    const QString base = XtreamUrls::normalizeBase(url);
    const QUrl parsed(base, QUrl::StrictMode);
    // Tested before the host, so that an address carrying credentials gets its own message and not
    // the general one.
    if (parsed.isValid() && carriesCredentials(parsed))
        throw SourceException(credentialsInServer());
    if (!parsed.isValid() || parsed.host().isEmpty())
        throw SourceException(kInvalidServer);
    // The service may be destroyed during any co_await below. A null pointer afterwards means that
    // no member may be touched, and the coroutine ends with 0.
    QPointer<CatalogService> self(this);

    const std::optional<Source> same = co_await findSameXtream(base, username);
    if (!self)
        co_return 0;
    if (same)
        throw SourceException(kDuplicateXtream);

    // The server is asked before anything is stored, so a refused account leaves no secret and no
    // row. API errors become a SourceException with their message; other exceptions pass through
    // unchanged.
    const XtreamService account(base, username, password, kAccountCheckTimeout,
                                kAccountCheckMaxBytes);
    try {
        co_await account.getAccountInfo();
    } catch (const XtreamApiException& e) {
        throw SourceException(e.message());
    }
    if (!self)
        co_return 0;

    const QString key = newCredentialKey();
    const SourceSecret secret = SourceSecret::xtream(username, password);
    const QString display = displayName(name, parsed.host(), QString());
    // Runs later, inside insertWithSecret, once the secret is written. It captures `this`, which
    // holds because insertWithSecret checks the service right before calling it.
    std::function<qint64()> insert = [this, key, display, base] {
        return repo().addSource(key, SourceKind::xtream, display, base, NewSourceOptions());
    };
    const qint64 id = co_await insertWithSecret(key, secret, std::move(insert));
    if (!self)
        co_return 0;
    notify();
    co_return id;
}

QCoro::Task<qint64> CatalogService::addM3u(std::optional<QString> epgUrl, QString name,
                                           std::optional<QString> referer, QString url,
                                           std::optional<QString> userAgent) {
    QString address = url.trimmed();
    // Text without "://" is taken for a path on this machine and turned into an address first. An
    // empty text skips this and is judged by isPlaylistAddress.
    if (!address.isEmpty() && !address.contains(QLatin1String("://"))) {
        const std::optional<QString> file = localFileAddress(address);
        if (!file)
            throw SourceException(kInvalidPlaylist);
        address = *file;
    }
    const QUrl parsed(address, QUrl::StrictMode);
    if (!isPlaylistAddress(parsed))
        throw SourceException(kInvalidPlaylist);
    checkListHeaders(userAgent, referer);
    // The row gets this masked form and only the secret holds the full address:
    // ?username=ann&password=pw is stored as ?username=***&password=***.
    const QString masked = Redactor::text(address);
    QPointer<CatalogService> self(this);

    const std::optional<Source> same = co_await findSameM3u(address);
    if (!self)
        co_return 0;
    if (same)
        throw SourceException(kDuplicateM3u);

    const QString key = newCredentialKey();
    const SourceSecret secret = SourceSecret::m3u(address);
    const QString display = displayName(name, parsed.host(), localListName());
    const NewSourceOptions fields = newSourceOptions(epgUrl, referer, userAgent);
    std::function<qint64()> insert = [this, key, display, masked, fields] {
        return repo().addSource(key, SourceKind::m3u, display, masked, fields);
    };
    const qint64 id = co_await insertWithSecret(key, secret, std::move(insert));
    if (!self)
        co_return 0;
    notify();
    co_return id;
}

QCoro::Task<qint64> CatalogService::insertWithSecret(QString key, SourceSecret secret,
                                                     std::function<qint64()> insert) {
    // Writes the secret first and inserts the row second, so a row that can be seen never refers
    // to a secret not yet written.
    QPointer<CatalogService> self(this);
    std::exception_ptr failure;
    qint64 id = 0;
    try {
        co_await m_secrets.write(key, secret);
        if (!self)
            co_return 0;
        id = insert();
    } catch (...) {
        // C++ does not allow co_await inside a catch handler, so the exception is held here, the
        // secret is removed outside, and the exception is then thrown on.
        failure = std::current_exception();
    }
    if (failure) {
        // No list without its secret, and no secret without its list.
        if (self)
            co_await removeSecretQuietly(m_secrets, key);
        std::rethrow_exception(failure);
    }
    co_return id;
}

QCoro::Task<std::optional<Source>> CatalogService::findSameXtream(QString serverUrl,
                                                                  QString username) {
    const QString base = XtreamUrls::normalizeBase(serverUrl);
    const QString user = username.trimmed();
    // The database can only match the server, since the user name is kept in the secret. Each
    // candidate's secret is therefore read in turn, and the first match ends the search.
    const QList<Source> candidates = repo().sourcesWithUrl(SourceKind::xtream, base);
    QPointer<CatalogService> self(this);
    for (const Source& candidate : candidates) {
        std::optional<SourceSecret> secret;
        if (candidate.credentialKey) {
            const QString key = *candidate.credentialKey;
            secret = co_await m_secrets.read(key);
            if (!self)
                co_return std::optional<Source>();
        }
        // A list whose user cannot be read blocks the server: it may be the same account.
        if (!secret || !secret->u || *secret->u == user)
            co_return std::optional<Source>(candidate);
    }
    co_return std::optional<Source>();
}

QCoro::Task<std::optional<Source>> CatalogService::findSameM3u(QString playlistUrl) {
    const QString address = playlistUrl.trimmed();
    const QString wanted = withoutTrailingSlashes(address);
    // Rows hold masked addresses, so two accounts on one server can look alike there:
    // ?username=ann and ?username=bob are both ?username=***. The lookup only narrows the choice;
    // the full address from the secret decides.
    const QList<Source> candidates =
        repo().sourcesWithUrl(SourceKind::m3u, Redactor::text(address));
    QPointer<CatalogService> self(this);
    for (const Source& candidate : candidates) {
        std::optional<SourceSecret> secret;
        if (candidate.credentialKey) {
            const QString key = *candidate.credentialKey;
            secret = co_await m_secrets.read(key);
            if (!self)
                co_return std::optional<Source>();
        }
        // A list without a stored address in its secret is compared by the address in its row.
        const QString own = secret && secret->url ? *secret->url : candidate.url;
        if (withoutTrailingSlashes(own.trimmed()) == wanted)
            co_return std::optional<Source>(candidate);
    }
    co_return std::optional<Source>();
}

QCoro::Task<> CatalogService::replaceSource(qint64 sourceId, std::optional<QString> epgUrl,
                                            QString name, std::optional<QString> password,
                                            std::optional<QString> referer,
                                            std::optional<QString> userAgent) {
    // Checked before the first read, as a password change below would otherwise be stored before
    // the edit is refused.
    checkListHeaders(userAgent, referer);
    std::optional<Source> row = repo().source(sourceId);
    if (!row)
        throw SourceException(listMissing());
    QPointer<CatalogService> self(this);
    // No password given means that the stored secret stays as it is.
    if (password && row->credentialKey) {
        const QString key = *row->credentialKey;
        const std::optional<SourceSecret> old = co_await m_secrets.read(key);
        if (!self)
            co_return;
        // The old secret is read first because the new one is built from it. It is written before
        // the row is updated, so a failing write leaves the row untouched.
        const SourceSecret next = secretWithPassword(old, *password);
        co_await m_secrets.write(key, next);
        if (!self)
            co_return;
        // The list may have gone (or changed) while the secret was written.
        row = repo().source(sourceId);
        if (!row)
            throw SourceException(listMissing());
    }
    // Edits the row as last read, not a copy from before the waits.
    repo().updateSource(editedSource(*row, name, epgUrl, userAgent, referer));
    notify();
}

QCoro::Task<> CatalogService::deleteSource(qint64 sourceId) {
    // Whatever was begun for this list drops out from here on.
    m_generations.insert(sourceId, generation(sourceId) + 1);
    QPointer<CatalogService> self(this);
    // Taking the handle out also tells runQueued that the entry is no longer its own. It is null
    // when no import of this list is under way.
    const std::shared_ptr<ImportHandle> handle = m_handles.take(sourceId);
    if (handle) {
        // Nothing may be written into the list after it is gone: the job stops first.
        handle->cancel();
        co_await awaitCancelled(handle);
        if (!self)
            co_return;
    }
    // Read before the rows go, because the credential key is needed afterwards. Without such a row
    // the secret step is skipped.
    const std::optional<Source> row = repo().source(sourceId);
    deleteRows(sourceId);
    m_statuses.remove(sourceId);
    std::exception_ptr failure;
    if (row && row->credentialKey) {
        const QString key = *row->credentialKey;
        try {
            co_await m_secrets.remove(key);
        } catch (...) {
            // The rows are already deleted, so a failure to remove the secret must not keep
            // listeners from hearing of it. It is thrown on after notify().
            failure = std::current_exception();
        }
        if (!self)
            co_return;
    }
    notify();
    if (failure)
        std::rethrow_exception(failure);
}

void CatalogService::deleteRows(qint64 sourceId) {
    // The list and its viewing progress go together: a throw before commit() rolls both back.
    // IMMEDIATE asks for the write lock at the start, so a busy database shows before anything is
    // deleted.
    SQLite::Transaction transaction(m_db.connection(), SQLite::TransactionBehavior::IMMEDIATE);
    repo().deleteSource(sourceId);
    viewing().removeProgressOf(sourceId);
    transaction.commit();
}

// Waits for a cancelled job, but no longer than m_cancelWait, so a job that does not react cannot
// hold up a deletion for good. Data members are read only before the co_await, so the service may
// go away during it.
QCoro::Task<> CatalogService::awaitCancelled(std::shared_ptr<ImportHandle> handle) {
    if (handle->isFinished())
        co_return;
    // Whichever comes first: the job's outcome or the end of the wait.
    auto gate = std::make_shared<ImportHandle>();
    // The gate is the connection's context object, so the connection ends with it and the plain
    // pointer in the lambda stays valid. The timer is declared after the gate and so is destroyed
    // before it.
    QObject::connect(handle.get(), &ImportHandle::finished, gate.get(),
                     [gate = gate.get()](const ImportOutcome& outcome) { gate->finish(outcome); });
    std::unique_ptr<Timer> timer = m_timers.create();
    timer->setSingleShot(true);
    timer->setCallback([gate = gate.get()] { gate->finish(ImportOutcome::cancelled()); });
    timer->start(m_cancelWait);
    const ImportOutcome outcome = co_await gate->outcome();
    // The job may have finished first, with the timer still running.
    timer->stop();
    if (!handle->isFinished())
        AppLogger::warn(cancelWaitExpired(), {}, kCatalogChannel);
}

// ---- Importing ----

QCoro::Task<CatalogService::Queued> CatalogService::runQueued(ImportJob job, quint64 gen) {
    QPointer<CatalogService> self(this);
    // The turn is carried out in the result, not given up here: refresh keeps it while it deals
    // with the outcome and then releases it.
    ImportQueue::Turn turn = co_await m_queue.wait();
    // The list may have been deleted while this job stood in the queue; the importer is then not
    // started at all.
    if (!self || generation(job.sourceId) != gen)
        co_return staleQueued(std::move(turn));
    const std::shared_ptr<ImportHandle> handle = m_importRunner(job);
    // A runner that returns no handle is reported as a crashed import, so the caller has one way
    // to deal with failures.
    if (!handle)
        co_return makeQueued(ImportOutcome::crash(), std::move(turn), false);
    // From here on deleteSource can find the job and cancel it.
    m_handles.insert(job.sourceId, handle);
    ImportOutcome outcome = co_await handle->outcome();
    if (!self)
        co_return staleQueued(std::move(turn));
    // Removed only while the entry is still this job's: deleteSource may have taken it out, and
    // another job's handle must stay.
    if (m_handles.value(job.sourceId) == handle)
        m_handles.remove(job.sourceId);
    // Compared again because a deletion during the import leaves an outcome that must not be acted
    // on.
    const bool stale = generation(job.sourceId) != gen;
    co_return makeQueued(std::move(outcome), std::move(turn), stale);
}

QCoro::Task<RefreshStatus> CatalogService::refresh(qint64 sourceId) {
    // A list is refreshed once at a time: a call during a running refresh gets the running status
    // and starts nothing.
    const RefreshStatus current = status(sourceId);
    if (current.phase == RefreshPhase::running)
        co_return current;
    const std::optional<Source> row = repo().source(sourceId);
    if (!row)
        throw SourceException(listMissing());
    const Source source = *row;
    // Taken before the first wait, so that a deletion at any later point shows as a difference.
    const quint64 gen = generation(sourceId);
    QPointer<CatalogService> self(this);

    std::optional<SourceSecret> secret;
    if (source.credentialKey) {
        const QString key = *source.credentialKey;
        secret = co_await m_secrets.read(key);
        if (!self || generation(sourceId) != gen)
            co_return cancelledStatus();
        // Another call for the list may have started while the secret was read.
        const RefreshStatus now = status(sourceId);
        if (now.phase == RefreshPhase::running)
            co_return now;
    }

    // No wait lies between the last check of the status and this line, so two calls on the same
    // thread cannot both get past it.
    setStatus(sourceId, RefreshStatus::running());
    notify();
    RefreshStatus result;
    try {
        const ImportJob job = listJob(m_dbPath, source, secret);
        Queued queued = co_await runQueued(job, gen);
        // A deleted list has had its status removed, so nothing is stored here that would bring an
        // entry back.
        if (!self || queued.stale)
            co_return cancelledStatus();
        if (!queued.outcome.ok) {
            // Released before listeners are told, as a failed import has nothing more to write.
            queued.turn.release();
            AppLogger::warn(importFailedLine(queued.outcome.code), {}, kCatalogChannel);
            result = failedStatus(queued.outcome.message);
            setStatus(sourceId, result);
            notify();
            co_return result;
        }
        // Only M3U imports hand over a guide address, and the first one found is used. This
        // happens while the turn is held and before refreshEpg runs.
        if (source.kind == SourceKind::m3u && !queued.outcome.epgUrls.isEmpty())
            adoptGuideAddress(repo(), sourceId, queued.outcome.epgUrls.first(), secret);
        queued.turn.release();
        result = okStatus(summary(queued.outcome.report), queued.outcome.report);
        setStatus(sourceId, result);
        notify();
    } catch (...) {
        // Never leave the list "running": it could not be refreshed again.
        if (self && generation(sourceId) == gen) {
            // The caller gets the exception as well as the status. For a deleted list only the
            // exception remains, since a status would create an entry for it again.
            setStatus(sourceId, failedStatus(importErrorText(std::current_exception())));
            notify();
        }
        throw;
    }

    // Reached only after a successful import. The list already shows as ok here, so listeners need
    // not wait for the guide.
    const std::optional<QString> guideMessage = co_await refreshEpg(sourceId);
    if (!self || generation(sourceId) != gen)
        co_return result;
    // A guide message is joined to the list's result and announced a second time; without one the
    // ok status stands.
    if (guideMessage) {
        result = withGuideMessage(result, *guideMessage);
        setStatus(sourceId, result);
        notify();
    }
    co_return result;
}

// ---- Older favourites ----

QCoro::Task<int> CatalogService::migrateLegacyFavorites(qint64 sourceId) {
    // The flag makes this a one-time copy; later calls return 0 without reading the old entries.
    if (m_preferences.boolean(kLegacyFavoritesFlag).value_or(false))
        co_return 0;
    const QStringList entries =
        m_preferences.stringList(kFavoriteChannelsKey).value_or(QStringList());
    int copied = 0;
    for (const QString& entry : entries) {
        // An entry that does not decode to an object, or has no usable id, is skipped and does not
        // stop the others.
        const std::optional<QVariantMap> channel = json_values::decodeObject(entry);
        if (!channel)
            continue;
        const QVariant id = channel->value(kStreamIdKey);
        if (json_values::isNull(id))
            continue;
        // A number and a text give the same id: 5 and "5" both become "5".
        const QString extId = id.toString();
        // The check is needed because the next call toggles: an id already marked would be
        // unmarked. Old entries 5, 5 and 7 mark 5, skip the second 5, mark 7 and return 2.
        if (extId.isEmpty() || repo().isFavorite(sourceId, ItemKind::live, extId))
            continue;
        repo().toggleFavorite(sourceId, ItemKind::live, extId);
        ++copied;
    }
    // Set last, so a throw on the way leaves it unset and the next call starts over, passing by
    // what was already copied. It is set for an empty old list too.
    m_preferences.setBoolean(kLegacyFavoritesFlag, true);
    co_return copied;
}

} // namespace lumivo
