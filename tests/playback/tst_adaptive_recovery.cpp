/*
 * Checks how a playback stall is given a cause from diagnostics, and how repeated stalls widen the
 * buffer cushion in steps. classifyStall compares the current diagnostics with an optional earlier
 * set, and a StallCause is what AdaptiveRecovery::onStall takes together with a time in
 * milliseconds. Two download-related stalls close enough together raise the level by one, and
 * onStall then returns the new cushion; otherwise it returns nothing. Each test builds its own
 * recovery object and passes explicit times, so the stall tests need no real clock and do not
 * depend on each other.
 */
#include "async_test.h"
#include "playback/adaptive_recovery.h"
#include "playback/display_helpers.h"
#include "test_main.h"

using namespace lumivo;

// Qt Test stores table cells as QVariant, so custom column types must be known to the meta-type
// system before addColumn and QFETCH can use them.
Q_DECLARE_METATYPE(lumivo::StallCause)
Q_DECLARE_METATYPE(lumivo::DiagnosticsMap)
Q_DECLARE_METATYPE(std::optional<lumivo::DiagnosticsMap>)

namespace {

constexpr qint64 kStart = 1'700'000'000'000;
constexpr qint64 kSecond = 1000;

} // namespace

class TestAdaptiveRecovery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void classify_data();
    void classify();
    void risesWithNetworkStalls();
    void oldStallsAreDropped();
    void otherCausesChangeNothing();
    void cushion_data();
    void cushion();
    void startLevelIsKeptInRange();
    void displayHelpersAnswerNothing();
};

// Qt Test runs this before classify() and then calls classify() once per row; the column names and
// types here must match its QFETCH lines exactly.
void TestAdaptiveRecovery::classify_data() {
    QTest::addColumn<DiagnosticsMap>("now");
    QTest::addColumn<std::optional<DiagnosticsMap>>("previous");
    QTest::addColumn<StallCause>("cause");
    using C = StallCause;
    // A typed empty optional, because a cell must have exactly the column's type and a bare
    // std::nullopt would not.
    const std::optional<DiagnosticsMap> none;
    const QString speed = QStringLiteral("downloadBytesPerSec");
    QTest::newRow("empty") << DiagnosticsMap() << none << C::unknown;
    QTest::newRow("empty, drops before")
        << DiagnosticsMap() << std::optional(DiagnosticsMap{{"decoderDrops", "0"}}) << C::unknown;
    QTest::newRow("10 drops, no previous")
        << DiagnosticsMap{{"decoderDrops", "10"}} << none << C::decoding;
    // One drop short of the limit of 10, and a speed of 100 on its own points to no cause either.
    QTest::newRow("9 drops") << DiagnosticsMap{{"decoderDrops", "9"}, {speed, "100"}} << none
                             << C::unknown;
    // With an earlier set, only the growth counts: 25 - 15 = 10 reaches the limit, while 24 - 15 =
    // 9 in the next row does not, although 24 alone would.
    QTest::newRow("10 more than before")
        << DiagnosticsMap{{"decoderDrops", "25"}}
        << std::optional(DiagnosticsMap{{"decoderDrops", "15"}}) << C::decoding;
    QTest::newRow("9 more than before")
        << DiagnosticsMap{{"decoderDrops", "24"}, {speed, "0"}}
        << std::optional(DiagnosticsMap{{"decoderDrops", "15"}}) << C::unknown;
    QTest::newRow("unreadable previous counts as 0")
        << DiagnosticsMap{{"decoderDrops", "12"}}
        << std::optional(DiagnosticsMap{{"decoderDrops", "n/a"}}) << C::decoding;
    QTest::newRow("unreadable now counts as 0")
        << DiagnosticsMap{{"decoderDrops", "x"}} << none << C::unknown;
    QTest::newRow("no speed") << DiagnosticsMap{{"decoder", "no"}} << none << C::unknown;
    // A segment in flight counts only once the speed can be read as a number; otherwise the answer
    // stays unknown.
    QTest::newRow("speed not a number")
        << DiagnosticsMap{{speed, "fast"}, {"hlsSegmentInFlight", "1"}} << none << C::unknown;
    // Rule 4 as it stands: a download at or above 50 KiB/s counts as slow.
    QTest::newRow("speed 51200") << DiagnosticsMap{{speed, "51200"}} << none << C::slowDownload;
    QTest::newRow("speed 51199") << DiagnosticsMap{{speed, "51199"}} << none << C::unknown;
    // The speed rule comes before the playlist rule: 900000 is above 51200, so the stale playlist
    // is not considered.
    QTest::newRow("speed high, playlist stale")
        << DiagnosticsMap{{speed, "900000"}, {"hlsPlaylistStale", "1"}, {"hlsSegmentInFlight", "0"}}
        << none << C::slowDownload;
    QTest::newRow("segment in flight")
        << DiagnosticsMap{{speed, "100"}, {"hlsSegmentInFlight", "1"}} << none << C::slowDownload;
    QTest::newRow("playlist stale")
        << DiagnosticsMap{{speed, "100"}, {"hlsPlaylistStale", "1"}, {"hlsSegmentInFlight", "0"}}
        << none << C::lateSegments;
    // Staleness alone is not enough: the in-flight key must be present and say 0, as in the row
    // above, for late segments.
    QTest::newRow("stale without in-flight key")
        << DiagnosticsMap{{speed, "100"}, {"hlsPlaylistStale", "1"}} << none << C::unknown;
    QTest::newRow("nothing special")
        << DiagnosticsMap{{speed, "100"}, {"hlsPlaylistStale", "0"}, {"hlsSegmentInFlight", "0"}}
        << none << C::unknown;
}

