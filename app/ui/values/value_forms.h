#pragma once

#include "domain/catalog.h"

#include <QDateTime>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <optional>

// How service records reach QML: every record becomes a plain map of its named fields;
// an absent optional is null, a duration is whole milliseconds, a time is a JS date,
// and a header map keeps its order as a list of {name, value}. Each family of records
// has its converter beside this file.
namespace lumivo::values {

template <typename T> [[nodiscard]] QVariant opt(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

[[nodiscard]] inline QVariant opt(const std::optional<QDateTime>& value) {
    return value ? QVariant(*value) : QVariant();
}

[[nodiscard]] inline qint64 ms(std::chrono::milliseconds duration) {
    return duration.count();
}

[[nodiscard]] inline QVariant ms(const std::optional<std::chrono::milliseconds>& duration) {
    return duration ? QVariant(qint64(duration->count())) : QVariant();
}

[[nodiscard]] QVariantList headers(const HeaderMap& headers);
// Back from the list form; entries without a text name are skipped.
[[nodiscard]] HeaderMap headersFrom(const QVariant& list);

} // namespace lumivo::values
