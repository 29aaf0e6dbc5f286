/*
 * Pins down how video details and channel check records are stored as JSON, worded for the user,
 * and judged for age, chip support and badge colours. Many checks are tables: a slot ending in
 * _data adds named rows, and Qt Test runs the slot without that suffix once per row, which fetches
 * the columns by name. A column's declared type, the streamed value and the QFETCH type must agree
 * exactly. Times are counted back from one fixed instant passed into the calls, so results do not
 * depend on the clock.
 */
#include "media/channel_quality.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace lumivo;

namespace {

// Milliseconds since 1970. Ages are made by subtracting from this value, so a limit can be hit to
// the millisecond on every run.
constexpr qint64 kNow = 1'700'000'000'000;

// Fields not set here keep the defaults of VideoInfo. The expected summaries rely on that: without
// a profile, level or unusual bit depth, those parts are missing from the text.
VideoInfo video(int w, int h, std::optional<double> fps = std::nullopt, bool interlaced = false) {
    VideoInfo v;
    v.codec = "h264";
    v.width = w;
    v.height = h;
    v.fps = fps;
    v.interlaced = interlaced;
    return v;
}

// Text that is not valid JSON gives an empty object instead of an error. A typo in a row that
// expects rejection would therefore still pass, but for the wrong reason, so keep those rows well
// formed.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// A record that is viewable and fresh at kNow, with no audio, chip, speed or viewing data. Callers
// add just the field they examine. profileIdc stays unset even though the profile text is "High",
// so the special case for number 110 applies only where a test sets it.
ChannelQuality okRecord() {
    ChannelQuality q;
    q.status = QualityStatus::ok;
    q.checkedAt = kNow;
    q.video = video(1920, 1080, 25.0, true);
    q.video->profile = "High";
    q.video->level = "4";
    return q;
}

} // namespace

// Qt Test calls the private slots in the order they are declared here. The pairing with the _data
// slots goes by name alone, so renaming one half cuts the test off from its rows.
class TestChannelQuality : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void videoJsonRoundTrip();
    void videoJsonDefaults();
    void videoJsonRejects_data();
    void videoJsonRejects();
    void videoTexts_data();
    void videoTexts();
    void statusNames();
    void minimalRecord();
    void fullRecordRoundTrip();
    void recordRejects_data();
    void recordRejects();
    void copyWithKeepsTheRest();
    void freshness_data();
    void freshness();
    void speedAndStatsFreshness();
    void chipAndViewable_data();
    void chipAndViewable();
    void badgeText_data();
    void badgeText();
    void speedText_data();
    void speedText();
    void descriptions_data();
    void descriptions();
    void badgeValues_data();
    void badgeValues();
};

void TestChannelQuality::videoJsonRoundTrip() {
    VideoInfo v = video(1280, 720, 50.0);
    v.profile = "Main 10";
    v.profileIdc = 2;
    v.level = "4";
    v.levelIdc = 120;
    v.bitDepth = 10;
    v.chroma = "4:2:2";
    const QJsonObject json = v.toJson();
    // Five keys come from the helper's fields and six from the lines above. A field added to the
    // JSON changes this count, a reminder to cover it here as well.
    QCOMPARE(json.size(), 11);
    QCOMPARE(VideoInfo::fromJson(json), v);

    // Absent values are written as null and read back as absent.
    const QJsonObject bare = video(720, 576).toJson();
    // isNull() is false for a missing key, so this proves that the key is written with an explicit
    // null, not left out.
    QVERIFY(bare["profile"].isNull());
    QVERIFY(bare["fps"].isNull());
    QCOMPARE(VideoInfo::fromJson(bare), video(720, 576));
}

void TestChannelQuality::videoJsonDefaults() {
    // Codec, width and height are the required keys; the rate is given here only to show that a
    // whole number reads as a double.
    const std::optional<VideoInfo> v =
        VideoInfo::fromJson(parse(R"({"codec":"hevc","w":3840,"h":2160,"fps":50})"));
    QVERIFY(v);
    // Eight bits and 4:2:0 are assumed when the keys are missing. The same two values are left
    // unmentioned in the summaries below, where 10 bits and 4:4:4 do appear.
    QCOMPARE(v->bitDepth, 8);
    QCOMPARE(v->chroma, "4:2:0");
    QCOMPARE(v->interlaced, false);
    QCOMPARE(v->profile, std::nullopt);
    QCOMPARE(v->fps, 50.0);
}

