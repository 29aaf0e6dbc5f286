#include "data/db/catalog_checkpointer.h"

#include "core/app_logger.h"

#include <sqlite3.h>

#include <algorithm>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Catalog");

// Only for opening: a PASSIVE checkpoint never calls the busy handler, but opening a
// log that another connection is just recovering may need a brief wait. Anything
// longer is left to the next request.
constexpr int kOpenBusyTimeoutMs = 100;

void checkpoint(const std::string& path) {
    sqlite3* db = nullptr;
    // Never SQLITE_OPEN_CREATE: a catalog that was deleted meanwhile must stay deleted.
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, kOpenBusyTimeoutMs);
        // A new connection learns that the file is in WAL mode only when it first
        // reads it; until then a checkpoint finds no log and quietly does nothing.
        rc = sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    if (rc == SQLITE_OK) {
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        const char* reason = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        AppLogger::warn(QStringLiteral("Background catalog checkpoint failed"),
                        QString::fromUtf8(reason), kChannel);
    }
    // Also after a failed open: SQLite hands out a handle to release in every case.
    sqlite3_close(db);
}

} // namespace

CatalogCheckpointer& CatalogCheckpointer::instance() {
    static CatalogCheckpointer checkpointer;
    return checkpointer;
}

CatalogCheckpointer::~CatalogCheckpointer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void CatalogCheckpointer::request(const QString& path) {
    std::string file = path.toStdString();
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (std::find(m_pending.begin(), m_pending.end(), file) == m_pending.end())
            m_pending.push_back(std::move(file));
        // Started under the lock, so two first requests never start two threads. A
        // failure to start leaves the request pending for the next one to retry.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_one();
}

void CatalogCheckpointer::setHeld(bool held) {
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
    m_idle.notify_all();
}

void CatalogCheckpointer::waitIdle() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] {
        return !m_running && (m_held || m_pending.empty() || !m_thread.joinable());
    });
}

QStringList CatalogCheckpointer::pending() const {
    std::lock_guard lock(m_mutex);
    QStringList files;
    for (const std::string& file : m_pending)
        files << QString::fromStdString(file);
    return files;
}

void CatalogCheckpointer::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || (!m_held && !m_pending.empty()); });
        if (m_stopping)
            break;
        const std::string file = m_pending.front();
        m_pending.erase(m_pending.begin());
        m_running = true;
        lock.unlock();
        try {
            checkpoint(file);
        } catch (...) {
            // Only the log line can throw (out of memory); the thread must go on, and
            // the next request tries again.
        }
        lock.lock();
        m_running = false;
        m_idle.notify_all();
    }
    m_idle.notify_all();
}

} // namespace lumivo
