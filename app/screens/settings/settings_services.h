#pragma once

#include "core/clock.h"

#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

class CatalogService;
class LinkingService;

// Everything the settings page works with. The page made by QML takes the standard
// services; tests hand in their own.
struct SettingsServices {
    // May throw when the catalog cannot be opened.
    std::function<CatalogService&()> catalog;
    // The device's registration (DeviceRegistryService::load over the secure store).
    std::function<QCoro::Task<QVariantMap>()> registration;
    // The linking client for the unlink (LinkDevicePage::createForApp); empty where
    // there is none.
    std::function<QCoro::Task<std::unique_ptr<LinkingService>>()> linking;
    // The application's version text ("1.0.8+38").
    std::function<QString()> version;
    // The connection test's stopwatch and time limit.
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;

    [[nodiscard]] static SettingsServices standard();
    // The standard ones, or those a test put in their place.
    [[nodiscard]] static SettingsServices current();
#ifdef LUMIVO_TEST_HOOKS
    // Pages made from now on take these; an empty value brings the standard ones back.
    static void useForTests(std::optional<SettingsServices> services);
#endif
};

} // namespace lumivo
