#pragma once

#include "async_test.h"
#include "fake_engine.h"
#include "manual_clock.h"
#include "playback/playback_session.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QObject>

#include <memory>
#include <stdexcept>

namespace lumivo::test {

// A stream probe that answers what the test says, and can be held mid-probe.
class FakeProbe : public QObject {
    Q_OBJECT
public:
    QCoro::Task<ProbeResult> probe(PlaybackSource source) {
        probed.append(source);
        if (hold) {
            ++held;
            co_await qCoro(this, &FakeProbe::released);
            --held;
        }
        if (fails)
            throw std::runtime_error("probe broke");
        ProbeResult result;
        result.error = answer;
        co_return result;
    }
    void release() { Q_EMIT released(); }

    QList<PlaybackSource> probed;
    std::optional<PlaybackError> answer;
    bool hold = false;
    bool fails = false; // a real probe never throws; the session must survive one that does
    int held = 0;

Q_SIGNALS:
    void released();
};

// Delivers queued signals, so held operations that were released go on.
inline void settle() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::sendPostedEvents();
}

// Profiles that decide quickly, for tests that are about something else than the times.
inline BufferProfile shortProfile(ContentKind kind) {
    BufferProfile p = BufferProfile::select(kind, false);
    p.name = QStringLiteral("short");
    p.openTimeout = std::chrono::milliseconds(1000);
    p.stallTimeout = std::chrono::milliseconds(2000);
    return p;
}

// A session on a fake engine, a fake probe, a manual clock and manual timers, with what
// its listeners heard.
class SessionRig {
public:
    explicit SessionRig(bool shortProfiles = false, double random = 0.5,
                        SessionWaitFunction wait = {})
        : random(random) {
        auto owned = std::make_unique<FakeEngine>();
        engine = owned.get();
        SessionEnvironment env;
        env.clock = &clock;
        env.timers = &timers;
        env.random = &this->random;
        env.wait = std::move(wait);
        FakeProbe* p = &probe;
        session = std::make_unique<PlaybackSession>(
            std::move(owned), [p](PlaybackSource source) { return p->probe(std::move(source)); },
            [this, shortProfiles](ContentKind kind) {
                selected.append(kind);
                return shortProfiles ? shortProfile(kind) : BufferProfile::select(kind, false);
            },
            [this] {
                ++liveOpens;
                return false;
            },
            std::move(env));
        QObject::connect(session.get(), &PlaybackSession::changed, [this] {
            ++notifications;
            const SessionState s = session->state();
            const QString name = sessionPhaseName(s.phase);
            if (!phases.isEmpty() && phases.constLast() == name)
                return;
            phases.append(name);
            if (s.phase == SessionPhase::reconnecting && s.retryIn)
                waitsSeen.append(QString::number(s.retryIn->count()));
        });
    }

    ~SessionRig() {
        if (session && !session->isDisposed())
            await(session->dispose());
        settle();
    }

    void open(PlaybackSource source) {
        await(session->open(std::move(source)));
        settle();
    }
    void advance(qint64 ms) {
        timers.advance(ms);
        settle();
    }

    ManualClock clock;
    ManualTimerSource timers{clock};
    FixedRandom random;
    FakeProbe probe;
    FakeEngine* engine = nullptr;
    std::unique_ptr<PlaybackSession> session;
    QList<ContentKind> selected;
    int liveOpens = 0;
    int notifications = 0;
    QStringList phases;    // every phase the listeners saw, repeats folded
    QStringList waitsSeen; // the wait of every entry into reconnecting
};

inline PlaybackSource liveSource() {
    return PlaybackSource{.url = QStringLiteral("http://tv.example/live/u/p/1.ts"),
                          .title = QStringLiteral("Uno"),
                          .kind = ContentKind::live,
                          .headers = {},
                          .startAt = std::nullopt,
                          .streamId = QStringLiteral("1")};
}

inline PlaybackSource vodSource(std::optional<std::chrono::milliseconds> startAt = {}) {
    return PlaybackSource{.url = QStringLiteral("http://tv.example/movie/u/p/9.mkv"),
                          .title = QStringLiteral("Nueve"),
                          .kind = ContentKind::vod,
                          .headers = {},
                          .startAt = startAt,
                          .streamId = QStringLiteral("9")};
}

} // namespace lumivo::test
