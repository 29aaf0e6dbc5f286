#include "data/db/catalog_checkpointer.h"
#include "data/db/catalog_db.h"
#include "log_capture.h"
#include "test_main.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

using namespace lumivo;

namespace {

// Rows of this size take a page each, so `rows` rows put about as many frames in the
// log.
void insertPages(SQLite::Database& db, int rows) {
    db.exec("CREATE TABLE IF NOT EXISTS scratch (payload BLOB)");
    SQLite::Transaction transaction(db);
    SQLite::Statement insert(db, "INSERT INTO scratch (payload) VALUES (zeroblob(3500))");
    for (int i = 0; i < rows; ++i) {
        insert.exec();
        insert.reset();
    }
    transaction.commit();
}

// The size the file has once every committed page has been copied into it.
qint64 checkpointedSize(SQLite::Database& db) {
    return db.execAndGet("PRAGMA page_count").getInt64() *
           db.execAndGet("PRAGMA page_size").getInt64();
}

bool samePaths(const QStringList& files, const QString& file) {
    return files.size() == 1 && QFileInfo(files.front()) == QFileInfo(file);
}

} // namespace

class TestCatalogCheckpointer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void largeCommitCheckpointsInBackground();
    void smallCommitAsksNothing();
    void deletedFileStaysDeleted();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCatalogCheckpointer::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    CatalogCheckpointer::instance().setHeld(true);
}

void TestCatalogCheckpointer::cleanup() {
    CatalogCheckpointer::instance().setHeld(false);
    CatalogCheckpointer::instance().waitIdle();
}

void TestCatalogCheckpointer::largeCommitCheckpointsInBackground() {
    auto& checkpointer = CatalogCheckpointer::instance();
    const QString file = m_dir->filePath("lumivo_catalog.db");
    CatalogDb catalog = CatalogDb::open(file);
    QVERIFY(checkpointer.pending().isEmpty());

    insertPages(catalog.connection(), 1200);
    // The commit asked for a checkpoint and did none itself: the new pages are only in
    // the log, not in the file.
    QVERIFY2(samePaths(checkpointer.pending(), file), qPrintable(checkpointer.pending().join(',')));
    QVERIFY(QFileInfo(file).size() < checkpointedSize(catalog.connection()));
    // The log stays past the threshold, so later commits ask again: still one request.
    insertPages(catalog.connection(), 1);
    QVERIFY(samePaths(checkpointer.pending(), file));

    checkpointer.setHeld(false);
    checkpointer.waitIdle();
    QVERIFY(checkpointer.pending().isEmpty());
    // Copied while this connection still has the file open, so not by a closing one.
    QCOMPARE(QFileInfo(file).size(), checkpointedSize(catalog.connection()));
    int logFrames = -1;
    int checkpointed = -1;
    QCOMPARE(sqlite3_wal_checkpoint_v2(catalog.connection().getHandle(), nullptr,
                                       SQLITE_CHECKPOINT_PASSIVE, &logFrames, &checkpointed),
             SQLITE_OK);
    QVERIFY(logFrames >= CatalogDb::kCheckpointFrames);
    QCOMPARE(checkpointed, logFrames);
    // The checkpointer's own connection is closed again.
    catalog.dispose();
    QVERIFY(!QFile::exists(file + "-wal"));
}

void TestCatalogCheckpointer::smallCommitAsksNothing() {
    const QString file = m_dir->filePath("lumivo_catalog.db");
    CatalogDb catalog = CatalogDb::open(file);
    insertPages(catalog.connection(), 20);
    QVERIFY(CatalogCheckpointer::instance().pending().isEmpty());
}

void TestCatalogCheckpointer::deletedFileStaysDeleted() {
    auto& checkpointer = CatalogCheckpointer::instance();
    const QString file = m_dir->filePath("lumivo_catalog.db");
    {
        CatalogDb catalog = CatalogDb::open(file);
        insertPages(catalog.connection(), 1200);
    }
    QVERIFY(samePaths(checkpointer.pending(), file));
    QVERIFY(QFile::remove(file));

    test::LogCapture log;
    checkpointer.setHeld(false);
    checkpointer.waitIdle();
    QVERIFY(!QFile::exists(file));
    QVERIFY(!QFile::exists(file + "-wal"));
    QVERIFY(!QFile::exists(file + "-shm"));
    QCOMPARE(log.linesContaining("Background catalog checkpoint failed").size(), 1);
}

LUMIVO_TEST_MAIN(TestCatalogCheckpointer)
#include "tst_catalog_checkpointer.moc"
