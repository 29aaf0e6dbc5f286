#pragma once

#include "core/clock.h"
#include "screens/catalog/catalog_actions.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumivo {

class CatalogService;
class ChannelQualityService;

// Opens a channel of the page (the catalog actions: the player with the page's channels
// as zap list and the picker's groups) and completes when the player has gone.
using LiveOpener =
    std::function<QCoro::Task<>(PageState* page, CatalogItem item, OpenContext context)>;

// Everything the live TV page works with. The page made by QML takes the standard
// services; tests hand in their own.
struct LiveTvServices {
    // May throw when the catalog cannot be opened.
    std::function<CatalogService&()> catalog;
    ChannelQualityService* quality = nullptr;
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    LiveOpener open;

    [[nodiscard]] static LiveTvServices standard();
    // The standard ones, or those a test put in their place.
    [[nodiscard]] static LiveTvServices current();
#ifdef LUMIVO_TEST_HOOKS
    // Pages made from now on take these; an empty value brings the standard ones back.
    static void useForTests(std::optional<LiveTvServices> services);
#endif
};

} // namespace lumivo
