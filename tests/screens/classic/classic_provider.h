#pragma once

#include "fixture_server.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QUrlQuery>
#include <QVariantMap>

namespace lumivo::test {

// An Xtream provider for the classic screens' page tests: player_api.php answers what
// the test put under "action" or "action:id" (the id being vod_id, series_id or
// category_id), in the provider's own keys; stream addresses answer by path. Wrong
// credentials are refused as providers do.
class ClassicProvider {
public:
    static inline const QString kUser = QStringLiteral("ana");
    static inline const QString kPass = QStringLiteral("s3cr3t");

    ClassicProvider() {
        server.handle(QStringLiteral("/player_api.php"), [this](const RecordedRequest& request) {
            const QUrlQuery query(QUrl(QString::fromUtf8(request.target)).query());
            if (query.queryItemValue(QStringLiteral("username")) != kUser ||
                query.queryItemValue(QStringLiteral("password")) != kPass)
                return FixtureRoute::json(R"({"user_info":{"auth":0}})");
            const QString action = query.queryItemValue(QStringLiteral("action"));
            QString id = query.queryItemValue(QStringLiteral("vod_id"));
            if (id.isEmpty())
                id = query.queryItemValue(QStringLiteral("series_id"));
            if (id.isEmpty())
                id = query.queryItemValue(QStringLiteral("category_id"));
            QMutexLocker lock(&m_mutex);
            const QString key = action + u':' + id;
            if (m_routes.contains(key))
                return m_routes.value(key);
            return m_routes.value(action, FixtureRoute::text("not found", "text/plain", 404));
        });
    }

    void answer(const QString& key, FixtureRoute route) {
        QMutexLocker lock(&m_mutex);
        m_routes.insert(key, std::move(route));
    }
    void answer(const QString& key, const QByteArray& json) { answer(key, FixtureRoute::json(json)); }

    // The account map as the catalog search builds it for this server.
    [[nodiscard]] QVariantMap account() const {
        const QString dns = base();
        return {{"dns", dns},          {"user", kUser},        {"pass", kPass},
                {"iptv_user", kUser},  {"iptv_pass", kPass},   {"original_dns", dns},
                {"original_dns_list", dns}};
    }
    [[nodiscard]] QString base() const {
        return QStringLiteral("http://127.0.0.1:") + QString::number(server.port());
    }
    [[nodiscard]] QString stream(const QString& kind, const QString& file) const {
        return base() + u'/' + kind + u'/' + kUser + u'/' + kPass + u'/' + file;
    }
    // Requests for stream addresses (the HLS checks), in order.
    [[nodiscard]] QStringList streamRequests() const {
        QStringList paths;
        for (const RecordedRequest& r : server.requests()) {
            if (r.path != u"/player_api.php")
                paths.append(r.path);
        }
        return paths;
    }

    FixtureServer server;

private:
    QMutex m_mutex;
    QHash<QString, FixtureRoute> m_routes;
};

} // namespace lumivo::test
