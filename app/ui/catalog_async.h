#pragma once

#include "core/background.h"
#include "core/clock.h"
#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "data/db/viewing_repository.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>

class QThread;

namespace lumivo {

// What a job on the catalog's background connection works with.
struct CatalogSession {
    CatalogDb& db;
    CatalogRepository& repo;
    ViewingRepository& viewing;
};

// The screens' way to the catalog for everything that may take longer than a frame: a
// write (favourite, progress, history) can meet an import's write lock and wait up to
// the busy time-out, and a search or a large count scans. Such work runs here, on one
// background thread with a connection of its own, one job after the other, and comes
// back to the UI thread as a task. Short paged reads stay on the catalog service's own
// connection. A job must not touch UI objects; its exceptions reach the awaiting caller.
class CatalogAsync : public QObject {
    Q_OBJECT

public:
    // Opens its connection on the thread, at the first job.
    explicit CatalogAsync(QString dbPath, const Clock& clock = Clock::system());
    ~CatalogAsync() override;

    // The process-wide runner over the catalog service's database file.
    static CatalogAsync& instance();
#ifdef LUMIVO_TEST_HOOKS
    // Points the process-wide runner at another file (a test's catalog); waits for the
    // jobs of the previous one.
    static void useDatabaseForTests(const QString& dbPath);
#endif

    template <typename T> QCoro::Task<T> run(std::function<T(CatalogSession&)> work) {
        std::function<void(std::function<void()>)> dispatch = [this](std::function<void()> job) {
            post(std::move(job));
        };
        std::function<T()> onSession = [this, work = std::move(work)]() -> T {
            CatalogSession* session = current();
            if (!session)
                throw CatalogDbError(QStringLiteral("catalog connection unavailable"));
            return work(*session);
        };
        if constexpr (std::is_void_v<T>) {
            co_await runElsewhere<void>(std::move(dispatch), std::move(onSession));
        } else {
            T result = co_await runElsewhere<T>(std::move(dispatch), std::move(onSession));
            co_return result;
        }
    }

    // Waits until every job posted so far has run; for shutdown and tests.
    void drain();

private:
    void post(std::function<void()> job);
    // The connection of the worker thread; only called there.
    CatalogSession* current();

    class Worker;
    QString m_dbPath;
    QThread* m_thread = nullptr;
    Worker* m_worker = nullptr;
};

} // namespace lumivo
