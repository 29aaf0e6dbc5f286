/*
 * Pins down the buffer profiles used for playback and the waiting times between retries.
 * BufferProfile::select picks a profile by content kind and memory limit, then applies an optional
 * byte override; copyWith, withMaxForwardBytes and the live overlay each derive a new profile and
 * leave the source as it was. RetryPolicy turns an error kind and an attempt number into a delay,
 * or into nothing when no retry is due. A controllable random source replaces the system one where
 * exact delays are compared, so both ends of the random spread can be tested.
 */
#include "manual_clock.h"
#include "playback/buffer_profile.h"
#include "playback/retry_policy.h"
#include "test_main.h"

#include <cmath>

using namespace lumivo;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(lumivo::ContentKind)
Q_DECLARE_METATYPE(lumivo::PlaybackErrorKind)
Q_DECLARE_METATYPE(lumivo::BufferProfile)
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Typed as qint64 so that products such as 32 * MiB have the type of the byte columns; Qt Test
// rejects a cell whose type differs from its column.
constexpr qint64 MiB = 1024 * 1024;

} // namespace

class TestBufferProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixedProfiles_data();
    void fixedProfiles();
    void select_data();
    void select();
    void withMaxForwardBytes();
    void copyWithKeepsTimeouts();
    void liveMode();
    void retryDelay_data();
    void retryDelay();
    void noRetry_data();
    void noRetry();
    void retryPolicyValues();
};

