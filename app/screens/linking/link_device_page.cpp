/*
 * Puts together the services the device-linking page works with and builds the application's
 * linking client from them. createForApp() takes the current services, which are the standard ones
 * unless a replacement was set, and adds a device name and a version, each with a fallback text.
 */
#include "screens/linking/link_device_page.h"

#include "core/app_logger.h"
#include "data/catalog_service.h"
#include "utils/device_service.h"

#include <QCoreApplication>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Linking");

std::optional<LinkDeviceServices>& testServices() {
    // Held inside the function so that it exists at first use, whatever the order in which other
    // statics are set up.
    static std::optional<LinkDeviceServices> services;
    return services;
}

QString deviceName(SecureStorageService* store) {
    try {
        // Getting the default store or the name may throw, so both happen inside the try. A
        // missing name is only logged, and linking goes on with the fallback.
        const DeviceService device(store ? *store : SecureStorageService::instance());
        return device.getDeviceName();
    } catch (const std::exception& e) {
        AppLogger::warn(QStringLiteral("Nombre del dispositivo no disponible"), LogError(e),
                        kChannel);
    } catch (...) {
        AppLogger::warn(QStringLiteral("Nombre del dispositivo no disponible"), {}, kChannel);
    }
    return LinkDevicePage::kFallbackDeviceName;
}

QString appVersion() {
    const QString version = QCoreApplication::applicationVersion().trimmed();
    return version.isEmpty() ? LinkDevicePage::kFallbackVersion : version;
}

} // namespace

LinkDeviceServices LinkDeviceServices::standard() {
    LinkDeviceServices services;
    // Stored as a call, so the catalog is opened when someone asks for it, and an exception
    // reaches that caller instead of this function.
    services.catalog = []() -> CatalogService& { return CatalogService::instance(); };
    services.clock = &Clock::system();
    services.timers = &TimerSource::system();
    return services;
}

LinkDeviceServices LinkDeviceServices::current() {
    return testServices() ? *testServices() : standard();
}

#ifdef LUMIVO_TEST_HOOKS
void LinkDeviceServices::useForTests(std::optional<LinkDeviceServices> services) {
    testServices() = std::move(services);
}
#endif

QCoro::Task<std::unique_ptr<LinkingService>> LinkDevicePage::createForApp() {
    // One copy of the options serves both the name and the client, so the two use the same secure
    // store.
    const LinkingOptions options = LinkDeviceServices::current().linking;
    const QString name = deviceName(options.store);
    const QString version = appVersion();
    auto client = std::make_unique<LinkingService>(version, name, options);
    co_return client;
}

} // namespace lumivo