// Each row has one defect. A wrong type is not converted and a bad optional field is not skipped:
// either one rejects the whole object.
void TestChannelQuality::videoJsonRejects_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("no codec") << QByteArray(R"({"w":1,"h":1})");
    QTest::newRow("codec not text") << QByteArray(R"({"codec":1,"w":1,"h":1})");
    QTest::newRow("no width") << QByteArray(R"({"codec":"h264","h":1})");
    QTest::newRow("width as text") << QByteArray(R"({"codec":"h264","w":"1","h":1})");
    // Sizes must be whole numbers; 1.5 is refused, not cut down to 1.
    QTest::newRow("fractional height") << QByteArray(R"({"codec":"h264","w":1,"h":1.5})");
    // The rate may be missing or null, but if it is present it has to be a number.
    QTest::newRow("fps as text") << QByteArray(R"({"codec":"h264","w":1,"h":1,"fps":"25"})");
    QTest::newRow("interlaced as number")
        << QByteArray(R"({"codec":"h264","w":1,"h":1,"interlaced":1})");
}

void TestChannelQuality::videoJsonRejects() {
    QFETCH(QByteArray, json);
    QCOMPARE(VideoInfo::fromJson(parse(json)), std::nullopt);
}

// The size class needs only one of the two dimensions to reach its limit, so the rows pair a large
// side with a small one. The summary leaves out unknown parts and joins the rest with a middle
// dot.
void TestChannelQuality::videoTexts_data() {
    QTest::addColumn<VideoInfo>("info");
    QTest::addColumn<QString>("scan");
    QTest::addColumn<QString>("summary");
    VideoInfo hevc = video(1280, 720, 50.0);
    hevc.codec = "hevc";
    hevc.profile = "Main 10";
    hevc.level = "4";
    hevc.bitDepth = 10;
    QTest::newRow("hevc main 10") << hevc << "720p50"
                                  << "HD · 1280x720 · 720p50 · HEVC · Main 10 · nivel 4 · 10 bits";
    VideoInfo fhd = video(1920, 1080, 25.0, true);
    fhd.profile = "High";
    fhd.level = "4";
    QTest::newRow("fhd interlaced") << fhd << "1080i25"
                                    << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4";
    // With no rate the scan label ends after the letter, giving 576i without a number.
    VideoInfo sd = video(720, 576, std::nullopt, true);
    sd.codec = "mpeg2";
    QTest::newRow("sd without rate") << sd << "576i"
                                     << "SD · 720x576 · 576i · MPEG-2";
    // The width alone makes this 4K, as 1600 lines would not. 23.976 is rounded to 24, a codec
    // without a display name is printed as stored, and the chroma shows because it is not 4:2:0.
    VideoInfo uhd = video(3840, 1600, 23.976);
    uhd.codec = "vp9";
    uhd.chroma = "4:4:4";
    QTest::newRow("4K by width, other codec") << uhd << "1600p24"
                                              << "4K · 3840x1600 · 1600p24 · vp9 · 4:4:4";
    // A width of 1000 would be SD on its own; the 2100 lines lift it to 4K. 29.97 becomes 30.
    QTest::newRow("4K by height") << video(1000, 2100, 29.97) << "2100p30"
                                  << "4K · 1000x2100 · 2100p30 · H.264";
    QTest::newRow("FHD by height") << video(1440, 1000, 59.94) << "1000p60"
                                   << "FHD · 1440x1000 · 1000p60 · H.264";
    // A width of 1260 is the first that counts as HD, and the next row checks 1259. The rate 12.5
    // becomes 13, so a half is rounded up and not to the even neighbour.
    QTest::newRow("HD by width") << video(1260, 540, 12.5) << "540p13"
                                 << "HD · 1260x540 · 540p13 · H.264";
    QTest::newRow("SD below") << video(1259, 699) << "699p"
                              << "SD · 1259x699 · 699p · H.264";
}

void TestChannelQuality::videoTexts() {
    QFETCH(VideoInfo, info);
    QFETCH(QString, scan);
    QFETCH(QString, summary);
    QCOMPARE(info.scanLabel(), scan);
    QCOMPARE(info.summary(), summary);
}

