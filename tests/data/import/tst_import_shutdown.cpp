// The application ends while an import still waits on a server: the worker is stopped
// and joined on the way out, without a hang, a leak or a crash (the sanitizers watch
// the end of this program).
#include "data/db/catalog_db.h"
#include "data/import/import_worker.h"
#include "test_main.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumivo;
using lumivo::test::TestEnvironment;

class TestImportShutdown : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void leftRunning();

private:
    int m_listener = -1;
    quint16 m_port = 0;
};

void TestImportShutdown::initTestCase() {
    // A socket that takes connections into its backlog and never answers them.
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(m_listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    QCOMPARE(::listen(m_listener, 8), 0);
    socklen_t length = sizeof address;
    QCOMPARE(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    m_port = ntohs(address.sin_port);
}

void TestImportShutdown::cleanupTestCase() {
    // The worker stays: the application's end has to stop it.
    QCOMPARE(runningImportWorkers(), 1);
}

void TestImportShutdown::leftRunning() {
    // In the private home, which outlives the application: the worker still has the
    // file open when this test object is gone.
    const QString dbPath = TestEnvironment::home() + QStringLiteral("/lumivo_catalog.db");
    CatalogDb::open(dbPath).connection().exec(
        "INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'L', 'x', 0)");
    ImportJob job;
    job.dbPath = dbPath;
    job.sourceId = 1;
    job.kind = QStringLiteral("m3u");
    job.url = QStringLiteral("http://127.0.0.1:%1/list.m3u").arg(m_port);
    auto handle = startImport(job);
    QVERIFY(!handle->isFinished());
}

LUMIVO_TEST_MAIN(TestImportShutdown)
#include "tst_import_shutdown.moc"
