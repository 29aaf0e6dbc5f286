/*
 * Chooses the services a settings page is built with: the application's own, or the set a test has
 * stored in one function-local static. current looks there at each call, so a replacement does not
 * touch a copy already handed out.
 */
#include "screens/settings/settings_services.h"

#include "data/catalog_service.h"
#include "linking/linking_service.h"
#include "screens/linking/link_device_page.h"
#include "utils/device_registry_service.h"

#include <QCoreApplication>

namespace lumivo {

namespace {

std::optional<SettingsServices>& testServices() {
    static std::optional<SettingsServices> services;
    return services;
}

// Awaits the load instead of returning its task, because the registry object lives in this frame
// and has to last until the load is done.
QCoro::Task<QVariantMap> loadRegistration() {
    DeviceRegistryService registry(SecureStorageService::instance());
    QCoro::Task<QVariantMap> loading = registry.load();
    QVariantMap map = co_await std::move(loading);
    co_return map;
}

} // namespace

SettingsServices SettingsServices::standard() {
    SettingsServices services;
    // Looked up when the page calls it, so a failure to open the catalog surfaces in the page's
    // loading.
    services.catalog = []() -> CatalogService& { return CatalogService::instance(); };
    services.registration = &loadRegistration;
    services.linking = &LinkDevicePage::createForApp;
    services.version = [] { return QCoreApplication::applicationVersion(); };
    services.clock = &Clock::system();
    services.timers = &TimerSource::system();
    return services;
}

SettingsServices SettingsServices::current() {
    return testServices() ? *testServices() : standard();
}

#ifdef LUMIVO_TEST_HOOKS
void SettingsServices::useForTests(std::optional<SettingsServices> services) {
    testServices() = std::move(services);
}
#endif

} // namespace lumivo