void TestChannelQuality::statusNames() {
    // The text form carries the type name as a prefix and is separate from the bare name used for
    // the lookup below.
    QCOMPARE(qualityStatusText(QualityStatus::unreadable), "QualityStatus.unreadable");
    for (QualityStatus s : {QualityStatus::ok, QualityStatus::offline, QualityStatus::denied,
                            QualityStatus::unreadable})
        QCOMPARE(qualityStatusFromName(qualityStatusName(s)), s);
    // The lookup is case sensitive, so a name must be stored exactly as qualityStatusName writes
    // it.
    QCOMPARE(qualityStatusFromName("OK"), std::nullopt);
}

// Status and time are enough for a valid record. Unlike VideoInfo, which writes nulls, a record
// leaves out the keys of absent, empty and false fields, which keeps stored entries short.
void TestChannelQuality::minimalRecord() {
    const std::optional<ChannelQuality> q =
        ChannelQuality::fromJson(parse(R"({"s":"offline","t":-1500})"));
    QVERIFY(q);
    QCOMPARE(q->status, QualityStatus::offline);
    QCOMPARE(q->checkedAt, -1500); // before 1970 too
    QVERIFY(q->audio.isEmpty());
    QVERIFY(!q->fromPlayback);
    QVERIFY(!q->viaAlternatePlayer);
    QCOMPARE(q->video, std::nullopt);
    QCOMPARE(q->hw, std::nullopt);
    QCOMPARE(q->statsAt, std::nullopt);
    const QJsonObject back = q->toJson();
    // QJsonObject returns its keys sorted, so this order does not depend on the order of writing.
    QCOMPARE(back.keys(), (QStringList{"s", "t"}));
    QCOMPARE(back["t"].toInteger(), -1500);
}

void TestChannelQuality::fullRecordRoundTrip() {
    ChannelQuality q = okRecord();
    q.audio = {"AAC", "AC-3"};
    // An empty string is a value of its own, "asked, and not declared", and must not come back as
    // absent. The same goes for played = false on the next line.
    q.hw = "";
    q.played = false;
    q.fromPlayback = true;
    q.detail = "HTTP 200";
    q.viaAlternatePlayer = true;
    q.speedRatio = 2.5;
    q.kbps = 4500;
    // This time and statsAt differ from checkedAt and from each other, so mixing up two of the
    // timestamps would break the final comparison.
    q.speedAt = kNow - 1;
    q.stalls = 2;
    q.stallSecs = 3.25;
    q.watchSecs = 1200.5;
    q.statsAt = kNow - 2;
    const QJsonObject json = q.toJson();
    // Sixteen fields hold a value here, video included, and each has its own key. The false value
    // of played is written too, since it differs from not knowing.
    QCOMPARE(json.size(), 16);
    QCOMPARE(json["pb"], true);
    QCOMPARE(json["m3"], true);
    QCOMPARE(json["a"].toArray().size(), 2);
    // Through text, as the store keeps it.
    const QJsonObject reread = QJsonDocument::fromJson(QJsonDocument(json).toJson()).object();
    QCOMPARE(ChannelQuality::fromJson(reread), q);
}

// Optional fields are checked as strictly as required ones. One bad value discards the whole
// record, so a reader gets either a complete record or none.
void TestChannelQuality::recordRejects_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("unknown status") << QByteArray(R"({"s":"gone","t":1})");
    QTest::newRow("no status") << QByteArray(R"({"t":1})");
    QTest::newRow("no time") << QByteArray(R"({"s":"ok"})");
    QTest::newRow("fractional time") << QByteArray(R"({"s":"ok","t":1.5})");
    QTest::newRow("time as text") << QByteArray(R"({"s":"ok","t":"1"})");
    // The video lacks its sizes. The record is refused as a whole and is not kept with an empty
    // video.
    QTest::newRow("broken video") << QByteArray(R"({"s":"ok","t":1,"v":{"codec":"h264"}})");
    QTest::newRow("audio not a list") << QByteArray(R"({"s":"ok","t":1,"a":"AAC"})");
    QTest::newRow("kbps fractional") << QByteArray(R"({"s":"ok","t":1,"kb":1.5})");
    QTest::newRow("stalls as text") << QByteArray(R"({"s":"ok","t":1,"st":"2"})");
}

void TestChannelQuality::recordRejects() {
    QFETCH(QByteArray, json);
    QCOMPARE(ChannelQuality::fromJson(parse(json)), std::nullopt);
}

