#pragma once

#include "seeded_catalog.h"

#include "core/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumivo {
class SecureCredentialStore;
class ChannelQualityService;
} // namespace lumivo

namespace lumivo::test {

// The shared catalog of page tests and benchmarks: two lists of each kind's typical
// shape, seeded the way imports and screens leave them. What it made is answered by
// name, so tests look things up instead of counting rows.
//
// - "Proveedor Demo" (Xtream, with a secret when a store is given): live categories of
//   0, 1, 120 and `bigCategory` channels ("vacia", "una", "deportes", "todo"), each
//   channel with a guide id and a logo; channels "Canal 1" … and duplicate names
//   ("La Uno HD" three times) for the best-of marks; 30 movies in two categories with
//   ratings and years; 4 series with two seasons of three episodes each.
// - "Lista M3U" (M3U, with a secret): 20 channels and 10 movies with addresses.
// - "Sin secreto" (Xtream, no secret): 5 channels.
// - Favourites and history across the first two lists; movie progress at 29, 30 and
//   31 s, finished at 95 % and within the last 60 s; a guide around the clock's now
//   (a programme that ends at now + 60 s and one after it) for the first 50 channels.
struct CatalogScenarioOptions {
    qint64 bigCategory = 2001;
    // Live channels of the "deportes" category.
    qint64 mediumCategory = 120;
    // Base address of the Xtream lists; the M3U items' addresses start with it too.
    QString server = QStringLiteral("http://provider.example");
    QString user = QStringLiteral("demo");
    QString password = QStringLiteral("demo-pass");
    // Guide programmes for this many channels of the first list.
    int guideChannels = 50;
};

class CatalogScenario {
public:
    explicit CatalogScenario(SeededCatalog& catalog, const Clock& clock = Clock::system(),
                             CatalogScenarioOptions options = {});

    // Writes the lists' secrets (under their credential keys) through `store`.
    QCoro::Task<> storeSecrets(SecureCredentialStore& store);
    // Quality records for the duplicate channels: one playable in HD, one offline, one
    // without a record.
    void seedQuality(ChannelQualityService& quality) const;

    qint64 xtreamList = 0;
    qint64 m3uList = 0;
    qint64 secretlessList = 0;
    // extId of a channel by name, of the first list.
    QHash<QString, QString> channels;
    // Movie extIds by their progress case: "29s", "30s", "31s", "finished95", "last60".
    QHash<QString, QString> progressMovies;
    QStringList seriesIds;
    // The live address of a channel of the first list, as CatalogPlayback builds it.
    [[nodiscard]] QString liveUrl(const QString& extId) const;

    const CatalogScenarioOptions options;

private:
    void seedXtream(SeededCatalog& catalog);
    void seedM3u(SeededCatalog& catalog);
    void seedViewing(SeededCatalog& catalog);
    void setCredentialKey(SeededCatalog& catalog, qint64 list, const QString& key);

    const Clock& m_clock;
};

} // namespace lumivo::test
