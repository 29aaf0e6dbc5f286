#pragma once

#include "core/clock.h"
#include "linking/linking_service.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

class CatalogService;

// Everything the device-linking page works with. The page made by QML takes the
// standard services; tests hand in their own.
struct LinkDeviceServices {
    // May throw when the catalog cannot be opened.
    std::function<CatalogService&()> catalog;
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    // What the linking client is built with (server, secure store, random source, time
    // limit); the defaults are the deployment's.
    LinkingOptions linking;

    [[nodiscard]] static LinkDeviceServices standard();
    // The standard ones, or those a test put in their place.
    [[nodiscard]] static LinkDeviceServices current();
#ifdef LUMIVO_TEST_HOOKS
    // Pages and clients made from now on take these; an empty value brings the standard
    // ones back.
    static void useForTests(std::optional<LinkDeviceServices> services);
#endif
};

// The device-linking page (LinkDevicePage.qml over LinkDeviceState) and the one way the
// application builds its linking client: the settings page unlinks through it too.
class LinkDevicePage {
public:
    static constexpr std::chrono::milliseconds kPollInterval{4000};
    static inline const QString kFallbackDeviceName = QStringLiteral("Dispositivo Lumivo");
    static inline const QString kFallbackVersion = QStringLiteral("1.0.0");

    // A linking client named after this computer and this version of the application.
    // Never fails: a name or version that cannot be read gets a stand-in.
    static QCoro::Task<std::unique_ptr<LinkingService>> createForApp();
};

} // namespace lumivo