// The alternate player flag and the speed are set beforehand to values that differ from a new
// record, so losing either in the copy would show.
void TestChannelQuality::copyWithKeepsTheRest() {
    ChannelQuality q = okRecord();
    q.viaAlternatePlayer = true;
    q.speedRatio = 1.2;
    // The order is stalls, time of the statistics, seconds stalled, seconds watched. The last two
    // are both durations and easily swapped, hence the clearly different 4.5 and 600.
    const ChannelQuality c = q.copyWith(3, kNow, 4.5, 600);
    QCOMPARE(c.stalls, 3);
    QCOMPARE(c.statsAt, kNow);
    QCOMPARE(c.stallSecs, 4.5);
    QCOMPARE(c.watchSecs, 600.0);
    ChannelQuality expected = q;
    expected.stalls = 3;
    expected.statsAt = kNow;
    expected.stallSecs = 4.5;
    expected.watchSecs = 600;
    QCOMPARE(c, expected);
}

// How long a check stays valid depends on its result: 2 minutes for denied, 5 for offline, 30 for
// ok and unreadable. The limit itself is already too old, so each pair of rows sits one second
// apart around it.
void TestChannelQuality::freshness_data() {
    QTest::addColumn<QualityStatus>("status");
    QTest::addColumn<int>("ageSecs");
    QTest::addColumn<bool>("fresh");
    QTest::newRow("offline 299 s") << QualityStatus::offline << 299 << true;
    QTest::newRow("offline 300 s") << QualityStatus::offline << 300 << false;
    QTest::newRow("denied 119 s") << QualityStatus::denied << 119 << true;
    QTest::newRow("denied 120 s") << QualityStatus::denied << 120 << false;
    QTest::newRow("ok 1799 s") << QualityStatus::ok << 1799 << true;
    QTest::newRow("ok 1800 s") << QualityStatus::ok << 1800 << false;
    QTest::newRow("unreadable 1799 s") << QualityStatus::unreadable << 1799 << true;
    QTest::newRow("unreadable 1800 s") << QualityStatus::unreadable << 1800 << false;
}

void TestChannelQuality::freshness() {
    QFETCH(QualityStatus, status);
    QFETCH(int, ageSecs);
    QFETCH(bool, fresh);
    ChannelQuality q;
    q.status = status;
    // Seconds become milliseconds: 300 gives kNow - 300,000, exactly on the offline limit and
    // therefore not fresh.
    q.checkedAt = kNow - ageSecs * 1000LL;
    QCOMPARE(q.fresh(kNow), fresh);
}

void TestChannelQuality::speedAndStatsFreshness() {
    ChannelQuality q = okRecord();
    QVERIFY(!q.speedFresh(kNow));
    q.speedRatio = 1.5;
    QVERIFY(!q.speedFresh(kNow)); // no time of measurement
    // One millisecond short of ten minutes. Asking one millisecond later makes the age 600,000,
    // which no longer counts.
    q.speedAt = kNow - 599'999;
    QVERIFY(q.speedFresh(kNow));
    QVERIFY(!q.speedFresh(kNow + 1));

    // Three hours less one second, so the age is acceptable and only the missing watch time stands
    // in the way.
    q.statsAt = kNow - 10'799'000;
    QVERIFY(!q.hasRecentStats(kNow)); // no watch time
    q.watchSecs = 29.9;
    QVERIFY(!q.hasRecentStats(kNow));
    // Thirty seconds is the least viewing that counts, and the limit itself is included.
    q.watchSecs = 30;
    QVERIFY(q.hasRecentStats(kNow));
    // One second later the age is 10,800,000 ms, a full three hours, and the statistics expire.
    QVERIFY(!q.hasRecentStats(kNow + 1000));
}

