#pragma once

#include "core/clock.h"
#include "domain/catalog.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumivo {

class CatalogService;
class ChannelQualityService;

// One channel of the zap list the player gets.
struct LiveZapEntry {
    QString streamId;
    QString name;
    // None when no address can be made (the player builds it from the credentials).
    std::optional<QString> url;
    HeaderMap headers;
};

// What the live TV page hands to the player for one channel.
struct LivePlayRequest {
    QString url;
    QString title;
    QString streamId;
    QList<LiveZapEntry> channels;
    int index = 0;
    // The Xtream account map, for a list with a secret.
    std::optional<QVariantMap> credentials;
    HeaderMap headers;
    qint64 sourceId = 0;
    QString contextLabel;
    QString contextId;
    // Called with the stream id of every channel the player starts, the first included.
    std::function<void(const QString& streamId)> onChannelChanged;
};

// Plays a request and completes when the player has gone, with the stream id of the
// last channel it played when it tells.
using LivePlayer = std::function<QCoro::Task<std::optional<QString>>(LivePlayRequest)>;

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
QCoro::Task<std::optional<QString>> playInPlayerPage(LivePlayRequest request);

} // namespace lumivo
