#pragma once

#include "core/http_client.h"
#include "playback/playback_types.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace lumivo {

// What the first bytes of a reply are.
enum class PayloadKind { hlsManifest, m3uPlaylist, html, dashManifest, json, binary };

[[nodiscard]] QString payloadKindName(PayloadKind kind);
[[nodiscard]] QString textForm(PayloadKind kind);

// Classifies the start of a body decoded as Latin-1.
[[nodiscard]] PayloadKind classifyPayload(const QString& head);

struct ProbeResult {
    // The diagnosis; none when nothing was wrong or there was nothing to probe.
    std::optional<PlaybackError> error;
    std::optional<int> status;          // of the last reply
    std::optional<QString> contentType; // of the last reply
    int redirects = 0;
    bool isHls = false;
};

// Looks at a failing stream's address itself: one small ranged request per hop,
// redirects followed by hand, the reply classified by its status and first bytes. The
// verdict is usually more precise than the engine's text (a 403, a login page, a JSON
// error, a channel list entered as a channel). Diagnostic only: it never changes what
// is played.
class StreamProbe {
public:
    struct Options {
        // None: each probe opens its own connections and closes them when it ends.
        std::optional<HttpClient> client;
        // Wait for the head of each hop, and for the sampled start of the final body.
        std::chrono::milliseconds timeout{8000};
        // Bytes of the final body that are sampled (the Range asked for).
        qint64 maxBytes = 4096;
        int maxRedirects = 5;
        // A redirect's body is read and thrown away: each piece may take this long...
        std::chrono::milliseconds drainGap{2000};
        // ...and no body is read for longer than this, or beyond this many bytes, so a
        // server trickling bytes cannot hold the probe.
        std::chrono::milliseconds bodyTimeCap{10000};
        qint64 bodyByteCap = 64 * 1024;
    };

    StreamProbe()
        : StreamProbe(Options{}) {}
    explicit StreamProbe(Options options);

    [[nodiscard]] const Options& options() const { return m_options; }

    // Uses the source's address and headers. Never fails: every error is in the result.
    [[nodiscard]] QCoro::Task<ProbeResult> probe(PlaybackSource source) const;

private:
    struct Hop;
    static QCoro::Task<Hop> fetch(HttpClient& client, const QUrl& url, const HeaderMap& headers,
                                  Options options);

    Options m_options;
};

} // namespace lumivo
