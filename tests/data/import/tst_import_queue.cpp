#include "async_test.h"
#include "test_main.h"

#include "data/import/import_queue.h"

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Takes a turn, records it and hands it to the test, which ends it.
QCoro::Task<> takeTurn(ImportQueue* queue, QStringList* order, QString name,
                       std::optional<ImportQueue::Turn>* slot) {
    ImportQueue::Turn turn = co_await queue->wait();
    order->append(name);
    *slot = std::move(turn);
}

void drain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TestImportQueue : public QObject {
    Q_OBJECT

private slots:
    void firstComeFirstServed();
    void handOverGoesThroughEventLoop();
};

void TestImportQueue::firstComeFirstServed() {
    ImportQueue queue;
    QStringList order;
    std::optional<ImportQueue::Turn> a, b, c;
    auto ta = takeTurn(&queue, &order, "a", &a);
    auto tb = takeTurn(&queue, &order, "b", &b);
    auto tc = takeTurn(&queue, &order, "c", &c);
    QCOMPARE(order, QStringList({"a"}));
    QVERIFY(queue.isBusy());
    QCOMPARE(queue.waiting(), 2);

    a.reset();
    QTRY_COMPARE(order, QStringList({"a", "b"}));
    // A newcomer queues behind the one already waiting.
    std::optional<ImportQueue::Turn> d;
    auto td = takeTurn(&queue, &order, "d", &d);
    b->release();
    QTRY_COMPARE(order, QStringList({"a", "b", "c"}));
    c.reset();
    QTRY_COMPARE(order, QStringList({"a", "b", "c", "d"}));
    d.reset();
    drain();
    QVERIFY(!queue.isBusy());
    QCOMPARE(queue.waiting(), 0);
}

void TestImportQueue::handOverGoesThroughEventLoop() {
    ImportQueue queue;
    QStringList order;
    std::optional<ImportQueue::Turn> a, b;
    auto ta = takeTurn(&queue, &order, "a", &a);
    auto tb = takeTurn(&queue, &order, "b", &b);
    a.reset();
    // Still within the code that ended the turn: the next holder has not run yet.
    QCOMPARE(order, QStringList({"a"}));
    QVERIFY(queue.isBusy());
    drain();
    QCOMPARE(order, QStringList({"a", "b"}));
    // A moved turn is released once.
    ImportQueue::Turn moved = std::move(*b);
    b.reset();
    QVERIFY(queue.isBusy());
    moved.release();
    moved.release();
    QVERIFY(!queue.isBusy());
}

LUMIVO_TEST_MAIN(TestImportQueue)
#include "tst_import_queue.moc"
