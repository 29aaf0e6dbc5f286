/*
 * Runs small jobs through CatalogAsync and inBackground() and checks what comes back when they are
 * awaited. Catalogue jobs receive a CatalogSession for the seeded catalogue whose path
 * CatalogAsync was given, while inBackground() takes a plain function. Each test waits for one job
 * before it starts the next or reads the database, so the order of its steps is fixed. Exceptions
 * take the same way back as results.
 */
#include "async_test.h"
#include "seeded_catalog.h"
#include "test_main.h"

#include "core/background.h"
#include "ui/catalog_async.h"

#include <QCoroTask>
#include <QThread>

using namespace lumivo;

// The background paths: catalog jobs on their own connection and thread, in order,
// their results and failures back on the UI thread.
class TestCatalogAsync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jobRunsOffTheUiThreadAndAnswers();
    void failureReachesTheCaller();
    void writesAreSeenByTheUiConnection();
    void backgroundWorkAnswersAndThrows();
};

void TestCatalogAsync::jobRunsOffTheUiThreadAndAnswers() {
    test::SeededCatalog catalog;
    const qint64 list = catalog.addList();
    CatalogAsync async(catalog.path());
    QThread* ui = QThread::currentThread();
    std::function<QThread*(CatalogSession&)> where = [](CatalogSession&) {
        return QThread::currentThread();
    };
    QThread* worker = test::await(async.run<QThread*>(where));
    QVERIFY(worker != ui);
    // With the one list of this catalogue the answer is 1 * 100 + list, so 101 for an id of 1; a
    // job that saw no list would give the bare id.
    std::function<qint64(CatalogSession&)> count = [list](CatalogSession& s) {
        return qint64(s.repo.sources().size()) * 100 + list;
    };
    QCOMPARE(test::await(async.run<qint64>(count)), 100 + list);
}

void TestCatalogAsync::failureReachesTheCaller() {
    test::SeededCatalog catalog;
    CatalogAsync async(catalog.path());
    std::function<void(CatalogSession&)> fail = [](CatalogSession&) {
        throw CatalogDbError(QStringLiteral("database is locked"));
    };
    bool threw = false;
    try {
        test::await(async.run<void>(fail));
    } catch (const CatalogDbError& e) {
        // The text is compared as well, which shows that the exception arrived with its content
        // and not only its type.
        threw = e.message() == u"database is locked";
    }
    QVERIFY(threw);
    // The runner goes on after a failed job.
    std::function<int(CatalogSession&)> ok = [](CatalogSession&) { return 7; };
    QCOMPARE(test::await(async.run<int>(ok)), 7);
}

void TestCatalogAsync::writesAreSeenByTheUiConnection() {
    test::SeededCatalog catalog;
    const qint64 list = catalog.addList();
    catalog.import(list, {test::SeededCatalog::row(ItemKind::live, QStringLiteral("1"),
                                                   QStringLiteral("Uno"))});
    CatalogAsync async(catalog.path());
    std::function<bool(CatalogSession&)> toggle = [list](CatalogSession& s) {
        return s.repo.toggleFavorite(list, ItemKind::live, QStringLiteral("1"));
    };
    QVERIFY(test::await(async.run<bool>(toggle)));
    // Made after the awaited write and over the catalogue's own connection, so the favourite it
    // reads was written by the other one.
    CatalogRepository ui(catalog.db());
    QVERIFY(ui.isFavorite(list, ItemKind::live, QStringLiteral("1")));
}

void TestCatalogAsync::backgroundWorkAnswersAndThrows() {
    std::function<int()> answer = [] { return 42; };
    QCOMPARE(test::await(inBackground<int>(answer)), 42);
    std::function<void()> fail = [] { throw std::runtime_error("no"); };
    bool threw = false;
    try {
        test::await(inBackground<void>(fail));
    } catch (const std::runtime_error&) {
        threw = true;
    }
    QVERIFY(threw);
}

LUMIVO_TEST_MAIN(TestCatalogAsync)
#include "tst_catalog_async.moc"
