/*
 * Turns a provider's loosely typed map and the catalog's item into a movie's display strings.
 * Values from the map end in present(), so a blank one becomes nullopt and the caller moves on to
 * its next source. Which source comes first differs: poster and plot start with the provider's
 * main key, while year and rating start with the catalog. facts() joins what these lookups find.
 */
#include "screens/catalog/movie_info.h"

#include "utils/credentials_utils.h"

#include <QStringList>

#include <cmath>

namespace lumivo {

namespace {

const QString kBackdrop = QStringLiteral("backdrop_path");
const QString kPoster = QStringLiteral("movie_image");
const QString kReleaseDate = QStringLiteral("releasedate");
const QString kDuration = QStringLiteral("duration");
const QString kGenre = QStringLiteral("genre");
const QString kRating = QStringLiteral("rating");
const QString kPlot = QStringLiteral("plot");
const QString kDescription = QStringLiteral("description");

// The "null" test is case-sensitive and runs after trimming: " null " is absent, "NULL" stays
// text.
std::optional<QString> present(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String("null"))
        return std::nullopt;
    return trimmed;
}

QString oneDecimal(double value) {
    return QString::number(value, 'f', 1);
}

} // namespace

std::optional<QString> MovieInfo::text(const QString& key) const {
    const auto it = m_info.constFind(key);
    if (it == m_info.cend())
        return std::nullopt;
    return present(CredentialsUtils::stringForm(*it));
}

std::optional<QString> MovieInfo::backdrop() const {
    const QVariant value = m_info.value(kBackdrop);
    if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        // An empty list is no address, not the text "[]".
        const QVariantList list = value.toList();
        if (list.isEmpty())
            return std::nullopt;
        // Later entries are not tried: a blank first picture gives nullopt.
        return present(CredentialsUtils::stringForm(list.first()));
    }
    return text(kBackdrop);
}

std::optional<QString> MovieInfo::poster(const CatalogItem& item) const {
    if (std::optional<QString> own = text(kPoster))
        return own;
    if (item.logo)
        return present(*item.logo);
    return std::nullopt;
}

std::optional<QString> MovieInfo::year(const CatalogItem& item) const {
    if (item.year)
        return QString::number(*item.year);
    const std::optional<QString> released = text(kReleaseDate);
    if (!released)
        return std::nullopt;
    // "2019-05-01" gives "2019"; a text without a hyphen comes back whole.
    return present(released->section(u'-', 0, 0));
}

std::optional<QString> MovieInfo::rating(const CatalogItem& item) const {
    if (item.rating && std::isfinite(*item.rating))
        return oneDecimal(*item.rating);
    const std::optional<QString> given = text(kRating);
    if (!given)
        return std::nullopt;
    bool ok = false;
    const double value = given->toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return oneDecimal(value);
}

QString MovieInfo::facts(const CatalogItem& item) const {
    QStringList parts;
    const auto add = [&parts](const std::optional<QString>& part) {
        if (part)
            parts.append(*part);
    };
    add(year(item));
    add(text(kDuration));
    add(text(kGenre));
    if (const std::optional<QString> stars = rating(item))
        parts.append(QStringLiteral("★ ") + *stars);
    // Absent parts were never appended, so no separator is left dangling.
    return parts.join(QStringLiteral(" · "));
}

std::optional<QString> MovieInfo::plot() const {
    if (std::optional<QString> own = text(kPlot))
        return own;
    return text(kDescription);
}

} // namespace lumivo
