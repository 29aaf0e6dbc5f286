#include "ui/catalog_async.h"

#include "core/app_logger.h"
#include "data/catalog_service.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>

#include <optional>

namespace lumivo {

namespace {
const QString kChannel = QStringLiteral("Catalog");
std::unique_ptr<CatalogAsync>& processRunner() {
    static std::unique_ptr<CatalogAsync> runner;
    // Its thread is handed the last jobs and its connection while the application object
    // still exists: once it is gone, nothing queued to that thread arrives, and a program
    // that returns from main would wait for ever at its end. Whichever way the runner is
    // made (the process's catalog, a test's database), it ends with the application.
    static const bool endsWithTheApplication = [] {
        qAddPostRoutine([] { processRunner().reset(); });
        return true;
    }();
    Q_UNUSED(endsWithTheApplication);
    return runner;
}
} // namespace

// Lives on the background thread; owns the connection there.
class CatalogAsync::Worker : public QObject {
public:
    Worker(QString dbPath, const Clock& clock)
        : m_dbPath(std::move(dbPath))
        , m_clock(clock) {}

    CatalogSession* session() {
        if (!m_session) {
            try {
                m_db.emplace(CatalogDb::open(m_dbPath));
                m_repo = std::make_unique<CatalogRepository>(*m_db, m_clock);
                m_viewing = std::make_unique<ViewingRepository>(*m_db, m_clock);
                m_session.emplace(CatalogSession{*m_db, *m_repo, *m_viewing});
            } catch (const std::exception& e) {
                AppLogger::error(QStringLiteral("Catálogo en segundo plano no disponible"), e,
                                 kChannel);
                return nullptr; // tried again by the next job
            }
        }
        return &*m_session;
    }

    ~Worker() override {
        m_session.reset();
        m_viewing.reset();
        m_repo.reset();
        if (m_db)
            m_db->dispose();
    }

private:
    QString m_dbPath;
    const Clock& m_clock;
    std::optional<CatalogDb> m_db;
    std::unique_ptr<CatalogRepository> m_repo;
    std::unique_ptr<ViewingRepository> m_viewing;
    std::optional<CatalogSession> m_session;
};

CatalogAsync::CatalogAsync(QString dbPath, const Clock& clock)
    : m_dbPath(std::move(dbPath))
    , m_thread(new QThread())
    , m_worker(new Worker(m_dbPath, clock)) {
    m_thread->setObjectName(QStringLiteral("catalog-async"));
    m_worker->moveToThread(m_thread);
    m_thread->start();
}

CatalogAsync::~CatalogAsync() {
    drain();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { delete w; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

CatalogAsync& CatalogAsync::instance() {
    auto& runner = processRunner();
    if (!runner)
        runner = std::make_unique<CatalogAsync>(CatalogService::instance().dbPath());
    return *runner;
}

#ifdef LUMIVO_TEST_HOOKS
void CatalogAsync::useDatabaseForTests(const QString& dbPath) {
    auto& runner = processRunner();
    runner.reset();
    runner = std::make_unique<CatalogAsync>(dbPath);
}
#endif

void CatalogAsync::post(std::function<void()> job) {
    QMetaObject::invokeMethod(m_worker, std::move(job), Qt::QueuedConnection);
}

CatalogSession* CatalogAsync::current() {
    return m_worker->session();
}

void CatalogAsync::drain() {
    QSemaphore done;
    QMetaObject::invokeMethod(
        m_worker, [&done] { done.release(); }, Qt::QueuedConnection);
    done.acquire();
}

} // namespace lumivo
