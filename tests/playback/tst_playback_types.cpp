/*
 * Pins down the value types of the playback layer: their text forms, which errors are worth a
 * retry, how network failures turn into playback errors, how tracks are labelled and compared, and
 * what a copy changes or keeps. The tests build plain values and share no state, so they can run
 * in any order. Three of them are table driven: QtTest calls the slot ending in _data first, then
 * runs the slot of the same name once for each row, where QFETCH reads the cells by column name.
 */
#include "playback/playback_types.h"
#include "test_main.h"

using namespace lumivo;
using namespace std::chrono_literals;

// QtTest keeps table cells by meta-type, so the types used as columns below are declared to it.
// The macro must stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(lumivo::FailureKind)
Q_DECLARE_METATYPE(lumivo::PlaybackErrorKind)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestPlaybackTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textForms();
    // The suffix ties the table to its test. If one is renamed without the other, the test runs
    // without rows and QFETCH has nothing to read.
    void retryable_data();
    void retryable();
    void errorText();
    void fromNetworkFailure_data();
    void fromNetworkFailure();
    void trackLabel_data();
    void trackLabel();
    void trackEquality();
    void sourceCopyWith();
    void snapshotCopyWith();
    void diagnosticsMapKeepsOrder();
};

void TestPlaybackTypes::textForms() {
    QCOMPARE(textForm(ContentKind::live), "ContentKind.live");
    QCOMPARE(textForm(ContentKind::liveLowLatency), "ContentKind.liveLowLatency");
    QCOMPARE(textForm(ContentKind::vod), "ContentKind.vod");
    // The numbers are fixed as well as the names, so putting a new kind in front of these or
    // reordering them fails here.
    QCOMPARE(int(ContentKind::live), 0);
    QCOMPARE(int(ContentKind::liveLowLatency), 1);
    QCOMPARE(int(ContentKind::vod), 2);
    QVERIFY(isLive(ContentKind::liveLowLatency));
    QVERIFY(!isLive(ContentKind::vod));
    QCOMPARE(textForm(PlaybackErrorKind::htmlInsteadOfMedia),
             "PlaybackErrorKind.htmlInsteadOfMedia");
    QCOMPARE(textForm(TrackKind::subtitle), "TrackKind.subtitle");
    QCOMPARE(EngineFailure{.message = "boom"}.toString(), "EngineFailure(boom)");
}

void TestPlaybackTypes::retryable_data() {
    QTest::addColumn<PlaybackErrorKind>("kind");
    QTest::addColumn<bool>("retryable");
    using K = PlaybackErrorKind;
    // A new error kind is not picked up by itself: it needs a row here. Note the less obvious
    // choices: unknown is retried, and dns is not, although network is.
    const std::pair<K, bool> rows[] = {
        {K::network, true},
        {K::dns, false},
        {K::tls, false},
        {K::timeout, true},
        {K::unauthorized, false},
        {K::forbidden, false},
        {K::notFound, false},
        {K::rateLimited, true},
        {K::serverError, true},
        {K::htmlInsteadOfMedia, false},
        {K::playlistNotStream, false},
        {K::unsupportedFormat, false},
        {K::streamInterrupted, true},
        {K::stalled, true},
        {K::unknown, true},
    };
    for (const auto& [kind, retryable] : rows)
        QTest::newRow(qPrintable(playbackErrorKindName(kind))) << kind << retryable;
}

// Only the kind is set, so the expected answer has to follow from the kind alone, without a status
// or a message.
void TestPlaybackTypes::retryable() {
    QFETCH(PlaybackErrorKind, kind);
    QFETCH(bool, retryable);
    QCOMPARE(PlaybackError{.kind = kind}.isRetryable(), retryable);
}

// The message "x" must stay out of the text, and the HTTP part appears only while a status is
// present.
void TestPlaybackTypes::errorText() {
    PlaybackError e{.kind = PlaybackErrorKind::notFound, .message = "x", .httpStatus = 404};
    QCOMPARE(e.toString(), "PlaybackError(notFound, HTTP 404)");
    e.httpStatus.reset();
    QCOMPARE(e.toString(), "PlaybackError(notFound)");
}

