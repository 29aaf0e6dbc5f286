#pragma once

#include <QString>
#include <QStringList>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumivo {

// Copies the catalog's write-ahead log back into the database file on a thread of its
// own. SQLite would otherwise do that inside the COMMIT that pushes the log past its
// threshold: after a large import that is tens of megabytes copied on the job's path
// to its outcome, and on the UI thread whenever the main connection is the one to cross
// the threshold. Catalog connections ask for a checkpoint here instead (CatalogDb::open
// installs the hook).
//
// Each checkpoint opens a short-lived connection of its own and closes it again, so no
// file stays open between checkpoints. It is PASSIVE: it copies what no reader still
// needs and never waits for readers or writers; what it leaves is copied by a later
// one. Failures are logged and otherwise dropped, since the next request tries again
// and SQLite's log stays valid whatever happens to a checkpoint.
class CatalogCheckpointer {
public:
    // The process-wide checkpointer; its thread starts with the first request.
    static CatalogCheckpointer& instance();

    // Stops the thread once the checkpoint in progress (if any) is done; requests
    // still pending are dropped (the last connection's close checkpoints anyway).
    ~CatalogCheckpointer();

    CatalogCheckpointer(const CatalogCheckpointer&) = delete;
    CatalogCheckpointer& operator=(const CatalogCheckpointer&) = delete;

    // Asks for a checkpoint of the database file at `path`; returns at once. Requests
    // for a file that is already pending are one request.
    void request(const QString& path);

    // For tests: while held, requests are kept pending and none starts (one already
    // running finishes).
    void setHeld(bool held);
    // For tests: blocks until no checkpoint runs and, unless held, none is pending.
    void waitIdle();
    // For tests: the files with a checkpoint pending.
    [[nodiscard]] QStringList pending() const;

private:
    CatalogCheckpointer() = default;

    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<std::string> m_pending; // UTF-8 paths, as SQLite takes them
    std::thread m_thread;
    bool m_held = false;
    bool m_running = false;
    bool m_stopping = false;
};

} // namespace lumivo