// The chip verdict has three states: yes, no and unknown. A channel is viewable when its status is
// ok, its video is known and the verdict is not "no"; unknown does not rule it out.
void TestChannelQuality::chipAndViewable_data() {
    QTest::addColumn<QualityStatus>("status");
    QTest::addColumn<bool>("withVideo");
    QTest::addColumn<int>("profileIdc");
    QTest::addColumn<std::optional<QString>>("hw");
    QTest::addColumn<std::optional<bool>>("played");
    QTest::addColumn<std::optional<bool>>("chip");
    QTest::addColumn<bool>("viewable");
    using OS = std::optional<QString>;
    using OB = std::optional<bool>;
    // The alias around each value is needed. A bare "" would be streamed as a QString, which does
    // not match the optional column.
    QTest::newRow("nothing known")
        << QualityStatus::ok << true << 100 << OS() << OB() << OB() << true;
    // An actual playback result outranks what the chip declares. This row and the next set the two
    // against each other to prove it.
    QTest::newRow("played on chip")
        << QualityStatus::ok << true << 100 << OS("") << OB(true) << OB(true) << true;
    QTest::newRow("played in software")
        << QualityStatus::ok << true << 100 << OS("d3d11") << OB(false) << OB(false) << false;
    QTest::newRow("declared") << QualityStatus::ok << true << 100 << OS("d3d11") << OB() << OB(true)
                              << true;
    QTest::newRow("not declared") << QualityStatus::ok << true << 100 << OS("") << OB() << OB(false)
                                  << false;
    // Profile number 110 turns a missing declaration from "no" into "unknown", so the channel
    // stays viewable. The description offers the alternate player in this case.
    QTest::newRow("not declared, High 10")
        << QualityStatus::ok << true << 110 << OS("") << OB() << OB() << true;
    QTest::newRow("ok without video")
        << QualityStatus::ok << false << 0 << OS() << OB() << OB() << false;
    // The status comes first: even with a known video, an unreadable channel is not viewable.
    QTest::newRow("unreadable") << QualityStatus::unreadable << true << 100 << OS() << OB() << OB()
                                << false;
    QTest::newRow("offline") << QualityStatus::offline << false << 0 << OS() << OB() << OB()
                             << false;
}

void TestChannelQuality::chipAndViewable() {
    QFETCH(QualityStatus, status);
    QFETCH(bool, withVideo);
    QFETCH(int, profileIdc);
    QFETCH(std::optional<QString>, hw);
    QFETCH(std::optional<bool>, played);
    QFETCH(std::optional<bool>, chip);
    QFETCH(bool, viewable);
    ChannelQuality q;
    q.status = status;
    // Rows without video pass 0 as profile number, which is not used.
    if (withVideo) {
        q.video = video(1280, 720);
        q.video->profileIdc = profileIdc;
    }
    q.hw = hw;
    q.played = played;
    QCOMPARE(q.chipOk(), chip);
    QCOMPARE(q.viewable(), viewable);
}

// One record is changed step by step. Streaming it into a row stores a copy, so later changes do
// not reach rows already added.
void TestChannelQuality::badgeText_data() {
    QTest::addColumn<ChannelQuality>("quality");
    QTest::addColumn<QString>("badge");
    ChannelQuality q;
    q.video = video(3840, 2160);
    QTest::newRow("4K") << q << "4K";
    q.video = video(1280, 720);
    QTest::newRow("HD") << q << "HD";
    q.video = video(720, 576);
    QTest::newRow("SD") << q << "SD";
    // The video stays empty from here on, and the remaining rows differ in status alone.
    q.video.reset();
    QTest::newRow("ok without video") << q << "?";
    q.status = QualityStatus::offline;
    QTest::newRow("offline") << q << "Sin señal";
    q.status = QualityStatus::denied;
    QTest::newRow("denied") << q << "Sin acceso";
    q.status = QualityStatus::unreadable;
    QTest::newRow("unreadable") << q << "?";
}

void TestChannelQuality::badgeText() {
    QFETCH(ChannelQuality, quality);
    QFETCH(QString, badge);
    QCOMPARE(quality.badge(), badge);
}

// Numbers carry one decimal and a Spanish decimal comma. The rate is turned from kbit into Mbit:
// 4500 gives 4,5 and 1234 gives 1,2.
void TestChannelQuality::speedText_data() {
    QTest::addColumn<std::optional<double>>("ratio");
    QTest::addColumn<std::optional<qint64>>("kbps");
    QTest::addColumn<std::optional<QString>>("text");
    using OD = std::optional<double>;
    using OK = std::optional<qint64>;
    using OS = std::optional<QString>;
    QTest::newRow("faster with rate")
        << OD(2.5) << OK(4500) << OS("Descarga 2,5 veces más rápida que la emisión (4,5 Mbit/s).");
    // Exactly 1.0 falls on the "faster" side; only a smaller ratio brings the warning about cuts.
    QTest::newRow("just real time")
        << OD(1.0) << OK() << OS("Descarga 1,0 veces más rápida que la emisión.");
    QTest::newRow("slower") << OD(0.8) << OK()
                            << OS("Descarga más lenta que la emisión: es probable que se corte.");
    QTest::newRow("slower with rate")
        << OD(0.5) << OK(1234)
        << OS("Descarga más lenta que la emisión (1,2 Mbit/s): es probable que se corte.");
    // A rate alone says nothing about keeping up with the broadcast, so there is no text at all.
    QTest::newRow("no ratio") << OD() << OK(4500) << OS();
}

