#pragma once

#include "data/db/catalog_repository.h"
#include "utils/preferences_service.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace lumivo {

// Where the player keeps resume positions and reads its buffer setting. Keys that begin
// with "cat:" live in the catalog, every other key in the user preferences.
class PlayerProgress {
public:
    // A catalog position resumes from 30 s on, unless it lies in the last 60 s of a known
    // duration; without a known duration it always resumes.
    static constexpr std::chrono::milliseconds kMinimumResume{30000};
    static constexpr std::chrono::milliseconds kEndMargin{60000};

    [[nodiscard]] static bool isCatalogKey(const QString& key);
    // The catalog's stored position when it is worth resuming from, else none.
    [[nodiscard]] static std::optional<ResumePosition>
    catalogResume(const std::optional<ProgressRecord>& stored);

    // A catalog key reads one row on the UI connection: it never waits behind a write
    // (the catalog runs in write-ahead mode), where the background connection's queue
    // might hold a write that waits for an import. A preferences key reads the store off
    // the UI thread; the preferences drop positions that are not worth resuming when
    // they save, so theirs come back unchanged.
    static QCoro::Task<std::optional<ResumePosition>> read(QString key);
    // Catalog keys through the catalog's background connection; preferences keys off the
    // UI thread, one write at a time. Failures reach the caller.
    static QCoro::Task<> save(QString key, std::chrono::milliseconds position,
                              std::chrono::milliseconds duration);
    // The user's buffer size in bytes, read off the UI thread.
    static QCoro::Task<qint64> bufferSize();
};

} // namespace lumivo
