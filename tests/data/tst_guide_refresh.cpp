/*
 * Checks how the catalog service turns a stored list into guide addresses, imports them and
 * reduces the outcomes to one message and one epg_meta row. epgGuidesFor() yields addresses tagged
 * with an origin, and refreshEpg() runs a job for each of them through the fake runner. Its result
 * is empty when there is nothing to report and otherwise holds the error text, which is also
 * stored as the list's last error. The tests compare that result with the recorded jobs, the
 * stored row and the number of change notifications.
 */
#include "async_test.h"
#include "catalog_service_fixture.h"
#include "test_main.h"

#include "data/catalog_service.h"
#include "data/db/catalog_db.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace lumivo;
using namespace lumivo::test;

namespace {

const QString kBase = QStringLiteral("http://provider.example:8080");
const QString kExtra = QStringLiteral("http://guides.example/extra.xml.gz");
// Starts with the parenthesis that closes the list of failed guides, so an expected message is an
// opening, the failures and this tail.
const QString kTail = QStringLiteral("). Se mantiene la programación anterior de lo que falló.");

struct Meta {
    qint64 fetchedAt = -1;
    qint64 programmes = -1;
    qint64 channels = -1;
    std::optional<QString> lastError;
};

// Reads the table directly, so the checks do not rest on the repository's own getters. An empty
// result means that the list has no row, which differs from a row with zero counts.
std::optional<Meta> meta(CatalogService& service, qint64 id) {
    SQLite::Statement query(service.db().connection(),
                            "SELECT fetched_at, programmes, channels, last_error FROM epg_meta "
                            "WHERE source_id = ?");
    query.bind(1, static_cast<int64_t>(id));
    if (!query.executeStep())
        return std::nullopt;
    Meta m;
    m.fetchedAt = query.getColumn(0).getInt64();
    m.programmes = query.getColumn(1).getInt64();
    m.channels = query.getColumn(2).getInt64();
    // A null column must stay an empty optional; read as text it would become an empty string and
    // look like a stored error.
    if (!query.getColumn(3).isNull())
        m.lastError = QString::fromStdString(query.getColumn(3).getString());
    return m;
}

QVariantMap counters(qint64 programmes, qint64 channels) {
    return {{QStringLiteral("programmes"), programmes}, {QStringLiteral("channels"), channels}};
}

} // namespace

class TestGuideRefresh : public QObject {
    Q_OBJECT

private slots:
    void guidesOfLists();
    void listWithoutGuide();
    void missingList();
    void xtreamWithTwoGuides_data();
    void xtreamWithTwoGuides();
    void xtreamWithoutUserOffersOnlyExtra();
    void cleanRunClearsError();

private:
    // An Xtream list with the given secret and extra guide address, stored directly.
    qint64 addXtream(CatalogServiceFixture& fx, const std::optional<SourceSecret>& secret,
                     const std::optional<QString>& extra);
};

// The list row always gets a credential key, but without a secret nothing is written under it, so
// the later lookup finds no login.
qint64 TestGuideRefresh::addXtream(CatalogServiceFixture& fx,
                                   const std::optional<SourceSecret>& secret,
                                   const std::optional<QString>& extra) {
    const QString key = fx.service().newCredentialKey();
    if (secret)
        await(fx.service().secrets().write(key, *secret));
    NewSourceOptions options;
    options.epgUrl = extra;
    // Shows up again as the User-Agent header that the import jobs are expected to carry.
    options.userAgent = QStringLiteral("UA/9");
    return fx.service().repo().addSource(key, SourceKind::xtream, "X", kBase, options);
}

void TestGuideRefresh::guidesOfLists() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    CatalogRepository& repo = fx.service().repo();
    NewSourceOptions withGuide;
    // The blanks around the address are deliberate: the guide must come back trimmed.
    withGuide.epgUrl = QStringLiteral("  http://g/m3u.xml ");
    const qint64 m3u = repo.addSource(std::nullopt, SourceKind::m3u, "M", "http://a/", withGuide);
    const qint64 bare = repo.addSource(std::nullopt, SourceKind::m3u, "N", "http://b/");
    QCOMPARE(await(fx.service().epgGuidesFor(*repo.source(m3u))),
             QList<EpgGuide>({{0, "http://g/m3u.xml"}}));
    QCOMPARE(await(fx.service().epgGuidesFor(*repo.source(bare))), QList<EpgGuide>());

    const qint64 xtream =
        addXtream(fx, SourceSecret::xtream("ana", "p&w"), QStringLiteral(" ") + kExtra);
    const QList<EpgGuide> guides = await(fx.service().epgGuidesFor(*repo.source(xtream)));
    QCOMPARE(guides.size(), 2);
    QCOMPARE(guides[0].origin, 0);
    // The ampersand in the password "p&w" must be encoded as %26, or it would end the password
    // parameter and start another one.
    QCOMPARE(guides[0].url, kBase + "/xmltv.php?username=ana&password=p%26w");
    // Origin 1 marks the extra guide, which follows the provider's guide with origin 0. The single
    // guide of an m3u list also has origin 0.
    QCOMPARE(guides[1], (EpgGuide{1, kExtra}));
}

