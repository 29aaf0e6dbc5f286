#include "screens/livetv/live_tv_services.h"

#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "ui/navigator.h"
#include "ui/values/value_forms.h"

namespace lumivo {

using namespace Qt::StringLiterals;

namespace {

const QString kPlayerPage = u"PlayerPage"_s;
const QString kLastStreamKey = u"streamId"_s;

std::optional<LiveTvServices>& testServices() {
    static std::optional<LiveTvServices> services;
    return services;
}

QVariantMap requestMap(const LivePlayRequest& request) {
    QVariantList channels;
    channels.reserve(request.channels.size());
    for (const LiveZapEntry& entry : request.channels) {
        channels.append(QVariantMap{{u"stream_id"_s, entry.streamId},
                                    {u"name"_s, entry.name},
                                    {u"url"_s, values::opt(entry.url)},
                                    {u"headers"_s, values::headers(entry.headers)}});
    }
    return {{u"url"_s, request.url},
            {u"title"_s, request.title},
            {u"streamId"_s, request.streamId},
            {u"isLive"_s, true},
            {u"channels"_s, channels},
            {u"index"_s, request.index},
            {u"credentials"_s, request.credentials ? QVariant(*request.credentials) : QVariant()},
            {u"headers"_s, values::headers(request.headers)},
            {u"contextLabel"_s, request.contextLabel},
            {u"contextId"_s, request.contextId}};
}

QVariantMap playerProperties(const LivePlayRequest& request) {
    return {{u"request"_s, requestMap(request)}};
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

QCoro::Task<std::optional<QString>> playInPlayerPage(LivePlayRequest request) {
    // The player page reports the channel it ended on in its result.
    const QVariantMap properties = playerProperties(request);
    const QString page = kPlayerPage;
    const QVariant result = co_await Navigator::instance().pushAndWait(page, properties);
    const QString last = result.toMap().value(kLastStreamKey).toString();
    if (last.isEmpty())
        co_return std::nullopt;
    co_return last;
}

} // namespace lumivo