void TestPlaybackTypes::fromNetworkFailure_data() {
    QTest::addColumn<FailureKind>("failure");
    QTest::addColumn<PlaybackErrorKind>("expected");
    using F = FailureKind;
    using K = PlaybackErrorKind;
    // Several failures share one kind, which also settles whether they are retried: accountExpired
    // becomes forbidden, which is final, while invalidResponse and responseTooLarge become
    // unknown, which is retryable.
    const std::pair<F, K> rows[] = {
        {F::noConnection, K::network},
        {F::dns, K::dns},
        {F::tls, K::tls},
        {F::timeout, K::timeout},
        {F::invalidCredentials, K::unauthorized},
        {F::forbidden, K::forbidden},
        {F::accountExpired, K::forbidden},
        {F::notFound, K::notFound},
        {F::rateLimited, K::rateLimited},
        {F::serverError, K::serverError},
        {F::htmlInsteadOfData, K::htmlInsteadOfMedia},
        {F::invalidResponse, K::unknown},
        {F::responseTooLarge, K::unknown},
        {F::unknown, K::unknown},
    };
    for (const auto& [failure, expected] : rows)
        QTest::newRow(qPrintable(failureKindName(failure))) << failure << expected;
}

void TestPlaybackTypes::fromNetworkFailure() {
    QFETCH(FailureKind, failure);
    QFETCH(PlaybackErrorKind, expected);
    // The status is 200 in every row, even for notFound or serverError, so the kind can only come
    // from the failure kind and the status must be carried over untouched.
    const NetworkFailure f(failure, 200, QStringLiteral("mensaje"), FailureOwner::provider);
    const PlaybackError e = PlaybackError::fromNetworkFailure(f);
    QCOMPARE(e.kind, expected);
    QCOMPARE(e.message, "mensaje");
    QCOMPARE(e.owner, FailureOwner::provider);
    QCOMPARE(e.httpStatus, std::optional<int>(200));
    QVERIFY(!e.detail);

    // A second failure with another owner and no status shows that both are copied from the input:
    // an absent status stays absent and does not become 0.
    const PlaybackError noStatus = PlaybackError::fromNetworkFailure(
        NetworkFailure(failure, std::nullopt, QStringLiteral("m"), FailureOwner::user));
    QVERIFY(!noStatus.httpStatus);
    QCOMPARE(noStatus.owner, FailureOwner::user);
}

void TestPlaybackTypes::trackLabel_data() {
    QTest::addColumn<std::optional<QString>>("language");
    QTest::addColumn<std::optional<QString>>("title");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("label");
    // The optional columns need cells of exactly that type, hence the spelled-out constructors.
    // Plain literals do for the label because QtTest turns them into QString.
    const std::optional<QString> none;
    QTest::newRow("both") << std::optional<QString>("spa") << std::optional<QString>("Castellano")
                          << 0 << "SPA · Castellano";
    QTest::newRow("title only") << none << std::optional<QString>("Director") << 0 << "Director";
    QTest::newRow("language only") << std::optional<QString>("en") << none << 4 << "EN";
    // The index counts from zero and the label from one, so index 2 gives "Pista 3". It matters
    // only when language and title are both missing: index 4 leaves no trace in "EN".
    QTest::newRow("neither") << none << none << 2 << "Pista 3";
    QTest::newRow("empty texts count as missing")
        << std::optional<QString>("") << std::optional<QString>("") << 0 << "Pista 1";
    QTest::newRow("empty language, title")
        << std::optional<QString>("") << std::optional<QString>("Coment") << 1 << "Coment";
}

void TestPlaybackTypes::trackLabel() {
    QFETCH(std::optional<QString>, language);
    QFETCH(std::optional<QString>, title);
    QFETCH(int, index);
    QFETCH(QString, label);
    const MediaTrackInfo track{
        .id = "1", .kind = TrackKind::audio, .language = language, .title = title};
    QCOMPARE(track.label(index), label);
}

