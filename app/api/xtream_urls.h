#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <utility>

namespace lumivo {

// Addresses of the Xtream Codes protocol: the server base, the player API query, the
// guide and the stream addresses. Pure functions, except for the live extension, which
// the application settings push in; the builder reads no setting itself.
class XtreamUrls {
public:
    using Query = QList<std::pair<QString, QString>>;

    // Trimmed, without trailing slashes or the script name, with "http://" when the
    // address names no scheme. The empty text stays empty.
    [[nodiscard]] static QString normalizeBase(const QString& url);

    // base/player_api.php?username=…&password=…[&action=…][&extra…], values form-encoded.
    [[nodiscard]] static QUrl playerApi(const QString& base, const QString& user,
                                        const QString& pass, const QString& action = {},
                                        const Query& extra = {});

    // base/xmltv.php?username=…&password=…
    [[nodiscard]] static QUrl xmltv(const QString& base, const QString& user, const QString& pass);

    [[nodiscard]] static QString live(const QString& base, const QString& user, const QString& pass,
                                      const QString& streamId);
    [[nodiscard]] static QString movie(const QString& base, const QString& user,
                                       const QString& pass, const QString& id,
                                       const QString& extension);
    [[nodiscard]] static QString series(const QString& base, const QString& user,
                                        const QString& pass, const QString& episodeId,
                                        const QString& extension);

    // The extension of live stream addresses, for the whole process: "ts" until the
    // settings say otherwise ("m3u8" for the HLS live format).
    [[nodiscard]] static QString liveExtension();
    static void setLiveExtension(const QString& extension);

private:
    [[nodiscard]] static QString stream(const QString& base, const QString& kind,
                                        const QString& user, const QString& pass, const QString& id,
                                        QString extension);
};

} // namespace lumivo
