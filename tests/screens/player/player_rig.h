#pragma once

#include "async_test.h"
#include "fake_engine.h"
#include "manual_clock.h"

#include "media/channel_quality_service.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "screens/player/player_page_state.h"
#include "ui/app_lifecycle.h"
#include "ui/catalog_async.h"

#include <QFuture>
#include <QPointer>
#include <QPromise>
#include <QTemporaryDir>
#include <QThreadPool>

#include <QCoroFuture>

#include <memory>

namespace lumivo::test {

// Holds the player's buffer-size reads until released, so that a test can act while a
// page waits for one.
class BufferGate {
public:
    void hold() {
        m_promise = std::make_shared<QPromise<void>>();
        m_promise->start();
    }
    void release() {
        if (m_promise)
            m_promise->finish();
        m_promise.reset();
    }
    [[nodiscard]] bool holding() const { return bool(m_promise); }
    [[nodiscard]] QFuture<void> future() const { return m_promise->future(); }

    qint64 bytes = 32 * 1048576;
    int reads = 0;

private:
    std::shared_ptr<QPromise<void>> m_promise;
};

// The player page's neighbours for state tests: fake engines made by the player
// manager, a quality service of its own, a lifecycle source the test drives, and a
// manual clock with manual timers for everything the page times.
class PlayerRig {
public:
    PlayerRig() {
        quality = std::make_unique<ChannelQualityService>(
            PreferencesStore(dir.filePath(QStringLiteral("quality.ini"))), clock, qualityTimers);
        PlayerManager::setEngineFactory([this] {
            auto made = std::make_unique<FakeEngine>();
            engines.append(made.get());
            return made;
        });
        PlayerEnvironment& env = PlayerPageState::environment();
        env.clock = &clock;
        env.timers = &timers;
        env.quality = quality.get();
        lifecycle.setPaused(false);
        env.lifecycle = &lifecycle;
        env.bufferSize = [this]() -> QCoro::Task<qint64> {
            ++buffer.reads;
            if (buffer.holding()) {
                QFuture<void> held = buffer.future();
                co_await held;
            }
            co_return buffer.bytes;
        };
    }

    ~PlayerRig() {
        await(PlayerManager::stop());
        drainWrites();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PlayerManager::resetForTests();
        PlayerPageState::resetForTests();
        lifecycle.setPaused(false);
    }

    // A page opened with `request`; its first open has returned unless the buffer read is
    // held.
    std::unique_ptr<PlayerPageState> open(const PlayerRequest& request) {
        auto state = std::make_unique<PlayerPageState>();
        state->setRequest(request);
        state->open();
        if (!buffer.holding()) {
            PlayerPageState* page = state.get();
            if (!QTest::qWaitFor([page] { return page->hasSession() || page->closed(); }))
                qWarning("the page's first open did not return");
        }
        return state;
    }

    // Moves the manual time on a second at a time, letting the event loop run between.
    void advance(qint64 ms) {
        for (qint64 done = 0; done < ms;) {
            const qint64 step = std::min<qint64>(1000, ms - done);
            timers.advance(step);
            done += step;
            QCoreApplication::processEvents();
        }
    }

    // Waits for the catalog's background writes and the preferences writes.
    void drainWrites() {
        for (int i = 0; i < 3; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            CatalogAsync::instance().drain();
            QCoreApplication::processEvents();
        }
    }

    [[nodiscard]] int engineCount() const { return int(engines.size()); }
    [[nodiscard]] FakeEngine* engine() const {
        return engines.isEmpty() ? nullptr : engines.last().data();
    }

    QTemporaryDir dir;
    ManualClock clock;
    ManualTimerSource timers{clock};
    // The quality service's own timers, so that the page's are counted apart.
    ManualTimerSource qualityTimers{clock};
    std::unique_ptr<ChannelQualityService> quality;
    // The process-wide one, back in the foreground for every rig.
    AppLifecycle& lifecycle = AppLifecycle::instance();
    BufferGate buffer;
    QList<QPointer<FakeEngine>> engines;
};

// A live channel entry "Canal <id>" without an address of its own.
inline ChannelEntry channel(const QString& id) {
    return ChannelEntry{.streamId = id, .name = QStringLiteral("Canal ") + id};
}

} // namespace lumivo::test
