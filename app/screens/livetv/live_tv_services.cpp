#include "screens/livetv/live_tv_services.h"

#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "ui/navigator.h"

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QString kPlayerPage = u"PlayerPage"_s;
const QString kRequestKey = u"request"_s;

std::optional<LiveTvServices>& testServices() {
    static std::optional<LiveTvServices> services;
    return services;
}

QVariantMap playerProperties(PlayerRequest request) {
    return {{kRequestKey, QVariant::fromValue(std::move(request))}};
}

} // namespace

LiveTvServices LiveTvServices::standard() {
    LiveTvServices services;
    services.catalog = []() -> CatalogService& { return CatalogService::instance(); };
    services.quality = &ChannelQualityService::instance();
    services.clock = &Clock::system();
    services.timers = &TimerSource::system();
    services.player = &playInPlayerPage;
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

QCoro::Task<> playInPlayerPage(PlayerRequest request) {
    const QVariantMap properties = playerProperties(std::move(request));
    const QString page = kPlayerPage;
    co_await Navigator::instance().pushAndWait(page, properties);
}

} // namespace lumivo