void TestChannelQuality::speedText() {
    QFETCH(std::optional<double>, ratio);
    QFETCH(std::optional<qint64>, kbps);
    QFETCH(std::optional<QString>, text);
    ChannelQuality q;
    q.speedRatio = ratio;
    q.kbps = kbps;
    QCOMPARE(q.speedText(), text);
}

// A status other than ok gives one sentence, with the detail in brackets if there is one. An ok
// record gives one line per known fact, in the order video, audio, chip, speed, viewing.
void TestChannelQuality::descriptions_data() {
    QTest::addColumn<ChannelQuality>("quality");
    QTest::addColumn<QString>("text");
    ChannelQuality q;
    q.checkedAt = kNow;
    q.status = QualityStatus::offline;
    q.detail = "HTTP 404";
    QTest::newRow("offline with detail")
        << q << "El proveedor no está emitiendo este canal ahora (HTTP 404).";
    q.status = QualityStatus::denied;
    // The record is reused, so the detail of the offline row has to be cleared to get the sentence
    // without brackets.
    q.detail.reset();
    QTest::newRow("denied")
        << q
        << "El proveedor ha rechazado la conexión. Puede que se haya alcanzado el "
           "máximo de conexiones de la cuenta.";
    q.status = QualityStatus::unreadable;
    q.detail = "sin cabecera de vídeo";
    QTest::newRow("unreadable")
        << q << "Emite, pero no se ha podido leer su formato (sin cabecera de vídeo).";

    ChannelQuality ok = okRecord();
    ok.detail = "ignored for ok";
    QTest::newRow("ok, video only") << ok << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4";
    ok.audio = {"AAC", "AC-3"};
    ok.played = false;
    // No speedAt is set, yet the line is expected: the description shows a ratio whatever its age,
    // whereas speedFresh requires a time.
    ok.speedRatio = 0.8;
    ok.stalls = 0;
    ok.watchSecs = 1800;
    ok.statsAt = kNow - 1000;
    QTest::newRow("ok, every line")
        << ok
        << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4\n"
           "Audio: AAC, AC-3\n"
           "Comprobado: el chip de vídeo no lo admite (va por el procesador).\n"
           "Descarga más lenta que la emisión: es probable que se corte.\n"
           "Al verlo: sin cortes en 30 min.";
    // Starting again from okRecord drops the audio, speed and playback result of the previous row.
    ok = okRecord();
    ok.stalls = 3;
    ok.watchSecs = 150; // 2.5 min rounds up
    ok.statsAt = kNow;
    ok.hw = "";
    QTest::newRow("ok, stalls and undeclared chip")
        << ok
        << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4\n"
           "El chip de vídeo NO declara admitir este formato.\n"
           "Al verlo: 3 cortes en 3 min.";
    ok = okRecord();
    ok.stalls = 3;
    // One second short of the required thirty, so the three stalls are not mentioned.
    ok.watchSecs = 29;
    ok.statsAt = kNow;
    // The number selects the milder chip sentence. The summary still says "High", because it
    // prints the profile text and not the number.
    ok.video->profileIdc = 110;
    ok.hw = "";
    QTest::newRow("ok, short viewing, High 10")
        << ok
        << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4\n"
           "El chip no declara este formato; puede funcionar con el reproductor alternativo.";
    ok = okRecord();
    ok.stalls = 1;
    ok.watchSecs = 600;
    ok.statsAt = kNow - 10'800'000; // 3 h: too old
    ok.hw = "d3d11va";
    QTest::newRow("ok, old viewing, declared chip")
        << ok
        << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4\nEl chip de vídeo declara "
           "admitirlo.";
    // The declaration from the row above is still set, but the playback result replaces its
    // sentence.
    ok.played = true;
    QTest::newRow("ok, played on chip") << ok
                                        << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel "
                                           "4\nComprobado: se reproduce con el chip de vídeo.";
    // played is still true; the flag only changes the wording to name the player used.
    ok.viaAlternatePlayer = true;
    QTest::newRow("ok, alternative player")
        << ok
        << "FHD · 1920x1080 · 1080i25 · H.264 · High · nivel 4\n"
           "Comprobado: se reproduce con el chip mediante el reproductor alternativo.";
}

