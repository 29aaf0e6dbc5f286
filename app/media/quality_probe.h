#pragma once

#include "media/channel_quality.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace lumivo {

class Clock;

// Bounds of one channel probe. Tests shorten the times; the defaults are the product's.
struct ProbeLimits {
    // Each request must bring its reply head within this time.
    std::chrono::milliseconds headTimeout{8000};
    // The whole probe, playlists and redirects included, ends within this time.
    std::chrono::milliseconds total{12000};
    // A playlist body must arrive within this time.
    std::chrono::milliseconds playlistTimeout{8000};
    qint64 maxStreamBytes = 12 * 1024 * 1024;
    qint64 maxPlaylistBytes = 4 * 1024 * 1024;
    // Requests per address: the first one and up to five redirects.
    int maxRequests = 6;
};

// The connections of one probe. Closing it aborts every reply still running, so the
// probe's coroutine resumes with a failure and ends on its own; the manager itself is
// only released later, never under a running read.
class ProbeConnection {
public:
    ProbeConnection();
    ~ProbeConnection();
    ProbeConnection(const ProbeConnection&) = delete;
    ProbeConnection& operator=(const ProbeConnection&) = delete;

    void close();
    [[nodiscard]] bool isClosed() const { return m_closed; }
    [[nodiscard]] QNetworkAccessManager* manager() const;

private:
    QPointer<QNetworkAccessManager> m_manager;
    bool m_closed = false;
};

// Fetches the first seconds of a live channel (MPEG-TS, or HLS through its playlists)
// and turns whatever happens into a verdict. Never throws.
QCoro::Task<ChannelQuality> probeChannel(QUrl url, QHash<QString, QString> headers,
                                         std::shared_ptr<ProbeConnection> connection,
                                         ProbeLimits limits, const Clock& clock);

} // namespace lumivo
