#pragma once

#include "core/clock.h"
#include "screens/player/player_request.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumivo {

class CatalogService;
class ChannelQualityService;

// Plays a request and completes when the player has gone. The player tells every
// channel it starts (the first and those zapped to) through the request's callback.
using LivePlayer = std::function<QCoro::Task<>(PlayerRequest)>;

// Everything the live TV page works with. The page made by QML takes the standard
// services; tests hand in their own.
struct LiveTvServices {
    // May throw when the catalog cannot be opened.
    std::function<CatalogService&()> catalog;
    ChannelQualityService* quality = nullptr;
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    LivePlayer player;

    [[nodiscard]] static LiveTvServices standard();
    // The standard ones, or those a test put in their place.
    [[nodiscard]] static LiveTvServices current();
#ifdef LUMIVO_TEST_HOOKS
    // Pages made from now on take these; an empty value brings the standard ones back.
    static void useForTests(std::optional<LiveTvServices> services);
#endif
};

// Opens the player page for a request and waits until it leaves.
QCoro::Task<> playInPlayerPage(PlayerRequest request);

} // namespace lumivo