void TestChannelQuality::descriptions() {
    QFETCH(ChannelQuality, quality);
    QFETCH(QString, text);
    QCOMPARE(quality.description(kNow), text);
}

void TestChannelQuality::badgeValues_data() {
    QTest::addColumn<std::optional<ChannelQuality>>("quality");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("background");
    QTest::addColumn<quint32>("foreground");
    QTest::addColumn<bool>("warning");
    using OQ = std::optional<ChannelQuality>;
    // The u suffix makes the literals match the quint32 columns. Without it 0 would be an int and
    // the row would not fit. The background here is a filler, as it is not compared when there is
    // no record.
    QTest::newRow("no record") << OQ() << "···" << 0u << 0x3DFFFFFFu << false;
    ChannelQuality q = okRecord();
    q.video = video(1280, 720, 50.0);
    // Colours read as alpha, red, green, blue. The leading 0x33 is 51 of 255, a background of 20
    // percent opacity under fully opaque text. The badge adds the rate to the size class.
    QTest::newRow("HD 50") << OQ(q) << "HD 50" << 0x333B82F6u << 0xFF93C5FDu << false;
    q.video = video(1280, 720, 25.0, true);
    // An empty declaration makes the chip verdict "no", and that is what raises the warning.
    q.hw = "";
    QTest::newRow("HD i25, chip refused")
        << OQ(q) << "HD i25" << 0x333B82F6u << 0xFF93C5FDu << true;
    // Cleared so that the rows below carry no warning.
    q.hw.reset();
    q.video = video(1920, 1080);
    QTest::newRow("FHD without rate") << OQ(q) << "FHD" << 0x3330A46Cu << 0xFF6EE7A8u << false;
    q.video = video(3840, 2160, 59.94);
    QTest::newRow("4K 60") << OQ(q) << "4K 60" << 0x33A78BFAu << 0xFFC4B5FDu << false;
    q.video = video(720, 576, 25.0, true);
    QTest::newRow("SD i25") << OQ(q) << "SD i25" << 0x1AFFFFFFu << 0xB3FFFFFFu << false;
    q.video.reset();
    QTest::newRow("ok without video") << OQ(q) << "?" << 0x1AFFFFFFu << 0xB3FFFFFFu << false;
    q.status = QualityStatus::offline;
    QTest::newRow("offline") << OQ(q) << "Sin señal" << 0x33E5484Du << 0xFFFF8A8Eu << false;
    q.status = QualityStatus::denied;
    QTest::newRow("denied") << OQ(q) << "Sin acceso" << 0x33F5A524u << 0xFFFFC266u << false;
    // Same text and background as ok without video; only the dimmer foreground, alpha 0x8A against
    // 0xB3, tells the two apart.
    q.status = QualityStatus::unreadable;
    QTest::newRow("unreadable") << OQ(q) << "?" << 0x1AFFFFFFu << 0x8AFFFFFFu << false;
}

void TestChannelQuality::badgeValues() {
    QFETCH(std::optional<ChannelQuality>, quality);
    QFETCH(QString, text);
    QFETCH(quint32, background);
    QFETCH(quint32, foreground);
    QFETCH(bool, warning);
    const QualityBadge b = QualityBadge::of(quality, kNow);
    QCOMPARE(b.text, text);
    QCOMPARE(b.placeholder, !quality);
    if (quality) {
        QCOMPARE(b.background.rgba(), background);
        // The tooltip must be built with the same instant, because the viewing line depends on the
        // age of the statistics.
        QCOMPARE(b.tooltip, quality->description(kNow));
    }
    QCOMPARE(b.foreground.rgba(), foreground);
    QCOMPARE(b.warning, warning);
    // The warning colour is compared only while the warning is on, so its value is left open
    // otherwise.
    if (warning)
        QCOMPARE(b.warningColor.rgba(), 0xFFFFC266u);
}

// The class is declared in a .cpp, so the moc output has to be included after it to supply the
// meta-object code behind Q_OBJECT.
LUMIVO_TEST_MAIN(TestChannelQuality)
#include "tst_channel_quality.moc"