void TestAdaptiveRecovery::classify() {
    QFETCH(DiagnosticsMap, now);
    QFETCH(std::optional<DiagnosticsMap>, previous);
    QFETCH(StallCause, cause);
    QCOMPARE(classifyStall(now, previous), cause);
}

void TestAdaptiveRecovery::risesWithNetworkStalls() {
    AdaptiveRecovery r(2.0, 7.0);
    QCOMPARE(r.level(), 0);
    QVERIFY(!r.onStall(kStart, StallCause::slowDownload));
    // The second stall comes 30 s after the first and lifts the level to 1, half way between the
    // limits: 2.0 + (7.0 - 2.0) / 2 = 4.5.
    QCOMPARE(r.onStall(kStart + 30 * kSecond, StallCause::slowDownload), std::optional(4.5));
    QCOMPARE(r.level(), 1);
    // A rise empties the history, so the next rise needs two new stalls.
    QVERIFY(r.recentStalls().isEmpty());
    // One stall after a rise is not enough.
    QVERIFY(!r.onStall(kStart + 40 * kSecond, StallCause::lateSegments));
    QCOMPARE(r.level(), 1);
    // This is 110 s after the stall at 40 s, still inside the 120 s window, so the pair gives the
    // top level.
    QCOMPARE(r.onStall(kStart + 150 * kSecond, StallCause::slowDownload), std::optional(7.0));
    QCOMPARE(r.level(), 2);
    // At level 2 there is nowhere left to go, so further stalls return nothing however close
    // together they are.
    for (int i = 0; i < 4; ++i)
        QVERIFY(!r.onStall(kStart + (160 + i) * kSecond, StallCause::slowDownload));
    QCOMPARE(r.level(), 2);
}

void TestAdaptiveRecovery::oldStallsAreDropped() {
    AdaptiveRecovery r(2.0, 7.0);
    QVERIFY(!r.onStall(kStart, StallCause::lateSegments));
    // 150 s after the first stall, which has therefore left the window; only the newer time stays
    // in the list.
    QVERIFY(!r.onStall(kStart + 150 * kSecond, StallCause::lateSegments));
    QCOMPARE(r.level(), 0);
    QCOMPARE(r.recentStalls(), QList<qint64>{kStart + 150 * kSecond});
    // Exactly 120 s apart still counts.
    QCOMPARE(r.onStall(kStart + 270 * kSecond, StallCause::lateSegments), std::optional(4.5));
}

void TestAdaptiveRecovery::otherCausesChangeNothing() {
    AdaptiveRecovery r(2.0, 7.0);
    // Ten stalls within 4 s would be plenty for a rise, but these two causes are not even
    // recorded.
    for (int i = 0; i < 5; ++i) {
        QVERIFY(!r.onStall(kStart + i * kSecond, StallCause::decoding));
        QVERIFY(!r.onStall(kStart + i * kSecond, StallCause::unknown));
    }
    QCOMPARE(r.level(), 0);
    QVERIFY(r.recentStalls().isEmpty());
}

void TestAdaptiveRecovery::cushion_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<int>("level");
    QTest::addColumn<double>("cushion");
    QTest::newRow("level 0 is the minimum") << 2.0 << 7.0 << 0 << 2.0;
    QTest::newRow("half way") << 2.0 << 7.0 << 1 << 4.5;
    // The middle is (2.0 + 6.5) / 2 = 4.25, which is cut to 4.2 rather than rounded to 4.3.
    QTest::newRow("rounded down to a tenth") << 2.0 << 6.5 << 1 << 4.2;
    QTest::newRow("maximum") << 2.0 << 6.5 << 2 << 6.5;
    // The middle is (1.0 + 7.6) / 2 = 4.3; cutting to a tenth must not turn a tiny binary error
    // into 4.2.
    QTest::newRow("a tenth that binary cannot hold") << 1.0 << 7.6 << 1 << 4.3;
    // Cutting to a tenth here would give 2.2, below the configured minimum.
    QTest::newRow("minimum kept unrounded") << 2.25 << 3.0 << 0 << 2.25;
}

void TestAdaptiveRecovery::cushion() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(int, level);
    QFETCH(double, cushion);
    QCOMPARE(AdaptiveRecovery(min, max).cushionFor(level), cushion);
}

void TestAdaptiveRecovery::startLevelIsKeptInRange() {
    // A start level outside 0 to 2 is moved to the nearest end instead of being refused.
    QCOMPARE(AdaptiveRecovery(1.0, 3.0, 5).level(), 2);
    QCOMPARE(AdaptiveRecovery(1.0, 3.0, -1).level(), 0);
    const AdaptiveRecovery r(1.0, 3.0, 1);
    QCOMPARE(r.cushion(), 2.0);
    QCOMPARE(textForm(StallCause::lateSegments), "StallCause.lateSegments");
}

void TestAdaptiveRecovery::displayHelpersAnswerNothing() {
    // Both helpers answer asynchronously, so await has to deliver the result before it can be
    // tested for being empty.
    QVERIFY(!test::await(DisplayRate::activeRefreshRate()));
    QVERIFY(!test::await(DecoderSupport::hardwareDecoder()));
}

LUMIVO_TEST_MAIN(TestAdaptiveRecovery)
#include "tst_adaptive_recovery.moc"
