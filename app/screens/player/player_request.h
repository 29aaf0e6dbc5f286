#pragma once

#include "domain/catalog.h"
#include "screens/player/channel_entry.h"
#include "ui/player/channel_group.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace lumivo {

struct PlayerRequest;

// The next episode, offered when an episode ends.
struct PlayerNextUp {
    // Shown after "Siguiente episodio: ".
    QString label;
    // Builds the next item's request when the player moves on (so each next page is
    // built only then, with its own offer); none leaves the player where it is.
    std::function<std::optional<PlayerRequest>()> builder;
};

// What the player page plays and what it offers around it. Every screen that plays
// something builds one, by field name, and pushes the page with it:
//
//     Navigator::instance().push(QStringLiteral("PlayerPage"),
//         {{QStringLiteral("request"), QVariant::fromValue(PlayerRequest{
//             .url = address, .title = item.name, .streamId = item.extId, .isLive = true,
//             .channels = zapList, .index = row, .headers = headers})}});
//
// Designated initialisers follow the order of the fields below.
struct PlayerRequest {
    Q_GADGET
    QML_VALUE_TYPE(playerRequest)
    Q_PROPERTY(QString url MEMBER url)
    Q_PROPERTY(QString title MEMBER title)
    Q_PROPERTY(bool isLive MEMBER isLive)
    Q_PROPERTY(QString contextLabel MEMBER contextLabel)
    Q_PROPERTY(QString contextId MEMBER contextId)

public:
    using GroupLoader = std::function<QCoro::Task<QList<ChannelGroup>>()>;
    using ChannelCallback = std::function<void(const QString& streamId)>;

    // The stream to open, and the title of the top bar (the player manager keeps it too).
    QString url;
    QString title;
    // The provider's id of the item; for a live channel it marks the current channel in
    // the zap list and the picker, and it is what onChannelChanged hears.
    std::optional<QString> streamId;
    // Live: zapping, no seeking, resuming or progress. On demand: the opposite.
    bool isLive = false;
    // The zap list, and the position of the opened channel in it.
    QList<ChannelEntry> channels;
    std::optional<int> index;
    // The Xtream account map (alias keys allowed): the server, user and password of zap
    // entries without an address; handed on to the player manager.
    std::optional<QVariantMap> credentials;
    // Where the resume position lives: "cat:" keys in the catalog, the others in the
    // user preferences.
    std::optional<QString> progressKey;
    // Request headers of the stream, and of zap entries that carry none.
    HeaderMap headers;
    std::optional<PlayerNextUp> nextUp;
    // The picker's further groups (favourites, recently watched), loaded at every
    // opening of the picker.
    GroupLoader groupLoader;
    // The picker group made of `channels`.
    QString contextLabel = QStringLiteral("Esta categoría");
    QString contextId = QStringLiteral("categoria");
    // Hears the stream id of every live channel the page starts.
    ChannelCallback onChannelChanged;
};

} // namespace lumivo
