/*
 * Picks the provider entries that enter the home's curated rows and turns servers, latencies and
 * times into the Spanish text shown there. Nothing is kept between calls: the functions work on
 * their arguments and the constants below. The row builders walk the provider's list from front to
 * back and append what passes, so a row keeps the provider's order. Provider values are read
 * through text(), which gives names, ids and pictures one text form, and names are lowered before
 * they are compared with the lower-case words here.
 */
#include "screens/classic/home_rules.h"

#include "screens/classic/server_latency.h"
#include "utils/credentials_utils.h"

#include <QJsonValue>
#include <QUrl>

#include <algorithm>
#include <array>

namespace lumivo {

namespace {

const QString kName = QStringLiteral("name");
const QString kCover = QStringLiteral("cover");
const QString kStreamIcon = QStringLiteral("stream_icon");
const QString kCategoryId = QStringLiteral("category_id");
const QString kCategoryName = QStringLiteral("category_name");

// Channel names, in lower case, that enter the football row.
const std::array<QString, 9> kFootballKeywords{
    QStringLiteral("m+ laligatv"),
    QStringLiteral("m+ laligatv 2 hd"),
    QStringLiteral("dazn laliga"),
    QStringLiteral("m+ lcampeones +"),
    QStringLiteral("movistar plus+ hd"),
    QStringLiteral("movistar plus+2 hd"),
    QStringLiteral("m+ #vamohd"),
    QStringLiteral("m+ #vamoshd"),
    QStringLiteral("uefa champions league"),
};

// Indexed by QDate::month(), which counts from 1, so March is entry 3. The empty entry 0 keeps
// that offset, and also answers an invalid date, whose month is 0, where a shorter table would be
// read out of step.
const std::array<QString, 13> kMonths{
    QString(),
    QStringLiteral("enero"),
    QStringLiteral("febrero"),
    QStringLiteral("marzo"),
    QStringLiteral("abril"),
    QStringLiteral("mayo"),
    QStringLiteral("junio"),
    QStringLiteral("julio"),
    QStringLiteral("agosto"),
    QStringLiteral("septiembre"),
    QStringLiteral("octubre"),
    QStringLiteral("noviembre"),
    QStringLiteral("diciembre"),
};

// A key missing from the map gives an invalid variant, and a JSON null gives a null one. Both
// count as no value.
bool hasValue(const QVariant& value) {
    return value.isValid() && !value.isNull();
}

// Some values spell the missing picture as text, so " NULL " is refused just like blank text.
bool isPicture(const QString& text) {
    const QString picture = text.trimmed().toLower();
    return !picture.isEmpty() && picture != u"null";
}

// `part` has to be in lower case, because only the category's name is lowered before the search. A
// matching category without an id is left out, since the result is a list of ids to ask for.
QStringList categoryIdsNamed(const QVariantList& categories, const QString& part) {
    QStringList ids;
    for (const QVariant& category : categories) {
        const QVariantMap map = category.toMap();
        if (!HomeRules::text(map, kCategoryName).toLower().contains(part))
            continue;
        const QString id = HomeRules::text(map, kCategoryId);
        if (!id.isEmpty())
            ids.append(id);
    }
    return ids;
}

// Blank parts are dropped and the others trimmed: "a, ,b," gives a and b.
QStringList splitServers(const QString& text) {
    QStringList out;
    for (const QString& part : text.split(u','))
        if (!part.trimmed().isEmpty())
            out.append(part.trimmed());
    return out;
}

} // namespace

QString HomeRules::text(const QVariantMap& item, const QString& key) {
    return CredentialsUtils::stringForm(item.value(key));
}

QString HomeRules::text(const QJsonObject& item, const QString& key) {
    return CredentialsUtils::stringForm(item.value(key).toVariant());
}

// The same rule as the JSON overload below. Change both together, or an entry could count as
// having a cover in one form and not in the other.
bool HomeRules::hasCover(const QVariantMap& item) {
    const QVariant cover = item.value(kCover);
    if (hasValue(cover))
        return isPicture(CredentialsUtils::stringForm(cover));
    return isPicture(text(item, kStreamIcon));
}

bool HomeRules::hasCover(const QJsonObject& item) {
    const QJsonValue cover = item.value(kCover);
    if (!cover.isUndefined() && !cover.isNull())
        return isPicture(CredentialsUtils::stringForm(cover.toVariant()));
    return isPicture(text(item, kStreamIcon));
}

qsizetype HomeRules::footballCategory(const QVariantList& categories) {
    // The result is a position in `categories`, not a category id, and the first match ends the
    // search.
    for (qsizetype i = 0; i < categories.size(); ++i)
        if (text(categories.at(i).toMap(), kCategoryName).toLower().contains(u"es sport"))
            return i;
    return -1;
}

QVariantList HomeRules::footballChannels(const XtreamList& channels) {
    QVariantList row;
    for (const QJsonValue& channel : channels) {
        const QJsonObject map = channel.toObject();
        const QString name = text(map, kName).toLower();
        // One keyword anywhere in the name is enough, and any_of stops at the first hit, so a
        // channel that matches several keywords still enters the row once.
        const bool wanted = std::any_of(kFootballKeywords.begin(), kFootballKeywords.end(),
                                        [&](const QString& k) { return name.contains(k); });
        if (wanted)
            row.append(map.toVariantMap());
    }
    return row;
}

QStringList HomeRules::spanishVodCategories(const QVariantList& categories) {
    return categoryIdsNamed(categories, QStringLiteral("vod es"));
}

QStringList HomeRules::spanishSeriesCategories(const QVariantList& categories) {
    return categoryIdsNamed(categories, QStringLiteral("es"));
}

QVariantList HomeRules::moviesOfYear(const XtreamList& movies, const QString& year) {
    QVariantList row;
    const QByteArray digits = year.toUtf8();
    for (qsizetype i = 0; i < movies.size(); ++i) {
        // Most movies are passed over: only those whose text holds the year are decoded.
        if (!movies.rawAt(i).contains(digits))
            continue;
        const QJsonObject movie = movies.objectAt(i);
        // The raw test above also passes a movie that has the year in some other field, such as a
        // date or a file name. The decoded name decides.
        if (text(movie, kName).contains(year))
            row.append(movie.toVariantMap());
    }
    return row;
}

QVariantList HomeRules::seriesWithCover(const XtreamList& series) {
    QVariantList row;
    for (const QJsonValue& entry : series) {
        const QJsonObject map = entry.toObject();
        if (hasCover(map))
            row.append(map.toVariantMap());
    }
    return row;
}

// Filters entries that are maps already and appends them unchanged, where seriesWithCover() has to
// convert from JSON.
QVariantList HomeRules::withCover(const QVariantList& series) {
    QVariantList row;
    for (const QVariant& entry : series)
        if (hasCover(entry.toMap()))
            row.append(entry);
    return row;
}

QString HomeRules::serverLabel(const QString& server) {
    // An empty text makes an invalid QUrl as well, so it also gets the fixed label. For a valid
    // address the scheme, port and path are dropped.
    const QUrl url(server);
    if (!url.isValid())
        return QStringLiteral("Servidor Activo");
    return url.host();
}

QStringList HomeRules::sheetServers(const QVariantMap& config) {
    const QString original = CredentialsUtils::stringForm(config.value(QStringLiteral("original_dns")));
    const QString dns = CredentialsUtils::stringForm(config.value(QStringLiteral("dns")));
    // With "original_dns" holding a and "dns" holding "a,b", the first split gives one server, so
    // the second test takes the list from "dns" and the sheet offers both.
    QStringList list = splitServers(!original.isEmpty() ? original : dns);
    if (list.size() < 2 && dns.contains(u','))
        list = splitServers(dns);
    return list;
}

QString HomeRules::fastest(const std::vector<Measured>& recorded, const QString& fallback) {
    if (recorded.empty())
        return fallback;
    // min_element returns the first of equal minimums, so with 80, 45 and 45 ms the second server
    // is chosen.
    const auto best = std::min_element(recorded.begin(), recorded.end(),
                                       [](const Measured& a, const Measured& b) { return a.ms < b.ms; });
    return best->server;
}

QString HomeRules::latencyLabel(std::optional<int> ms) {
    if (!ms)
        return QStringLiteral("Midiendo...");
    // The failure value is tested before the ranges, otherwise it would be shown as a very slow
    // server with a number. The limits belong to the slower range: 199 is "Excelente", 200 and 499
    // are "Medio", 500 is "Lento".
    if (*ms >= ServerLatency::kFailed)
        return QStringLiteral("Error");
    if (*ms < kFast)
        return QStringLiteral("%1ms (Excelente)").arg(*ms);
    if (*ms < kSlow)
        return QStringLiteral("%1ms (Medio)").arg(*ms);
    return QStringLiteral("%1ms (Lento)").arg(*ms);
}

QString HomeRules::latencyColor(std::optional<int> ms) {
    if (!ms)
        return QStringLiteral("#9E9E9E");
    // Uses the same limits as latencyLabel(), so text and colour agree: green up to 199, orange
    // from 200 to 499, red from 500.
    if (*ms >= kSlow)
        return QStringLiteral("#F44336");
    return *ms < kFast ? QStringLiteral("#4CAF50") : QStringLiteral("#FF9800");
}

QString HomeRules::clockTime(const QDateTime& local) {
    return local.toString(QStringLiteral("HH:mm"));
}

QString HomeRules::clockDate(const QDateTime& local) {
    const QDate date = local.date();
    return QStringLiteral("%1 de %2 de %3")
        .arg(date.day())
        .arg(kMonths.at(size_t(date.month())))
        .arg(date.year());
}

} // namespace lumivo