// Identity is the id together with the kind. Audio and subtitle tracks may both use id "2" and
// still differ, while a new title or language leaves a track equal to itself.
void TestPlaybackTypes::trackEquality() {
    const MediaTrackInfo audio{.id = "2", .kind = TrackKind::audio, .title = "A"};
    const MediaTrackInfo subtitle{.id = "2", .kind = TrackKind::subtitle, .title = "A"};
    const MediaTrackInfo renamed{
        .id = "2", .kind = TrackKind::audio, .language = "fr", .title = "B"};
    QVERIFY(!(audio == subtitle));
    QVERIFY(audio == renamed);

    // A snapshot whose track title changed is a different snapshot: screens must redraw.
    EngineSnapshot a;
    a.audioTracks = {audio};
    EngineSnapshot b = a.copyWith({.audioTracks = QList<MediaTrackInfo>{renamed}});
    // The two tracks compare equal by the check above, so comparing the lists with the track's own
    // equality would miss the change. Snapshot equality has to look at the titles too.
    QVERIFY(!(a == b));
}

void TestPlaybackTypes::sourceCopyWith() {
    // Every field is filled, so one that the copy dropped would show in the comparisons below.
    const PlaybackSource source{.url = "http://h/live/1.ts",
                                .title = "Uno",
                                .kind = ContentKind::vod,
                                .headers = {{"User-Agent", "X"}},
                                .startAt = 5s,
                                .streamId = "1"};
    const PlaybackSource moved = source.copyWith(90s);
    QCOMPARE(moved.startAt, std::optional<std::chrono::milliseconds>(90s));
    QCOMPARE(moved.url, source.url);
    QCOMPARE(moved.title, source.title);
    QCOMPARE(moved.kind, source.kind);
    QCOMPARE(moved.headers, source.headers);
    QCOMPARE(moved.streamId, source.streamId);
    // The argument replaces the start outright: an empty one clears the 5 s and does not mean
    // "keep".
    QVERIFY(!source.copyWith(std::nullopt).startAt);
}

void TestPlaybackTypes::snapshotCopyWith() {
    const EngineSnapshot initial;
    QVERIFY(!initial.playing && !initial.buffering && !initial.completed);
    QCOMPARE(initial.position, 0ms);
    QCOMPARE(initial.volume, 100.0);
    QVERIFY(!initial.selectedAudioId && !initial.selectedSubtitleId);
    QVERIFY(initial.tech == MediaTechInfo());

    // Only the named fields change; the others come from the snapshot being copied.
    const EngineSnapshot s = initial.copyWith({.playing = true,
                                               .position = 1500ms,
                                               .selectedSubtitleId = QStringLiteral("no"),
                                               .tech = MediaTechInfo{.width = 640, .height = 360}});
    QVERIFY(s.playing);
    QCOMPARE(s.position, 1500ms);
    QCOMPARE(s.selectedSubtitleId, std::optional<QString>("no"));
    QCOMPARE(s.tech.width, std::optional<int>(640));
    QCOMPARE(s.tech.height, std::optional<int>(360));
    QCOMPARE(s.volume, 100.0); // not given, kept
    QVERIFY(!s.buffering);

    const EngineSnapshot kept = s.copyWith({});
    QVERIFY(kept == s);
    // An empty optional that is given clears the selection, whereas a field left out, as in the
    // copy before, keeps "no". The change set has to tell these two cases apart.
    const EngineSnapshot cleared = s.copyWith({.selectedSubtitleId = std::optional<QString>()});
    QVERIFY(!cleared.selectedSubtitleId);
    QVERIFY(cleared.playing);
}

void TestPlaybackTypes::diagnosticsMapKeepsOrder() {
    // Inserting a new key appends it, and inserting a known key overwrites its value where it
    // stands. Two entries plus decoderDrops make three, and the second decoder keeps index 0 with
    // its new value.
    DiagnosticsMap map{{"decoder", "no"}, {"output", "gpu"}};
    map.insert("decoderDrops", "3");
    map.insert("decoder", "vaapi"); // in place
    QCOMPARE(map.size(), 3);
    QCOMPARE(map.entries().at(0),
             std::make_pair(QStringLiteral("decoder"), QStringLiteral("vaapi")));
    QCOMPARE(map.entries().at(2).first, "decoderDrops");
    QCOMPARE(map.value("output"), std::optional<QString>("gpu"));
    // A missing key gives an empty optional, so it can be told from a key with an empty text.
    QVERIFY(!map.value("missing"));
    QVERIFY(DiagnosticsMap().isEmpty());
}

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included here, after the class.
LUMIVO_TEST_MAIN(TestPlaybackTypes)
#include "tst_playback_types.moc"
