/*
 * Keeps resume positions in two stores, with the prefix of the key deciding which one; reading and
 * saving go through the same test, so a position is looked for where it was put. Work for another
 * thread is packed into a lambda holding its own copies of the arguments, and the calling
 * coroutine waits for its result.
 */
#include "screens/player/player_progress.h"

#include "core/background.h"
#include "data/catalog_service.h"
#include "ui/catalog_async.h"

#include <QMutex>

namespace lumivo {

namespace {

const QString kCatalogPrefix = QStringLiteral("cat:");

// The preferences keep every position in one map that each save reads and writes back
// whole; two saves on the thread pool at once would lose one of them.
QMutex& preferencesWrites() {
    static QMutex mutex;
    return mutex;
}

} // namespace

bool PlayerProgress::isCatalogKey(const QString& key) {
    return key.startsWith(kCatalogPrefix);
}

std::optional<ResumePosition>
PlayerProgress::catalogResume(const std::optional<ProgressRecord>& stored) {
    // With a duration of 100 s, 29999 ms gives none, 30000 to 39999 ms resumes, and 40000 ms on
    // gives none. An item of 90 s or less therefore never resumes.
    if (!stored || stored->position < kMinimumResume)
        return std::nullopt;
    // Without this check a zero duration would put the limit at -60 s and refuse every position.
    if (stored->duration > std::chrono::milliseconds(0) &&
        stored->position >= stored->duration - kEndMargin)
        return std::nullopt;
    return ResumePosition{stored->duration, stored->position};
}

QCoro::Task<std::optional<ResumePosition>> PlayerProgress::read(QString key) {
    if (isCatalogKey(key))
        co_return catalogResume(CatalogService::instance().repo().progress(key));
    std::function<std::optional<ResumePosition>()> work = [key] {
        return PreferencesService().getProgress(key);
    };
    const std::optional<ResumePosition> stored =
        co_await inBackground<std::optional<ResumePosition>>(std::move(work));
    co_return stored;
}

QCoro::Task<> PlayerProgress::save(QString key, std::chrono::milliseconds position,
                                   std::chrono::milliseconds duration) {
    if (isCatalogKey(key)) {
        std::function<void(CatalogSession&)> work = [key, position, duration](CatalogSession& s) {
            s.repo.saveProgress(key, position, duration);
        };
        co_await CatalogAsync::instance().run<void>(std::move(work));
        co_return;
    }
    std::function<void()> work = [key, position, duration] {
        // Taken inside the background work, so a save waiting for its turn holds up a pool thread
        // and not the UI thread.
        QMutexLocker lock(&preferencesWrites());
        PreferencesService().saveProgress(key, position, duration);
    };
    co_await inBackground<void>(std::move(work));
}

QCoro::Task<qint64> PlayerProgress::bufferSize() {
    std::function<qint64()> work = [] { return PreferencesService().getBufferSize(); };
    const qint64 bytes = co_await inBackground<qint64>(std::move(work));
    co_return bytes;
}

} // namespace lumivo
