#pragma once

#include "domain/catalog.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace lumivo {

// A provider's details of one movie (the "info" member of its get_vod_info reply) as
// the movie page reads them, laid over the catalog's own fields. Provider values come
// in any shape: each is read as trimmed text, and a blank value or "null" counts as
// absent.
class MovieInfo {
public:
    MovieInfo() = default;
    explicit MovieInfo(QVariantMap info)
        : m_info(std::move(info)) {}

    [[nodiscard]] bool isEmpty() const { return m_info.isEmpty(); }
    [[nodiscard]] std::optional<QString> text(const QString& key) const;

    // The first picture of a "backdrop_path" list, else its text.
    [[nodiscard]] std::optional<QString> backdrop() const;
    // The provider's poster, else the catalog's logo.
    [[nodiscard]] std::optional<QString> poster(const CatalogItem& item) const;
    // "2019 · 01:52:00 · Drama · ★ 7.5": year, duration, genre and rating, each when known.
    [[nodiscard]] QString facts(const CatalogItem& item) const;
    [[nodiscard]] std::optional<QString> plot() const;

    // The catalog's year, else the year part of the provider's release date.
    [[nodiscard]] std::optional<QString> year(const CatalogItem& item) const;
    // One decimal; the catalog's rating whenever it has one (0 included), else the
    // provider's when it reads as a number.
    [[nodiscard]] std::optional<QString> rating(const CatalogItem& item) const;

private:
    QVariantMap m_info;
};

} // namespace lumivo
