#pragma once

#include "core/clock.h"
#include "data/sources/source_credentials.h"
#include "domain/catalog.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace lumivo {

class HttpClient;

// The settings page's reachability test of one list: a timed GET of the list's address,
// classified like every other answer of a server, as one line of text for the list's
// tile. An M3U list is tried at its real address (from its secret), never at the masked
// one of its record, which its server would answer with a false 401 or 404; the address
// is never shown or logged. Only the start of the body is read: a large playlist is
// judged on what it begins with instead of timing out on its length.
class ConnectionTest {
public:
    static constexpr std::chrono::milliseconds kLimit{8000};
    // The body characters the answer is classified on.
    static constexpr int kClassifiedCharacters = 256;

    static inline const QString kTesting = QStringLiteral("Probando…");
    static inline const QString kLocalList = QStringLiteral("Lista local: no requiere red.");
    static inline const QString kInvalidAddress = QStringLiteral("Dirección no válida.");

    struct Options {
        const Clock* clock = nullptr;    // the stopwatch; the system clock when null
        TimerSource* timers = nullptr;   // the time limit's; the system's when null
        HttpClient* client = nullptr;    // the thread's own when null
        std::chrono::milliseconds limit = kLimit;
    };

    // Where a list is tried: an Xtream server's player_api.php (no credentials sent), an
    // M3U list's full address from its secret (its record's address without one).
    [[nodiscard]] static QString addressOf(const Source& source,
                                           const std::optional<SourceSecret>& secret);
    // "Responde en 120 ms", "<the failure's message> (120 ms)", the failure of a request
    // that got no answer, or the texts for a local or an unusable address. Never throws.
    static QCoro::Task<QString> run(Source source, std::optional<SourceSecret> secret,
                                    Options options);
};

} // namespace lumivo