// Sizes are written out in bytes here, independent of the MiB constant: 33554432 is 32 MiB and
// 8388608 is 8 MiB. The LL suffix gives the cells the type qint64, which the column demands.
void TestBufferProfile::fixedProfiles_data() {
    QTest::addColumn<BufferProfile>("profile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("readAhead");
    QTest::addColumn<double>("resumeAfter");
    QTest::addColumn<qint64>("forward");
    QTest::addColumn<qint64>("back");
    QTest::addColumn<int>("openSeconds");
    QTest::addColumn<int>("stallSeconds");
    QTest::newRow("live") << BufferProfile::live() << "live" << 8.0 << 5.0 << 33554432LL
                          << 8388608LL << 10 << 12;
    QTest::newRow("liveLowLatency") << BufferProfile::liveLowLatency() << "liveLowLatency" << 4.0
                                    << 3.0 << 25165824LL << 4194304LL << 8 << 8;
    // On demand content reads far ahead but resumes after only 2 s: 134217728 bytes are 128 MiB
    // forward and 50331648 are 48 MiB back.
    QTest::newRow("vod") << BufferProfile::vod() << "vod" << 60.0 << 2.0 << 134217728LL
                         << 50331648LL << 15 << 25;
    QTest::newRow("lowMemory") << BufferProfile::lowMemory() << "lowMemory" << 10.0 << 5.0
                               << 16777216LL << 2097152LL << 10 << 15;
}

void TestBufferProfile::fixedProfiles() {
    QFETCH(BufferProfile, profile);
    QFETCH(QString, name);
    QFETCH(double, readAhead);
    QFETCH(double, resumeAfter);
    QFETCH(qint64, forward);
    QFETCH(qint64, back);
    QFETCH(int, openSeconds);
    QFETCH(int, stallSeconds);
    QCOMPARE(profile.name, name);
    QCOMPARE(profile.readAheadSeconds, readAhead);
    QCOMPARE(profile.resumeAfterSeconds, resumeAfter);
    QCOMPARE(profile.maxForwardBytes, forward);
    QCOMPARE(profile.maxBackBytes, back);
    QCOMPARE(profile.openTimeout, std::chrono::seconds(openSeconds));
    QCOMPARE(profile.stallTimeout, std::chrono::seconds(stallSeconds));
    // From here on the expected values are the same for each of the four profiles, so they are not
    // columns. A profile that needs its own value has to bring a new column with it.
    QCOMPARE(profile.waitOnStart, false);
    QCOMPARE(profile.hlsLiveStartIndex, 0);
    QCOMPARE(profile.hlsReadAheadSeconds, 30.0);
    QVERIFY(!profile.cacheSeconds);
    QCOMPARE(profile.toString(), "BufferProfile(" + name + ")");
}

void TestBufferProfile::select_data() {
    QTest::addColumn<ContentKind>("kind");
    QTest::addColumn<bool>("lowMemory");
    QTest::addColumn<std::optional<qint64>>("overrideBytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("forward");
    QTest::addColumn<qint64>("back");
    const std::optional<qint64> none;
    QTest::newRow("live") << ContentKind::live << false << none << "live" << 32 * MiB << 8 * MiB;
    QTest::newRow("low latency") << ContentKind::liveLowLatency << false << none << "liveLowLatency"
                                 << 24 * MiB << 4 * MiB;
    // Zero and negative overrides count as not given, so the profile keeps its own 128 and 48 MiB.
    QTest::newRow("vod, override 0")
        << ContentKind::vod << false << std::optional<qint64>(0) << "vod" << 128 * MiB << 48 * MiB;
    QTest::newRow("vod, negative override")
        << ContentKind::vod << false << std::optional<qint64>(-5) << "vod" << 128 * MiB << 48 * MiB;
    // Lowering the forward buffer also limits the back buffer to the same size: 48 MiB back
    // becomes 32 MiB.
    QTest::newRow("vod, 32 MiB") << ContentKind::vod << false << std::optional<qint64>(32 * MiB)
                                 << "vod" << 32 * MiB << 32 * MiB;
    // A larger override raises only the forward buffer; the back buffer stays at the profile's 8
    // MiB.
    QTest::newRow("live raised to 64 MiB")
        << ContentKind::live << false << std::optional<qint64>(64 * MiB) << "live" << 64 * MiB
        << 8 * MiB;
    QTest::newRow("live, 32 MiB default")
        << ContentKind::live << false << std::optional<qint64>(32 * MiB) << "live" << 32 * MiB
        << 8 * MiB;
    // In low memory an override can only lower the limit: the smaller of 64 and 16 MiB is used,
    // and the back buffer of 2 MiB already fits.
    QTest::newRow("low memory caps the override")
        << ContentKind::live << true << std::optional<qint64>(64 * MiB) << "lowMemory" << 16 * MiB
        << 2 * MiB;
    // 1 MiB is below the 16 MiB limit, so it is taken, and the back buffer shrinks from 2 to 1 MiB
    // with it.
    QTest::newRow("low memory, smaller override")
        << ContentKind::vod << true << std::optional<qint64>(1 * MiB) << "lowMemory" << 1 * MiB
        << 1 * MiB;
    QTest::newRow("low memory whatever the kind")
        << ContentKind::vod << true << none << "lowMemory" << 16 * MiB << 2 * MiB;
}

void TestBufferProfile::select() {
    QFETCH(ContentKind, kind);
    QFETCH(bool, lowMemory);
    QFETCH(std::optional<qint64>, overrideBytes);
    QFETCH(QString, name);
    QFETCH(qint64, forward);
    QFETCH(qint64, back);
    const BufferProfile p = BufferProfile::select(kind, lowMemory, overrideBytes);
    QCOMPARE(p.name, name);
    QCOMPARE(p.maxForwardBytes, forward);
    QCOMPARE(p.maxBackBytes, back);
}

void TestBufferProfile::withMaxForwardBytes() {
    const BufferProfile vod = BufferProfile::vod();
    // The back buffer becomes the smaller of its old size and the new forward size, here min(48,
    // 10) = 10 MiB. With 256 MiB below, it stays at 48.
    const BufferProfile smaller = vod.withMaxForwardBytes(10 * MiB);
    QCOMPARE(smaller.maxForwardBytes, 10 * MiB);
    QCOMPARE(smaller.maxBackBytes, 10 * MiB);
    QCOMPARE(smaller.name, "vod");
    QCOMPARE(smaller.stallTimeout, vod.stallTimeout);
    const BufferProfile larger = vod.withMaxForwardBytes(256 * MiB);
    QCOMPARE(larger.maxBackBytes, 48 * MiB);
}

void TestBufferProfile::copyWithKeepsTimeouts() {
    const BufferProfile live = BufferProfile::live();
    // Designated initializers must follow the order in which the fields are declared, so a
    // reordering of that struct breaks this call. Every field set here differs from the live
    // profile's value, so a field that is not copied shows up.
    const BufferProfile changed = live.copyWith({.name = QStringLiteral("x"),
                                                 .readAheadSeconds = 2.0,
                                                 .resumeAfterSeconds = 1.5,
                                                 .waitOnStart = true,
                                                 .maxForwardBytes = 1,
                                                 .maxBackBytes = 2,
                                                 .hlsLiveStartIndex = -3,
                                                 .hlsReadAheadSeconds = 4.0,
                                                 .cacheSeconds = 6.0});
    QCOMPARE(changed.name, "x");
    QCOMPARE(changed.readAheadSeconds, 2.0);
    QCOMPARE(changed.resumeAfterSeconds, 1.5);
    QVERIFY(changed.waitOnStart);
    QCOMPARE(changed.maxForwardBytes, 1);
    // More bytes back than forward are accepted: copyWith takes both numbers as given and does not
    // apply the limit that withMaxForwardBytes does.
    QCOMPARE(changed.maxBackBytes, 2);
    QCOMPARE(changed.hlsLiveStartIndex, -3);
    QCOMPARE(changed.hlsReadAheadSeconds, 4.0);
    QCOMPARE(changed.cacheSeconds, std::optional<double>(6.0));
    QCOMPARE(changed.openTimeout, live.openTimeout);
    QCOMPARE(changed.stallTimeout, live.stallTimeout);
    // A cache length left out keeps the profile's.
    QCOMPARE(changed.copyWith({.name = QStringLiteral("y")}).cacheSeconds,
             std::optional<double>(6.0));
    // With no field set, the result equals its source in every compared field.
    QVERIFY(live.copyWith({}) == live);
}

void TestBufferProfile::liveMode() {
    QCOMPARE(textForm(LiveMode::actual), "LiveMode.actual");
    // The override equals the live default of 32 MiB, so this is the plain live profile reached
    // through select.
    const BufferProfile live = BufferProfile::select(ContentKind::live, false, 32 * MiB);
    QVERIFY(live.withLiveMode(LiveMode::actual) == live);

    // How any further mode lays itself over a profile.
    const BufferProfile edge =
        live.withLiveOverlay(QStringLiteral("edge"), LiveOverlay{.liveStartIndex = -2,
                                                                 .cacheSeconds = std::nullopt,
                                                                 .resumeAfterSeconds = 0.5,
                                                                 .waitOnStart = true});
    // The overlay's name is appended to the profile's with a plus sign, which keeps the base
    // profile recognisable.
    QCOMPARE(edge.name, "live+edge");
    QCOMPARE(edge.hlsLiveStartIndex, -2);
    QCOMPARE(edge.resumeAfterSeconds, 0.5);
    QVERIFY(edge.waitOnStart);
    // Both read-ahead values drop to 1.0, from 8.0 and 30.0, although the overlay built above
    // names neither of them.
    QCOMPARE(edge.readAheadSeconds, 1.0);
    QCOMPARE(edge.hlsReadAheadSeconds, 1.0);
    QVERIFY(!edge.cacheSeconds);
    QCOMPARE(edge.maxForwardBytes, live.maxForwardBytes);
    QCOMPARE(edge.openTimeout, live.openTimeout);
    // An overlay without a cache length keeps the profile's 3.0; it does not clear it. A length
    // given in the overlay is used, as the 9.0 below shows.
    const BufferProfile cached =
        live.copyWith({.cacheSeconds = 3.0})
            .withLiveOverlay(QStringLiteral("c"), LiveOverlay{.cacheSeconds = std::nullopt});
    QCOMPARE(cached.cacheSeconds, std::optional<double>(3.0));
    QCOMPARE(
        live.withLiveOverlay(QStringLiteral("c"), LiveOverlay{.cacheSeconds = 9.0}).cacheSeconds,
        std::optional<double>(9.0));
}

void TestBufferProfile::retryDelay_data() {
    QTest::addColumn<PlaybackErrorKind>("kind");
    QTest::addColumn<int>("attempt");
    QTest::addColumn<qint64>("capped");
    using K = PlaybackErrorKind;
    // Expected waits in milliseconds before the random spread, doubling from one second: 1000 ×
    // 2^(attempt - 1), so attempt 5 gives 16000.
    const qint64 most[] = {1000, 2000, 4000, 8000, 16000};
    // Rate limiting starts at four seconds and reaches the ceiling sooner: attempt 3 gives 16000,
    // and attempt 4 would be 32000 but is held at 16000.
    const qint64 rate[] = {4000, 8000, 16000, 16000, 16000};
    for (int attempt = 1; attempt <= 5; ++attempt) {
        QTest::addRow("timeout #%d", attempt) << K::timeout << attempt << most[attempt - 1];
        QTest::addRow("stalled #%d", attempt) << K::stalled << attempt << most[attempt - 1];
        QTest::addRow("rateLimited #%d", attempt) << K::rateLimited << attempt << rate[attempt - 1];
    }
    // One row for each further kind that is retried, at different attempts; they follow the same
    // doubling as timeout and stalled.
    QTest::newRow("unknown #2") << K::unknown << 2 << 2000LL;
    QTest::newRow("network #4") << K::network << 4 << 8000LL;
    QTest::newRow("serverError #5") << K::serverError << 5 << 16000LL;
    QTest::newRow("streamInterrupted #1") << K::streamInterrupted << 1 << 1000LL;
}

void TestBufferProfile::retryDelay() {
    QFETCH(PlaybackErrorKind, kind);
    QFETCH(int, attempt);
    QFETCH(qint64, capped);
    const PlaybackError error{.kind = kind};
    test::FixedRandom random;
    // The policy draws from this very object, so each setValue below changes the next delay
    // without building a new policy.
    const RetryPolicy policy(random);

    random.setValue(0.0); // the shortest wait: 80 %
    QCOMPARE(policy.delayFor(attempt, error),
             std::optional(std::chrono::milliseconds(capped * 8 / 10)));
    // A random source yields values below 1.0, so the largest double under it stands for the upper
    // end. Rounding to whole milliseconds still gives the full 120 %. At attempt 5 that is 19200
    // ms, above the 16000 ceiling, because the spread is applied after the ceiling.
    random.setValue(std::nextafter(1.0, 0.0)); // the longest: just under 120 %
    QCOMPARE(policy.delayFor(attempt, error),
             std::optional(std::chrono::milliseconds(capped * 12 / 10)));
    // The middle of the range cancels the spread: 0.8 + 0.4 × 0.5 = 1.
    random.setValue(0.5);
    QCOMPARE(policy.delayFor(attempt, error), std::optional(std::chrono::milliseconds(capped)));
}

void TestBufferProfile::noRetry_data() {
    QTest::addColumn<PlaybackErrorKind>("kind");
    QTest::addColumn<int>("attempt");
    using K = PlaybackErrorKind;
    // Both kinds are retried up to attempt 5, so these rows show the limit on attempts and not the
    // choice of kind.
    QTest::newRow("stalled #6") << K::stalled << 6;
    QTest::newRow("rateLimited #7") << K::rateLimited << 7;
    // Attempts count from 1; zero and negative numbers give no delay instead of a shortened one.
    QTest::newRow("attempt 0") << K::timeout << 0;
    QTest::newRow("negative attempt") << K::timeout << -1;
    // For the remaining kinds waiting brings no retry, even where the attempt number is well
    // within the limit.
    QTest::newRow("dns #1") << K::dns << 1;
    QTest::newRow("forbidden #1") << K::forbidden << 1;
    QTest::newRow("notFound #2") << K::notFound << 2;
    QTest::newRow("playlistNotStream #1") << K::playlistNotStream << 1;
}

void TestBufferProfile::noRetry() {
    QFETCH(PlaybackErrorKind, kind);
    QFETCH(int, attempt);
    test::FixedRandom random(0.3);
    QVERIFY(!RetryPolicy(random).delayFor(attempt, PlaybackError{.kind = kind}));
}

void TestBufferProfile::retryPolicyValues() {
    // Built without an argument, the policy uses the system random source, so the loop below can
    // check only a range.
    const RetryPolicy policy;
    QCOMPARE(policy.maxAttempts(), 5);
    QCOMPARE(policy.baseDelay(), 1s);
    QCOMPARE(policy.maxDelay(), 16s);
    QCOMPARE(policy.jitter(), 0.2);
    // The system random source keeps every wait within its band.
    for (int i = 0; i < 50; ++i) {
        // Attempt 3 of a rate limit is 4000 × 4 = 16000 ms before the spread; 80 % and 120 % of
        // that are the two bounds.
        const auto d = policy.delayFor(3, PlaybackError{.kind = PlaybackErrorKind::rateLimited});
        QVERIFY(d && *d >= 12800ms && *d <= 19200ms);
    }
    // Halves round away from zero: 1000 × (0.8 + 0.4 × 0.00125) = 800.5.
    test::FixedRandom random(0.00125);
    QCOMPARE(RetryPolicy(random).delayFor(1, PlaybackError{.kind = PlaybackErrorKind::timeout}),
             std::optional(801ms));
}

LUMIVO_TEST_MAIN(TestBufferProfile)
#include "tst_buffer_profile.moc"
