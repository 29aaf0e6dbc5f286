/*
 * Looks up each title through TmdbService in a coroutine, as a series or as a movie, and checks
 * that the reply is just the pair found = "false". The rows pass real, empty and oddly punctuated
 * titles, and all expect that same map.
 */
#include "api/tmdb_service.h"
#include "async_test.h"
#include "test_main.h"

using namespace lumivo;

class TestTmdbService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void notFound_data();
    void notFound();
};

void TestTmdbService::notFound_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("series");
    QTest::newRow("movie") << "El Padrino" << false;
    QTest::newRow("series") << "Breaking Bad" << true;
    QTest::newRow("empty movie title") << "" << false;
    QTest::newRow("empty series title") << "" << true;
    QTest::newRow("odd characters") << "\"; DROP TABLE x; --/?q=1&key=2" << true;
}

void TestTmdbService::notFound() {
    QFETCH(QString, title);
    QFETCH(bool, series);
    // The value is the text "false", not a bool, so code that reads the map has to compare
    // strings.
    const QVariantMap expected{{"found", "false"}};
    QVERIFY(test::runAsync([&]() -> QCoro::Task<> {
        TmdbService service;
        // Not a conditional expression: GCC 12 mis-compiles co_await inside one.
        QVariantMap result;
        if (series)
            result = co_await service.getSeriesExtraInfo(title);
        else
            result = co_await service.getMovieExtraInfo(title);
        CO_COMPARE(result, expected);
    }));
}

LUMIVO_TEST_MAIN(TestTmdbService)
#include "tst_tmdb_service.moc"
