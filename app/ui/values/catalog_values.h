#pragma once

#include "data/catalog_service.h"
#include "domain/catalog.h"

#include <QVariantMap>

// QML forms of the catalog's records (see value_forms.h for the conventions).
namespace lumivo::values {

[[nodiscard]] QVariantMap source(const Source& source);
[[nodiscard]] QVariantMap item(const CatalogItem& item);
[[nodiscard]] QVariantMap category(const Category& category);
[[nodiscard]] QVariant programme(const std::optional<EpgProgramme>& programme);
[[nodiscard]] QVariantMap refreshStatus(const RefreshStatus& status);

} // namespace lumivo::values