void TestGuideRefresh::listWithoutGuide() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        fx.service().repo().addSource(std::nullopt, SourceKind::m3u, "M", "http://a/");
    // Having no guide is not an error: there is no message, no job, no stored row and no
    // notification.
    QCOMPARE(await(fx.service().refreshEpg(id)), std::nullopt);
    QVERIFY(runner.jobs.isEmpty());
    QCOMPARE(meta(fx.service(), id), std::nullopt);
    QCOMPARE(fx.notifications(), 0);
}

void TestGuideRefresh::missingList() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    // The database holds no lists here, so any id would be missing.
    QCOMPARE(await(fx.service().refreshEpg(77)), std::optional<QString>("La lista no existe."));
    QCOMPARE(fx.notifications(), 0);
}

void TestGuideRefresh::xtreamWithTwoGuides_data() {
    QTest::addColumn<bool>("providerOk");
    QTest::addColumn<bool>("extraOk");
    QTest::addColumn<QString>("message");
    // The null string means that no message is expected; the test turns it into an empty optional.
    QTest::newRow("both") << true << true << QString();
    // The bad scheme exists only in the runner's answer. The stored address is still kExtra, so
    // the job is queued as usual.
    QTest::newRow("extra has a bad scheme")
        << true << false
        << QString("Guía actualizada en parte (guía externa: Solo se admiten direcciones "
                   "http(s) o archivos locales." +
                   kTail);
    QTest::newRow("provider fails")
        << false << true
        << QString("Guía actualizada en parte (guía del proveedor: Tiempo agotado." + kTail);
    // When no guide succeeds, the opening changes from "en parte" to "no actualizada", and the
    // failures are listed in job order with a dot between them.
    QTest::newRow("both fail") << false << false
                               << QString("Guía no actualizada (guía del proveedor: Tiempo "
                                          "agotado. · guía externa: Solo se admiten direcciones "
                                          "http(s) o archivos locales." +
                                          kTail);
}

