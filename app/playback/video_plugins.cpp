/*
 * Prepares libmpv and registers the video item with QML, keeping the one-time work of both
 * functions in static local initialisers so that repeated calls do not redo it.
 */
#include "video_plugins.h"

#include "core/app_logger.h"
#include "playback/mpv_video_item.h"

#include <QQmlEngine>

#include <mpv/client.h>

#include <clocale>

namespace lumivo {

void registerVideoLibrariesPlugin() {
    // Qt set the process locale from the environment; libmpv refuses to start unless
    // numbers are formatted the C way.
    std::setlocale(LC_NUMERIC, "C");
    static const bool checked = [] {
        // The major version sits in the bits above the low 16 and the minor in those 16, so
        // 0x20003 reads as 2.3. Only a differing major is logged, and the program carries on
        // either way.
        const unsigned long loaded = mpv_client_api_version();
        if ((loaded >> 16) != (MPV_CLIENT_API_VERSION >> 16))
            AppLogger::error(QStringLiteral("libmpv speaks another client API"),
                             QStringLiteral("built for %1.%2, loaded %3.%4")
                                 .arg(MPV_CLIENT_API_VERSION >> 16)
                                 .arg(MPV_CLIENT_API_VERSION & 0xFFFF)
                                 .arg(loaded >> 16)
                                 .arg(loaded & 0xFFFF));
        return true;
    }();
    static_cast<void>(checked);
}

void registerVideoOutputPlugin() {
    static const int type = qmlRegisterType<MpvVideoItem>("Lumivo.Video", 1, 0, "MpvVideoItem");
    static_cast<void>(type);
}

} // namespace lumivo
