/*
 * Assembles the set of services a live TV page is built with: the set a test has stored, when
 * there is one, or else a new set wired to the application's shared instances.
 */
#include "screens/livetv/live_tv_services.h"

#include "data/catalog_service.h"
#include "media/channel_quality_service.h"

namespace lumivo {

namespace {

// A function-local static starts empty on first use, whatever the order of static initialisation.
std::optional<LiveTvServices>& testServices() {
    static std::optional<LiveTvServices> services;
    return services;
}

} // namespace

LiveTvServices LiveTvServices::standard() {
    LiveTvServices services;
    // Kept as a callable, so the catalog is reached only when the page opens it and can catch a
    // failure.
    services.catalog = []() -> CatalogService& { return CatalogService::instance(); };
    services.quality = &ChannelQualityService::instance();
    services.clock = &Clock::system();
    services.timers = &TimerSource::system();
    services.open = &CatalogActions::open;
    return services;
}

LiveTvServices LiveTvServices::current() {
    return testServices() ? *testServices() : standard();
}

#ifdef LUMIVO_TEST_HOOKS
void LiveTvServices::useForTests(std::optional<LiveTvServices> services) {
    testServices() = std::move(services);
}
#endif

} // namespace lumivo