void TestGuideRefresh::xtreamWithTwoGuides() {
    QFETCH(bool, providerOk);
    QFETCH(bool, extraOk);
    QFETCH(QString, message);
    FakeImportRunner runner;
    // The two guides are told apart by origin and report different counts, so the stored row
    // reveals which of them supplied its numbers.
    runner.answer = [&](const ImportJob& job) {
        if (job.origin == 0)
            return std::optional<ImportOutcome>(
                providerOk ? ImportOutcome::success(counters(500, 12))
                           : ImportOutcome::failure("Tiempo agotado.", "timeout"));
        return std::optional<ImportOutcome>(
            extraOk
                ? ImportOutcome::success(counters(9, 1))
                : ImportOutcome::failure("Solo se admiten direcciones http(s) o archivos locales.",
                                         "invalidResponse"));
    };
    CatalogServiceFixture fx(&runner);
    const qint64 id = addXtream(fx, SourceSecret::xtream("ana", "pw"), kExtra);
    // An earlier good run.
    fx.service().repo().recordEpgRefresh(id, 7, std::nullopt, QDateTime::fromMSecsSinceEpoch(1'000),
                                         70);
    // Far from the earlier run's 1,000 ms, so a moved fetch time cannot be mistaken for the old
    // one.
    fx.clock.set(1'760'000'000'000);

    const std::optional<QString> result = await(fx.service().refreshEpg(id));
    QCOMPARE(result, message.isNull() ? std::nullopt : std::optional<QString>(message));
    // One notification covers the whole run, however many guides were imported.
    QCOMPARE(fx.notifications(), 1);

    // Both jobs run in every row, so a failing provider guide does not keep the extra one from
    // being tried.
    QCOMPARE(runner.jobs.size(), 2);
    for (const ImportJob& job : runner.jobs) {
        QCOMPARE(job.kind, QStringLiteral("epg"));
        QCOMPARE(job.sourceId, id);
        // Equals 200 * 1024 * 1024.
        QCOMPARE(job.maxBytes, qint64(209715200));
        QCOMPARE(job.headers, HeaderMap({{"User-Agent", "UA/9"}}));
        QCOMPARE(job.dbPath, fx.service().dbPath());
    }
    QCOMPARE(runner.jobs[0].origin, 0);
    QVERIFY(runner.jobs[0].url.startsWith(kBase + "/xmltv.php?"));
    QCOMPARE(runner.jobs[1].origin, 1);
    QCOMPARE(runner.jobs[1].url, kExtra);

    // Only a good provider guide moves the fetch time and the counts.
    const Meta stored = *meta(fx.service(), id);
    QCOMPARE(stored.fetchedAt, providerOk ? fx.clock.nowMs() : qint64(1'000));
    // The earlier run stored 70 programmes and 7 channels. A good provider guide replaces them
    // with 500 and 12; the extra guide's 9 and 1 must not appear, even if it alone succeeds.
    QCOMPARE(stored.programmes, providerOk ? 500 : 70);
    QCOMPARE(stored.channels, providerOk ? 12 : 7);
    // The error is stored even when the provider guide succeeded, so a row can have a new fetch
    // time and an error together.
    QCOMPARE(stored.lastError, result);
    QVERIFY(!fx.service().importQueue().isBusy());
}

void TestGuideRefresh::xtreamWithoutUserOffersOnlyExtra() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        // An outcome with no message at all must still give readable text, here "error
        // desconocido".
        ImportOutcome silent = ImportOutcome::failure({}, "unknown");
        silent.message.reset();
        return std::optional<ImportOutcome>(silent);
    };
    CatalogServiceFixture fx(&runner);
    const qint64 noSecret = addXtream(fx, std::nullopt, kExtra);
    // A user name without a password is not enough to build the provider address, so this list
    // must behave like the one with no secret.
    const qint64 noPassword = addXtream(fx, SourceSecret{{}, QStringLiteral("ana"), {}}, kExtra);
    for (qint64 id : {noSecret, noPassword}) {
        // Both lists share the runner, so the jobs are cleared to keep the count per list.
        runner.jobs.clear();
        QCOMPARE(await(fx.service().epgGuidesFor(*fx.service().repo().source(id))),
                 QList<EpgGuide>({{1, kExtra}}));
        // A failure without a message.
        QCOMPARE(
            await(fx.service().refreshEpg(id)),
            std::optional<QString>("Guía no actualizada (guía externa: error desconocido" + kTail));
        QCOMPARE(runner.jobs.size(), 1);
        // The extra guide keeps origin 1 even when it is the only one, which is why the message
        // calls it "guía externa".
        QCOMPARE(runner.jobs[0].origin, 1);
    }
}

void TestGuideRefresh::cleanRunClearsError() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::failure("mal", "format"));
    };
    NewSourceOptions withGuide;
    withGuide.epgUrl = QStringLiteral("http://g/e.xml");
    const qint64 id =
        fx.service().repo().addSource(std::nullopt, SourceKind::m3u, "M", "http://a/", withGuide);
    // An m3u list's own guide is labelled just "guía", where an Xtream list would say "guía del
    // proveedor".
    QCOMPARE(await(fx.service().refreshEpg(id)),
             std::optional<QString>("Guía no actualizada (guía: mal" + kTail));
    // A failed first run stores its error but no fetch time, so the guide still counts as never
    // fetched.
    QCOMPARE(fx.service().repo().epgFetchedAt(id), std::nullopt);
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success({}));
    };
    QCOMPARE(await(fx.service().refreshEpg(id)), std::nullopt);
    // The second run succeeds and must both remove the error "mal" and set the fetch time that the
    // first run left out.
    QCOMPARE(fx.service().repo().epgLastError(id), std::nullopt);
    QVERIFY(fx.service().repo().epgFetchedAt(id));
    // Counts the outcome did not carry keep the stored ones.
    QCOMPARE(meta(fx.service(), id)->programmes, 0);
}

LUMIVO_TEST_MAIN(TestGuideRefresh)
#include "tst_guide_refresh.moc"
