/*
 * Seeds one catalog on a manual clock and checks, through the repositories, the categories, counts
 * and saved progress that the scenario promises. The scenario and both repositories share that
 * catalog and clock, so these two are declared first and outlive them. The counts are exact:
 * adding rows to the scenario means updating the numbers here.
 */
#include "catalog_scenario.h"
#include "manual_clock.h"
#include "test_main.h"

#include "data/db/catalog_repository.h"
#include "data/db/viewing_repository.h"

using namespace lumivo;

// The shared scenario holds what page tests and benchmarks rely on finding.
class TestCatalogScenario : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void holdsTheDocumentedShapes();
};

void TestCatalogScenario::holdsTheDocumentedShapes() {
    test::ManualClock clock;
    test::SeededCatalog catalog(clock);
    test::CatalogScenario scenario(catalog, clock);
    CatalogRepository repo(catalog.db(), clock);
    ViewingRepository viewing(catalog.db(), clock);

    QHash<QString, qint64> counts;
    for (const Category& c : repo.categories(scenario.xtreamList, ItemKind::live))
        counts.insert(c.extId, c.count);
    // The default of -1 tells an empty category from a missing one, which a plain lookup would
    // also report as 0.
    QCOMPARE(counts.value(QStringLiteral("vacia"), -1), 0);
    QCOMPARE(counts.value(QStringLiteral("una")), 1);
    QCOMPARE(counts.value(QStringLiteral("deportes")), 123); // 120 and the three duplicates
    QCOMPARE(counts.value(QStringLiteral("todo")), 2001);
    QCOMPARE(repo.sources().size(), 3);
    QCOMPARE(repo.favorites(ItemKind::live).size(), 3);
    QCOMPARE(viewing.recentlyWatched().size(), 2);
    const auto info = viewing.seriesInfo(scenario.xtreamList, scenario.seriesIds.first());
    QVERIFY(info);
    QCOMPARE(info->episodes.size(), 6);
    const auto at30 = repo.progress(
        ViewingRepository::vodKey(scenario.xtreamList, scenario.progressMovies.value("30s")));
    // A failed check returns here, before the dereference below.
    QVERIFY(at30);
    QCOMPARE(at30->position, std::chrono::milliseconds(30000));
    const auto guide = repo.nowNext({QStringLiteral("ch1")}, scenario.xtreamList);
    QVERIFY(guide.contains(QStringLiteral("ch1")));
}

LUMIVO_TEST_MAIN(TestCatalogScenario)
#include "tst_catalog_scenario.moc"
