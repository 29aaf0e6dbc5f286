/*
 * Fills a seeded catalog with a fixed set of lists, items, viewing history and guide programmes,
 * and keeps the ids it made so that tests can look them up. The constructor does all the database
 * work, in an order that matters: both main lists are imported first, because the viewing data
 * refers to their list ids and to the series ids collected on the way. Secrets and quality records
 * are separate later steps that the caller runs against its own store or service. They meet the
 * seeded rows again through values derived the same way on both sides: the credential key from the
 * list id, and the live address from the options and a channel id.
 */
#include "catalog_scenario.h"

#include "api/xtream_urls.h"
#include "data/db/catalog_repository.h"
#include "data/db/viewing_repository.h"
#include "data/sources/source_credentials.h"
#include "media/channel_quality_service.h"

#include <QJsonArray>
#include <QJsonObject>

#include <SQLiteCpp/Statement.h>

namespace lumivo::test {

namespace {

// In milliseconds, the unit of the clock's nowMs() that it is added to.
constexpr qint64 kMinute = 60'000;

// The guide id is "ch" plus the channel id, so channel 7 gets "ch7". seedViewing builds the same
// ids for its programmes; changing the prefix in one place alone would leave channels without a
// guide.
ImportRow channel(const QString& extId, const QString& name, const QString& category,
                  const QString& server) {
    ImportRow row = SeededCatalog::row(ItemKind::live, extId, name, category);
    row.epgChannelId = QStringLiteral("ch") + extId;
    row.logo = server + QStringLiteral("/logos/") + extId + QStringLiteral(".png");
    return row;
}

// Derives the credential key from the list id alone, as 32 hex digits padded with zeros: list 26
// ends in "001a". The seeding and storeSecrets both call it, so the row and the stored secret
// agree without the key being kept.
QString key(qint64 list) {
    return QStringLiteral("lumivo_src_%1").arg(list, 32, 16, QLatin1Char('0'));
}

} // namespace

// The catalog is used only during construction, while the clock is held by reference. The options
// are moved into a const member before the body runs, so all seeding steps read the same values.
CatalogScenario::CatalogScenario(SeededCatalog& catalog, const Clock& clock,
                                 CatalogScenarioOptions opts)
    : options(std::move(opts))
    , m_clock(clock) {
    seedXtream(catalog);
    seedM3u(catalog);
    seedViewing(catalog);
}

// Writes straight to the table. Parameters are numbered from 1, and an id that matches no row
// changes nothing and raises no error.
void CatalogScenario::setCredentialKey(SeededCatalog& catalog, qint64 list, const QString& k) {
    SQLite::Statement update(catalog.connection(),
                             "UPDATE sources SET credential_key = ? WHERE id = ?");
    update.bind(1, k.toStdString());
    update.bind(2, static_cast<int64_t>(list));
    update.exec();
}

void CatalogScenario::seedXtream(SeededCatalog& catalog) {
    xtreamList =
        catalog.addList(SourceKind::xtream, QStringLiteral("Proveedor Demo"), options.server);
    setCredentialKey(catalog, xtreamList, key(xtreamList));
    QList<ImportRow> rows;
    qint64 next = 1;
    const auto addChannels = [&](const QString& category, qint64 count) {
        for (qint64 i = 0; i < count; ++i, ++next) {
            const QString id = QString::number(next);
            const QString name = QStringLiteral("Canal %1").arg(next);
            channels.insert(name, id);
            rows.append(channel(id, name, category, options.server));
        }
    };
    addChannels(QStringLiteral("una"), 1);
    addChannels(QStringLiteral("deportes"), options.mediumCategory);
    addChannels(QStringLiteral("todo"), options.bigCategory);
    // The rows share one name, but the lookup needs a separate key for each copy, as a second
    // insert under the same key would replace the first. The copies also land in "deportes", which
    // therefore holds `mediumCategory` + 3 channels.
    for (int copy = 0; copy < 3; ++copy, ++next) {
        const QString id = QString::number(next);
        channels.insert(QStringLiteral("La Uno HD #%1").arg(copy + 1), id);
        rows.append(
            channel(id, QStringLiteral("La Uno HD"), QStringLiteral("deportes"), options.server));
    }
    for (int i = 1; i <= 30; ++i) {
        ImportRow movie = SeededCatalog::row(
            ItemKind::vod, QStringLiteral("m%1").arg(i), QStringLiteral("Película %1").arg(i),
            i % 2 ? QStringLiteral("accion") : QStringLiteral("drama"));
        // Ratings cycle from 5 to 9 and years rise from 1991 to 2020, so sorting by rating, by
        // year or by name gives different orders. Movie 4, for example, has rating 9 and year
        // 1994.
        movie.rating = 5.0 + (i % 5);
        movie.year = 1990 + i;
        movie.containerExt = QStringLiteral("mp4");
        // Added times are one hour apart, so they are distinct and the highest number is the
        // newest movie.
        movie.addedAt = 1'700'000'000 + i * 3600;
        movie.logo = options.server + QStringLiteral("/posters/m%1.jpg").arg(i);
        rows.append(movie);
    }
    for (int i = 1; i <= 4; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        seriesIds.append(id);
        ImportRow series = SeededCatalog::row(
            ItemKind::series, id, QStringLiteral("Serie %1").arg(i), QStringLiteral("series"));
        series.addedAt = 1'700'000'000 + i * 7200;
        series.logo = options.server + QStringLiteral("/posters/%1.jpg").arg(id);
        rows.append(series);
    }
    const QList<SeededCatalog::CategorySeed> categories = {
        {ItemKind::live, QStringLiteral("vacia"), QStringLiteral("Vacía")},
        {ItemKind::live, QStringLiteral("una"), QStringLiteral("Una")},
        {ItemKind::live, QStringLiteral("deportes"), QStringLiteral("Deportes")},
        {ItemKind::live, QStringLiteral("todo"), QStringLiteral("Todo")},
        {ItemKind::vod, QStringLiteral("accion"), QStringLiteral("Acción")},
        {ItemKind::vod, QStringLiteral("drama"), QStringLiteral("Drama")},
        {ItemKind::series, QStringLiteral("series"), QStringLiteral("Series")},
    };
    catalog.import(xtreamList, rows, categories);

    // Gets no credential key here and no entry in storeSecrets, so it stays a list without a
    // secret.
    secretlessList = catalog.addList(SourceKind::xtream, QStringLiteral("Sin secreto"),
                                     options.server + QStringLiteral(":8081"));
    QList<ImportRow> bare;
    for (int i = 1; i <= 5; ++i)
        bare.append(channel(QStringLiteral("b%1").arg(i), QStringLiteral("Libre %1").arg(i),
                            QStringLiteral("libres"), options.server));
    catalog.import(secretlessList, bare,
                   {{ItemKind::live, QStringLiteral("libres"), QStringLiteral("Libres")}});
}

void CatalogScenario::seedM3u(SeededCatalog& catalog) {
    m3uList = catalog.addList(SourceKind::m3u, QStringLiteral("Lista M3U"),
                              options.server + QStringLiteral("/lista.m3u"));
    setCredentialKey(catalog, m3uList, key(m3uList));
    QList<ImportRow> rows;
    for (int i = 1; i <= 20; ++i) {
        ImportRow row = channel(QStringLiteral("t%1").arg(i), QStringLiteral("Tele %1").arg(i),
                                QStringLiteral("general"), options.server);
        // These rows carry their own address, whereas liveUrl builds the address of an Xtream
        // channel from its id.
        row.streamUrl = options.server + QStringLiteral("/m3u/t%1.ts").arg(i);
        rows.append(row);
    }
    for (int i = 1; i <= 10; ++i) {
        ImportRow movie =
            SeededCatalog::row(ItemKind::vod, QStringLiteral("mv%1").arg(i),
                               QStringLiteral("Cine %1").arg(i), QStringLiteral("cine"));
        movie.streamUrl = options.server + QStringLiteral("/m3u/mv%1.mp4").arg(i);
        rows.append(movie);
    }
    catalog.import(m3uList, rows,
                   {{ItemKind::live, QStringLiteral("general"), QStringLiteral("General")},
                    {ItemKind::vod, QStringLiteral("cine"), QStringLiteral("Cine")}});
}

void CatalogScenario::seedViewing(SeededCatalog& catalog) {
    CatalogRepository repo(catalog.db(), m_clock);
    ViewingRepository viewing(catalog.db(), m_clock);
    using std::chrono::seconds;
    // Each case has its own movie, so one position cannot overwrite another. "finished95" is 3420
    // / 3600 = 95 % with 180 s left; "last60" is 545 / 600, about 91 %, with 55 s left. Each of
    // the two thus meets one of the finishing conditions without the other.
    const struct {
        const char* name;
        const char* extId;
        qint64 position;
        qint64 duration;
    } progress[] = {
        {"29s", "m1", 29, 3600},          {"30s", "m2", 30, 3600},    {"31s", "m3", 31, 3600},
        {"finished95", "m4", 3420, 3600}, {"last60", "m5", 545, 600},
    };
    for (const auto& p : progress) {
        progressMovies.insert(QString::fromLatin1(p.name), QString::fromLatin1(p.extId));
        repo.saveProgress(ViewingRepository::vodKey(xtreamList, QString::fromLatin1(p.extId)),
                          seconds(p.position), seconds(p.duration));
    }
    // The live favourites alternate between the lists (2, t1, 3), so the order of adding differs
    // from a grouping by list.
    repo.toggleFavorite(xtreamList, ItemKind::live, QStringLiteral("2"));
    repo.toggleFavorite(m3uList, ItemKind::live, QStringLiteral("t1"));
    repo.toggleFavorite(xtreamList, ItemKind::live, QStringLiteral("3"));
    repo.toggleFavorite(xtreamList, ItemKind::vod, QStringLiteral("m6"));
    viewing.markWatched(xtreamList, QStringLiteral("4"));
    viewing.markWatched(m3uList, QStringLiteral("t2"));

    for (const QString& id : seriesIds) {
        // Episodes are grouped in an object whose keys are season numbers as text, each holding an
        // array. An episode id joins series, season and number: "s1e21" is series s1, season 2,
        // episode 1. This stays unique while both numbers have one digit.
        QJsonObject episodes;
        for (int season = 1; season <= 2; ++season) {
            QJsonArray list;
            for (int e = 1; e <= 3; ++e) {
                list.append(QJsonObject{
                    {QStringLiteral("id"), QStringLiteral("%1e%2%3").arg(id).arg(season).arg(e)},
                    {QStringLiteral("episode_num"), e},
                    {QStringLiteral("season"), season},
                    {QStringLiteral("title"), QStringLiteral("Episodio %1").arg(e)},
                    {QStringLiteral("container_extension"), QStringLiteral("mkv")},
                    {QStringLiteral("info"),
                     QJsonObject{{QStringLiteral("duration_secs"), 2400},
                                 {QStringLiteral("plot"), QStringLiteral("Un episodio.")}}},
                });
            }
            episodes.insert(QString::number(season), list);
        }
        const QJsonObject reply{
            {QStringLiteral("info"),
             QJsonObject{{QStringLiteral("plot"), QStringLiteral("Una serie de prueba.")},
                         {QStringLiteral("cover"), options.server + QStringLiteral("/c.jpg")},
                         {QStringLiteral("genre"), QStringLiteral("Drama")}}},
            {QStringLiteral("episodes"), episodes},
        };
        viewing.saveSeriesInfo(xtreamList, id, reply);
    }

    // Read once, so that all channels share the same boundaries. Each programme starts exactly
    // where the one before ends: -30 to +1, +1 to +61 and +61 to +121 minutes around now. Moving a
    // test clock by one minute is enough to reach the next programme.
    const qint64 now = m_clock.nowMs();
    for (int i = 1; i <= options.guideChannels; ++i) {
        const QString channelId = QStringLiteral("ch%1").arg(i);
        catalog.addProgramme(xtreamList, channelId, now - 30 * kMinute, now + kMinute,
                             QStringLiteral("Ahora en %1").arg(i));
        catalog.addProgramme(xtreamList, channelId, now + kMinute, now + 61 * kMinute,
                             QStringLiteral("Después en %1").arg(i));
        catalog.addProgramme(xtreamList, channelId, now + 61 * kMinute, now + 121 * kMinute,
                             QStringLiteral("Más tarde en %1").arg(i));
    }
}

// The writes run one after the other, and an exception from the first skips the second. The
// coroutine reads members after it resumes, so both the scenario and the store have to outlive the
// returned task.
QCoro::Task<> CatalogScenario::storeSecrets(SecureCredentialStore& store) {
    SourceSecret xtream;
    xtream.u = options.user;
    xtream.p = options.password;
    const QString xtreamKey = key(xtreamList);
    co_await store.write(xtreamKey, xtream);
    SourceSecret m3u;
    m3u.url = options.server + QStringLiteral("/lista.m3u");
    const QString m3uKey = key(m3uList);
    co_await store.write(m3uKey, m3u);
}

QString CatalogScenario::liveUrl(const QString& extId) const {
    return XtreamUrls::live(options.server, options.user, options.password, extId);
}

// Records are filed under the full live address, so the service finds them only if playback uses
// the same server, user and password. Copy #3 is left out on purpose to have no record. A name
// missing from `channels` would give an empty id and not an error.
void CatalogScenario::seedQuality(ChannelQualityService& quality) const {
    PlaybackObservation hd;
    hd.url = liveUrl(channels.value(QStringLiteral("La Uno HD #1")));
    hd.codec = QStringLiteral("h264");
    hd.fps = 50;
    hd.width = 1920;
    hd.height = 1080;
    quality.recordPlayback(hd);
    quality.recordFailure(liveUrl(channels.value(QStringLiteral("La Uno HD #2"))), false,
                          QStringLiteral("sin respuesta"));
}

} // namespace lumivo::test
