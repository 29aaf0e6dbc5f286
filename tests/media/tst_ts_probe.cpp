/*
 * Checks TsProbe by feeding it transport stream bytes and comparing what it then reports on video,
 * audio names and duration. Input comes from recorded fixture files or from the builders in
 * ts_test, which make a program table, a program map and timestamped video PES packets with a
 * parameter set in the first one. Data-driven slots fill a table that the slot of the same base
 * name reads row by row. The parameter set parsers and the rate calculation are also called
 * directly as static functions, so a failure there can be told apart from one in packet handling.
 */
#include "media/ts_probe.h"
#include "test_main.h"
#include "tst_ts_probe_builders.h"

#include <QFile>

using namespace lumivo;
using namespace ts_test;

namespace {

// A missing fixture aborts the whole run through qFatal, so a test never goes on with an empty
// array.
QByteArray readFixture(const QString& name) {
    QFile f(lumivo::test::TestEnvironment::mediaFixtures() + "/ts/" + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(f.fileName()));
    return f.readAll();
}

// Feeds `data` in chunks of `chunk` bytes; answers whether `add` reported done, and
// stops there unless `all`.
bool feed(TsProbe& probe, const QByteArray& data, qsizetype chunk, bool all = false) {
    bool done = false;
    for (qsizetype at = 0; at < data.size(); at += chunk) {
        // The call to add stands left of `|| done` on purpose: with the operands swapped,
        // short-circuiting would stop feeding after the first true, and `all` would no longer pass
        // on the remaining bytes. qMin shortens the last chunk.
        done = probe.add(QByteArrayView(data).sliced(at, qMin(chunk, data.size() - at))) || done;
        if (done && !all)
            return true;
    }
    return done;
}

// Takes the unit unescaped and escapes it here, so a caller must not escape it first. The second
// start code with the bytes 09 F0 gives the unit a visible end; units can be concatenated, as the
// tests with an unusable first header do.
QByteArray annexB(const QByteArray& unit) {
    return QByteArray::fromHex("00000001") + escape(unit) + QByteArray::fromHex("0000000109F0");
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one named like it plus
// `_data`. Because the Q_OBJECT class sits in a .cpp file, the moc output has to be included at
// the end.
class TestTsProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fixtures_data();
    void fixtures();
    void chunkBoundaries_data();
    void chunkBoundaries();
    void resynchronises();
    void loneSyncByteIsNoPacket();
    void patSkipsNetworkProgram();
    void pmtAudioNames_data();
    void pmtAudioNames();
    void pmtWithoutKnownVideo();
    void fieldCodedPictures();
    void doneNeedsHeaderAndTwelveStamps();
    void headerRateWithoutEnoughStamps();
    void mediaSeconds();
    void fpsFromPts_data();
    void fpsFromPts();
    void h264Sps_data();
    void h264Sps();
    void h264SpsErrors_data();
    void h264SpsErrors();
    void hevcSps_data();
    void hevcSps();
    void hevcSpsErrors();
    void unusableSizeSearchGoesOn_data();
    void unusableSizeSearchGoesOn();
    void mpeg2Headers_data();
    void mpeg2Headers();
    void emulationPreventionRemoved();
    void gatheredBytesStayBounded();
    void headerInsideLargePicture_data();
    void headerInsideLargePicture();
};

void TestTsProbe::fixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("profileIdc");
    QTest::addColumn<int>("levelIdc");
    QTest::addColumn<double>("fps");
    QTest::addColumn<QStringList>("audio");
    QTest::newRow("h264 high 1080p") << "h264_1080p25.ts"
                                     << "FHD · 1920x1080 · 1080p25 · H.264 · High · nivel 4" << 100
                                     << 40 << 25.0 << QStringList{"AAC"};
    QTest::newRow("h264 720p50") << "h264_720p50.ts"
                                 << "HD · 1280x720 · 720p50 · H.264 · Baseline · nivel 3.2" << 66
                                 << 32 << 50.0 << QStringList{"AC-3"};
    QTest::newRow("h264 1080i25") << "h264_1080i25.ts"
                                  << "FHD · 1920x1080 · 1080i25 · H.264 · Main · nivel 4" << 77
                                  << 40 << 25.0 << QStringList{"E-AC-3"};
    QTest::newRow("hevc main10 720p50")
        << "hevc_720p50_main10.ts"
        << "HD · 1280x720 · 720p50 · HEVC · Main 10 · nivel 4 · 10 bits" << 2 << 120 << 50.0
        << QStringList{"MP3/MP2"};
    QTest::newRow("mpeg2 576i25") << "mpeg2_576i25.ts"
                                  << "SD · 720x576 · 576i25 · MPEG-2 · Main · nivel Main" << 4 << 8
                                  << 25.0 << QStringList{"MP3/MP2"};
}

void TestTsProbe::fixtures() {
    QFETCH(QString, file);
    QFETCH(QString, summary);
    QFETCH(int, profileIdc);
    QFETCH(int, levelIdc);
    QFETCH(double, fps);
    QFETCH(QStringList, audio);
    const QByteArray data = readFixture(file);

    TsProbe probe;
    // Feeding stops at the first chunk that reports done, so the values below are those a caller
    // sees when it stops reading early.
    QVERIFY(feed(probe, data, 64 * 1024));
    const std::optional<VideoInfo> v = probe.video();
    QVERIFY(v);
    QCOMPARE(v->summary(), summary);
    QCOMPARE(v->profileIdc, profileIdc);
    QCOMPARE(v->levelIdc, levelIdc);
    QCOMPARE(v->fps, fps);
    QCOMPARE(probe.audioCodecs(), audio);
    // Only a loose range is checked, because the duration covers just the stamps read before done,
    // and that depends on the chunk size.
    QVERIFY(probe.mediaSeconds() > 0.1 && probe.mediaSeconds() < 2);

    // Reading on past done changes nothing but the counts.
    TsProbe whole;
    QVERIFY(feed(whole, data, 64 * 1024, true));
    QCOMPARE(whole.bytesFed(), data.size());
    QCOMPARE(whole.video()->summary(), summary);
}

// The sizes sit around the 188-byte packet: single bytes, one less, exact, one more, and 377,
// which is two packets and a byte. With 1000, a chunk holds five packets and 60 bytes of the next,
// so the cut moves through the packets.
void TestTsProbe::chunkBoundaries_data() {
    QTest::addColumn<int>("chunk");
    QTest::newRow("1") << 1;
    QTest::newRow("7") << 7;
    QTest::newRow("187") << 187;
    QTest::newRow("188") << 188;
    QTest::newRow("189") << 189;
    QTest::newRow("377") << 377;
    QTest::newRow("1000") << 1000;
}

void TestTsProbe::chunkBoundaries() {
    QFETCH(int, chunk);
    // Whether a sync byte after a packet is checked depends on where chunks end, so
    // only clean input reads the same however it is cut.
    const QByteArray data = readFixture("h264_720p50.ts").left(188 * 400);
    TsProbe whole;
    whole.add(data);
    TsProbe split;
    // `all` is needed here: stopping at done would leave the split probe with fewer stamps than
    // the one fed in a single call, and the durations would differ.
    feed(split, data, chunk, true);
    QCOMPARE(split.bytesFed(), data.size());
    QVERIFY(whole.video());
    QCOMPARE(split.video(), whole.video());
    QCOMPARE(split.audioCodecs(), whole.audioCodecs());
    QCOMPARE(split.mediaSeconds(), whole.mediaSeconds());
}

void TestTsProbe::resynchronises() {
    H264Sps sps;
    const QByteArray ts = stream(0x1B, annexB(h264SpsUnit(sps)), ptsRun(14, 3600));
    TsProbe probe;
    // One stray byte in front shifts each packet off its expected place, so the probe has to
    // search for the first sync byte. The height of 1088 is 68 map units of 16 lines without
    // cropping.
    QVERIFY(probe.add(QByteArray(1, char(0x00)) + ts));
    QCOMPARE(probe.video()->height, 1088);

    // Garbage in the middle costs only the packets it hits.
    QByteArray damaged = ts;
    // The offset lies 17 bytes into the sixth packet, which carries the fourth time stamp; the
    // parameter set in the third packet stays whole. Fourteen stamps are sent and twelve are
    // needed, so losing this one still lets add report done.
    damaged.insert(188 * 5 + 17, QByteArray("garbage"));
    TsProbe second;
    QVERIFY(second.add(damaged));
    QCOMPARE(second.video()->width, 1920);
}

void TestTsProbe::loneSyncByteIsNoPacket() {
    // A PAT look-alike whose next "packet" does not start with 0x47: taken as a packet,
    // it would bind the probe to a program map that never comes.
    QByteArray fake = packet(0, true, patSection({{1, 0x1FF0}}));
    // Clears any other 0x47 in the packet before the first byte is restored, so that the
    // look-alike has exactly one sync byte and no second candidate inside it.
    fake.replace(char(0x47), char(0x46));
    fake[0] = char(0x47);
    const QByteArray real = stream(0x1B, annexB(h264SpsUnit({})), ptsRun(14, 3600));
    TsProbe probe;
    // The zero byte lies exactly 188 bytes after the fake sync byte. Without it the first real
    // packet would begin there and confirm the look-alike.
    probe.add(fake + QByteArray(1, char(0x00)) + real);
    QVERIFY(probe.video());
}

// Program number 0 names the network table, so the first usable entry is program 1 on PID 0x0200.
// Each map carries a different audio type, which makes the audio list show which map was read: AAC
// for 0x0010, AC-3 for 0x0300 and E-AC-3 for the right one. The two wrong maps are sent first, so
// taking whichever arrives first would fail.
void TestTsProbe::patSkipsNetworkProgram() {
    QByteArray ts = packet(0, true, patSection({{0, 0x0010}, {1, 0x0200}, {2, 0x0300}}));
    ts += packet(0x0010, true, pmtSection({{0x0F, 0x0120, {}}}));
    ts += packet(0x0300, true, pmtSection({{0x81, 0x0130, {}}}));
    ts += packet(0x0200, true, pmtSection({{0x1B, kVideoPid, {}}, {0x87, 0x0140, {}}}));
    // A later PAT never moves the program map.
    ts += packet(0, true, patSection({{5, 0x0300}}));
    // The video follows the second PAT, so reaching done also shows that the video PID from the
    // first map is still in use.
    for (qint64 pts : ptsRun(14, 3600))
        ts += packets(kVideoPid, pes(pts, annexB(h264SpsUnit({}))));
    TsProbe probe;
    QVERIFY(probe.add(ts));
    QCOMPARE(probe.audioCodecs(), QStringList{"E-AC-3"});
}

void TestTsProbe::pmtAudioNames_data() {
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QList<QByteArray>>("descriptors");
    QTest::addColumn<QStringList>("names");
    // Each descriptor is a tag, a length and that many bytes: 0A 04 is followed by four. The
    // language descriptor stands before the E-AC-3 one in the first row, so the walk must step
    // over it by its length.
    const QByteArray ac3 = QByteArray::fromHex("6A0100");
    const QByteArray eac3 = QByteArray::fromHex("7A0100");
    const QByteArray language = QByteArray::fromHex("0A04737061FF");
    QTest::newRow("private with E-AC-3 descriptor")
        << QList<int>{0x06} << QList<QByteArray>{language + eac3} << QStringList{"E-AC-3"};
    QTest::newRow("private with AC-3 descriptor")
        << QList<int>{0x06} << QList<QByteArray>{ac3} << QStringList{"AC-3"};
    QTest::newRow("last descriptor wins")
        << QList<int>{0x06} << QList<QByteArray>{eac3 + ac3} << QStringList{"AC-3"};
    QTest::newRow("private without audio descriptor")
        << QList<int>{0x06} << QList<QByteArray>{language} << QStringList{};
    // Seven types give five names: 0x03 and 0x04 share one name, which is listed once, and 0x15
    // yields none.
    QTest::newRow("stream types") << QList<int>{0x03, 0x04, 0x0F, 0x11, 0x81, 0x87, 0x15}
                                  << QList<QByteArray>(7)
                                  << QStringList{"MP3/MP2", "AAC", "AAC (LATM)", "AC-3", "E-AC-3"};
    QTest::newRow("two AAC streams")
        << QList<int>{0x0F, 0x0F} << QList<QByteArray>(2) << QStringList{"AAC"};
    QTest::newRow("order of first appearance")
        << QList<int>{0x81, 0x0F, 0x81} << QList<QByteArray>(3) << QStringList{"AC-3", "AAC"};
    // A descriptor length that runs past its loop ends the walk.
    QTest::newRow("descriptor longer than its loop")
        << QList<int>{0x06} << QList<QByteArray>{QByteArray::fromHex("0AFF")} << QStringList{};
}

void TestTsProbe::pmtAudioNames() {
    QFETCH(QList<int>, types);
    QFETCH(QList<QByteArray>, descriptors);
    QFETCH(QStringList, names);
    QList<Stream> audio;
    // Audio PIDs count up from 0x200, clear of the video PID 0x100 and the map PID 0x1000.
    // `descriptors` is indexed alongside `types`, so a row must give one entry, even an empty one,
    // for each type.
    for (qsizetype k = 0; k < types.size(); ++k)
        audio << Stream{types[k], 0x200 + int(k), descriptors[k]};
    TsProbe probe;
    QVERIFY(probe.add(stream(0x1B, annexB(h264SpsUnit({})), ptsRun(14, 3600), audio)));
    QCOMPARE(probe.audioCodecs(), names);
}

void TestTsProbe::pmtWithoutKnownVideo() {
    // MPEG-4 part 2 video is not read; the audio is still named.
    TsProbe probe;
    // The payload holds a readable H.264 parameter set on purpose: the stream type decides, not
    // the content. No time stamps are collected for such a stream either, hence the duration of 0.
    QVERIFY(
        !probe.add(stream(0x10, annexB(h264SpsUnit({})), ptsRun(14, 3600), {{0x0F, 0x200, {}}})));
    QVERIFY(!probe.video());
    QCOMPARE(probe.audioCodecs(), QStringList{"AAC"});
    QCOMPARE(probe.mediaSeconds(), 0.0);
}

void TestTsProbe::fieldCodedPictures() {
    H264Sps sps;
    sps.frameMbsOnly = false;
    // With field coding a map unit covers 32 lines, so 34 units make 1088. A vertical crop unit is
    // then four lines, and the bottom crop of 2 removes 8, leaving 1080.
    sps.heightMapUnits = 34;
    sps.crop = true;
    sps.cropBottom = 2;
    TsProbe probe;
    // One PES per field, 1800 ticks apart; out of order as B-fields arrive.
    QList<qint64> pts = ptsRun(16, 1800);
    // The swap makes two stamps arrive late. Gaps must be taken in sorted order, otherwise
    // negative and oversized steps would enter the rate.
    std::swap(pts[2], pts[4]);
    QVERIFY(probe.add(stream(0x1B, annexB(h264SpsUnit(sps)), pts)));
    const VideoInfo v = *probe.video();
    QCOMPARE(v.height, 1080);
    QVERIFY(v.interlaced);
    // 90000 / 1800 gives 50 fields per second, which is halved for an interlaced picture to 25
    // frames.
    QCOMPARE(v.fps, 25.0);
    QCOMPARE(v.scanLabel(), "1080i25");
}

void TestTsProbe::doneNeedsHeaderAndTwelveStamps() {
    const QByteArray ts = stream(0x1B, annexB(h264SpsUnit({})), ptsRun(13, 3600));
    // PAT, PMT, then one PES of one packet each: the 12th stamp arrives in packet 14.
    TsProbe probe;
    // Thirteen packets are the PAT, the PMT and eleven PES packets, one stamp short of done. The
    // next call adds exactly one packet, so the change of answer can only come from the twelfth
    // stamp.
    QVERIFY(!probe.add(ts.left(188 * 13)));
    QVERIFY(probe.video()); // the header was read at the second PES start
    QVERIFY(probe.add(ts.mid(188 * 13, 188)));

    // Stamps alone never finish.
    TsProbe noHeader;
    // The payload has no start code, so no header can be found. Thirty stamps span 29 * 3600
    // ticks, about 1.16 s, which shows that they were collected although add never reported done.
    QVERIFY(!noHeader.add(stream(0x1B, QByteArray(64, char(0x22)), ptsRun(30, 3600))));
    QVERIFY(!noHeader.video());
    QVERIFY(noHeader.mediaSeconds() > 1);
}

void TestTsProbe::headerRateWithoutEnoughStamps() {
    Mpeg2Header h; // 576i, 25 fps in the header
    TsProbe probe;
    // Five stamps are one below the six that fpsFromPts needs, so the rate has to come from the
    // sequence header.
    probe.add(stream(0x02, mpeg2SequenceHeader(h), ptsRun(5, 1800)));
    QCOMPARE(probe.video()->fps, 25.0);

    h.frameRateCode = 6; // 50 fps header of an interlaced stream: counted in fields
    TsProbe fields;
    fields.add(stream(0x02, mpeg2SequenceHeader(h), ptsRun(5, 1800)));
    QCOMPARE(fields.video()->fps, 25.0);

    TsProbe none;
    // This H.264 unit has no timing information, so with too few stamps the rate stays empty and
    // the label ends after the scan letter.
    none.add(stream(0x1B, annexB(h264SpsUnit({})), ptsRun(5, 3600)));
    QCOMPARE(none.video()->fps, std::nullopt);
    QCOMPARE(none.video()->scanLabel(), "1088p");
}

void TestTsProbe::mediaSeconds() {
    TsProbe probe;
    probe.add(stream(0x1B, annexB(h264SpsUnit({})), ptsRun(26, 3600)));
    // Twenty-six stamps enclose 25 steps, 90000 ticks or one second; the display time of the last
    // frame, 1/25 s, is added for 1.04 s in total.
    QCOMPARE(probe.mediaSeconds(), 25 * 3600 / 90000.0 + 1 / 25.0);

    QList<qint64> far = ptsRun(8, 3600);
    // The last stamp jumps 601 seconds ahead. The expected answer is 0, no duration at all, rather
    // than one that includes the jump.
    far << far.last() + 601 * 90000LL;
    TsProbe wide;
    wide.add(stream(0x1B, annexB(h264SpsUnit({})), far));
    QCOMPARE(wide.mediaSeconds(), 0.0);

    // A 33-bit stamp near the top keeps its value.
    TsProbe high;
    // The stamps start one second below 2^33 and end 7200 ticks later without wrapping, so the top
    // bits of the PES field are in use. Three stamps give no rate, so no frame time is added to
    // the 0.08 s.
    high.add(stream(0x1B, annexB(h264SpsUnit({})), ptsRun(3, 3600, (1LL << 33) - 90000)));
    QCOMPARE(high.mediaSeconds(), 7200 / 90000.0);
}

void TestTsProbe::fpsFromPts_data() {
    QTest::addColumn<QList<qint64>>("pts");
    QTest::addColumn<std::optional<double>>("fps");
    QTest::newRow("3600 gives 25") << ptsRun(12, 3600) << std::optional<double>(25.0);
    // 90000 / 3750 is exactly 24, yet the neighbouring 23.976 is expected. The rows for 3000 and
    // 1500 fix the same preference for 29.97 over 30 and 59.94 over 60; changing the order or
    // tolerance of the comparison would show here.
    QTest::newRow("3750 gives 23.976 first") << ptsRun(12, 3750) << std::optional<double>(23.976);
    QTest::newRow("3000 gives 29.97 first") << ptsRun(12, 3000) << std::optional<double>(29.97);
    QTest::newRow("3003 gives 29.97") << ptsRun(12, 3003) << std::optional<double>(29.97);
    QTest::newRow("1800 gives 50") << ptsRun(12, 1800) << std::optional<double>(50.0);
    QTest::newRow("1500 gives 59.94 first") << ptsRun(12, 1500) << std::optional<double>(59.94);
    QTest::newRow("2500 gives 36") << ptsRun(12, 2500) << std::optional<double>(36.0);
    // 90000 / 7000 is 12.857, near no common rate, so it comes back rounded to two decimals.
    QTest::newRow("odd rate rounded") << ptsRun(12, 7000) << std::optional<double>(12.86);
    QTest::newRow("five stamps") << ptsRun(5, 3600) << std::optional<double>();
    QTest::newRow("six stamps") << ptsRun(6, 3600) << std::optional<double>(25.0);
    // Equal stamps leave no positive gap to measure, and the next row has only gaps of 90000
    // ticks, which do not count either. Both must end in an empty value and not in a division by
    // zero.
    QTest::newRow("equal stamps") << QList<qint64>(8, 1000) << std::optional<double>();
    QTest::newRow("gaps of a second or more") << ptsRun(8, 90000) << std::optional<double>();
    // Sorted 0, 1800, 3600, 7200, 10800, 14400: gaps 1800 1800 3600 3600 3600, median 3600.
    QTest::newRow("upper median, any order")
        << QList<qint64>{10800, 0, 7200, 1800, 14400, 3600} << std::optional<double>(25.0);
}

void TestTsProbe::fpsFromPts() {
    QFETCH(QList<qint64>, pts);
    QFETCH(std::optional<double>, fps);
    QCOMPARE(TsProbe::fpsFromPts(pts), fps);
}

void TestTsProbe::h264Sps_data() {
    QTest::addColumn<QByteArray>("nal");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("levelIdc");
    H264Sps s;
    s.crop = true;
    // Four crop units of two lines each, as 4:2:0 frame coding has them, take 1088 down to 1080.
    s.cropBottom = 4;
    QTest::newRow("1088 cropped to 1080")
        << h264SpsUnit(s) << "FHD · 1920x1080 · 1080p · H.264 · High · nivel 4" << 40;
    // Resetting matters because one struct serves all rows; settings of the row before would
    // otherwise leak in. Where a later row leaves the reset out, it keeps the previous size
    // deliberately.
    s = {};
    s.frameMbsOnly = false;
    s.heightMapUnits = 34;
    QTest::newRow("field coded 1088")
        << h264SpsUnit(s) << "FHD · 1920x1088 · 1088i · H.264 · High · nivel 4" << 40;
    s = {};
    s.levelIdc = 41;
    s.profileIdc = 77;
    s.widthMbs = 80;
    s.heightMapUnits = 45;
    QTest::newRow("main 4.1") << h264SpsUnit(s) << "HD · 1280x720 · 720p · H.264 · Main · nivel 4.1"
                              << 41;
    s.profileIdc = 66;
    s.levelIdc = 9;
    // Type 1 makes the builder write extra offsets before the picture size. A parser that skips
    // the wrong number of them would read a wrong width.
    s.pocType = 1;
    QTest::newRow("baseline 0.9, poc type 1")
        << h264SpsUnit(s) << "HD · 1280x720 · 720p · H.264 · Baseline · nivel 0.9" << 9;
    s.profileIdc = 88;
    s.levelIdc = 30;
    s.pocType = 2;
    QTest::newRow("extended 3") << h264SpsUnit(s)
                                << "HD · 1280x720 · 720p · H.264 · Extended · nivel 3" << 30;
    s = {};
    s.profileIdc = 110;
    s.bitDepth = 10;
    // The scaling lists also stand before the size, so the correct 1920x1088 shows that each list
    // was consumed to its exact end.
    s.scalingMatrix = true;
    QTest::newRow("high 10 with scaling lists")
        << h264SpsUnit(s) << "FHD · 1920x1088 · 1088p · H.264 · High 10 · nivel 4 · 10 bits" << 40;
    s = {};
    s.profileIdc = 244;
    s.chromaFormatIdc = 3;
    s.scalingMatrix = true;
    s.crop = true;
    s.cropBottom = 8; // one line per unit without chroma subsampling
    // Without chroma subsampling a horizontal unit is one pixel: 1920 - 2 = 1918. In 4:2:0 the
    // same value would remove four.
    s.cropRight = 2;
    QTest::newRow("4:4:4 crop units")
        << h264SpsUnit(s) << "FHD · 1918x1080 · 1080p · H.264 · High 4:4:4 · nivel 4 · 4:4:4" << 40;
    s = {};
    s.profileIdc = 122;
    s.chromaFormatIdc = 2;
    s.crop = true;
    s.cropBottom = 8; // one line per unit: only 4:2:0 halves the chroma lines
    QTest::newRow("4:2:2 crop units")
        << h264SpsUnit(s) << "FHD · 1920x1080 · 1080p · H.264 · High 4:2:2 · nivel 4 · 4:2:2" << 40;
    s = {};
    s.profileIdc = 100;
    s.chromaFormatIdc = 0;
    QTest::newRow("monochrome") << h264SpsUnit(s)
                                << "FHD · 1920x1088 · 1088p · H.264 · High · nivel 4 · 4:0:0" << 40;
    s = {};
    // This number has no name, so the summary shows it as it is. The builder writes no chroma or
    // bit depth fields for it, and the parser must not expect them.
    s.profileIdc = 200;
    QTest::newRow("unknown profile number")
        << h264SpsUnit(s) << "FHD · 1920x1088 · 1088p · H.264 · perfil 200 · nivel 4" << 40;
}

void TestTsProbe::h264Sps() {
    QFETCH(QByteArray, nal);
    QFETCH(QString, summary);
    QFETCH(int, levelIdc);
    const VideoInfo v = TsProbe::parseH264Sps(nal);
    QCOMPARE(v.summary(), summary);
    QCOMPARE(v.levelIdc, levelIdc);
    QCOMPARE(v.fps, std::nullopt);
}

void TestTsProbe::h264SpsErrors_data() {
    QTest::addColumn<QByteArray>("nal");
    QTest::addColumn<QString>("error");
    const QByteArray good = h264SpsUnit({});
    QTest::newRow("empty") << QByteArray() << "SPS corto";
    QTest::newRow("header only") << good.left(1) << "SPS corto";
    // Six bytes cover the ids and the chroma fields but end before the width has been read.
    QTest::newRow("cut in the sizes") << good.left(6) << "SPS corto";
    // After the four fixed bytes come 56 zero bits. The limit on leading zeros is hit before the
    // data runs out, which is why the error is \"ue\" and not the one for a short unit.
    QTest::newRow("32 leading zeros") << QByteArray::fromHex("6742002800000000000000") << "ue";
    H264Sps s;
    s.crop = true;
    s.cropLeft = 960; // 2 * 960 lines cropped: width 0
    QTest::newRow("width 0") << h264SpsUnit(s) << "tamaño";
    s = {};
    s.widthMbs = 1025; // 16400 pixels
    QTest::newRow("width above 16384") << h264SpsUnit(s) << "tamaño";
    s = {};
    s.crop = true;
    // 1000 units of two lines exceed the 1088 available, giving -912. The size check therefore has
    // to work on signed values.
    s.cropTop = 1000; // would be negative
    QTest::newRow("negative height") << h264SpsUnit(s) << "tamaño";
    // Exp-Golomb values near 2^32 for the size must not wrap into a small size.
    BitWriter w;
    // Profile 66 keeps the unit short, since it has no chroma fields; what follows is written by
    // hand up to the width.
    w.u(8, 0x67).u(8, 66).u(8, 0).u(8, 30).ue(0).ue(0).ue(0).ue(2).ue(4).u(1, 0);
    // 0xFFFFFFFE is coded with 31 leading zeros, just under the limit of the row above, so it gets
    // through the number reader and has to be stopped by the size check.
    w.ue(0xFFFFFFFEull).ue(0).u(1, 1).u(1, 1).u(1, 0);
    QTest::newRow("huge width") << w.bytes() << "tamaño";
}

void TestTsProbe::h264SpsErrors() {
    QFETCH(QByteArray, nal);
    QFETCH(QString, error);
    try {
        (void)TsProbe::parseH264Sps(nal);
        QFAIL("no error");
    } catch (const SpsFormatError& e) {
        // The message is decoded as UTF-8 because one of the expected texts has a letter outside
        // ASCII.
        QCOMPARE(QString::fromUtf8(e.what()), error);
    }
}

void TestTsProbe::hevcSps_data() {
    QTest::addColumn<QByteArray>("nal");
    QTest::addColumn<QString>("summary");
    HevcSps s;
    // HEVC levels are coded as thirty times the level: 123 reads 4.1 and 153 reads 5.1.
    s.levelIdc = 123;
    QTest::newRow("main 4.1") << hevcSpsUnit(s) << "HD · 1280x720 · 720p · HEVC · Main · nivel 4.1";
    s = {};
    s.profileIdc = 2;
    s.levelIdc = 120;
    s.bitDepth = 10;
    s.width = 1920;
    s.height = 1088;
    s.window = true;
    s.bottom = 4;
    QTest::newRow("main 10 window")
        << hevcSpsUnit(s) << "FHD · 1920x1080 · 1080p · HEVC · Main 10 · nivel 4 · 10 bits";
    s = {};
    s.levelIdc = 153;
    // Two further sub-layers put two bytes of flags and two 12-byte blocks between the level and
    // the size, and the parser must skip exactly those.
    s.maxSubLayersMinus1 = 2;
    s.width = 3840;
    s.height = 2160;
    QTest::newRow("sub-layers 5.1")
        << hevcSpsUnit(s) << "4K · 3840x2160 · 2160p · HEVC · Main · nivel 5.1";
    s = {};
    // Only the interlaced flag without the progressive one counts as interlaced; the last row sets
    // both and expects `p`. The coded height of 540 is reported as it is, not doubled to a frame.
    s.interlacedSource = true;
    s.progressiveSource = false;
    s.width = 1920;
    s.height = 540;
    s.profileIdc = 4;
    s.chromaFormatIdc = 2;
    QTest::newRow("interlaced source")
        << hevcSpsUnit(s) << "FHD · 1920x540 · 540i · HEVC · RExt · nivel 3.1 · 4:2:2";
    s.interlacedSource = true;
    s.progressiveSource = true;
    s.profileIdc = 9;
    s.chromaFormatIdc = 3;
    QTest::newRow("both source flags")
        << hevcSpsUnit(s) << "FHD · 1920x540 · 540p · HEVC · perfil 9 · nivel 3.1 · 4:4:4";
}

void TestTsProbe::hevcSps() {
    QFETCH(QByteArray, nal);
    QFETCH(QString, summary);
    QCOMPARE(TsProbe::parseHevcSps(nal).summary(), summary);
}

void TestTsProbe::hevcSpsErrors() {
    const QByteArray good = hevcSpsUnit({});
    // Ten bytes end inside the profile block, before the level byte, so reading must throw and not
    // return a partly filled result.
    QVERIFY_THROWS_EXCEPTION(SpsFormatError, (void)TsProbe::parseHevcSps(good.left(10)));
    HevcSps s;
    s.width = 0;
    QVERIFY_THROWS_EXCEPTION(SpsFormatError, (void)TsProbe::parseHevcSps(hevcSpsUnit(s)));
    s.width = 20000;
    QVERIFY_THROWS_EXCEPTION(SpsFormatError, (void)TsProbe::parseHevcSps(hevcSpsUnit(s)));
}

void TestTsProbe::unusableSizeSearchGoesOn_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("es");
    QTest::addColumn<int>("width");
    H264Sps bad;
    // 2000 macroblocks make 32000 pixels, beyond the limit. The good unit follows in the same PES
    // and has another width, so the value compared can only come from the second one.
    bad.widthMbs = 2000;
    H264Sps good;
    good.widthMbs = 45;
    QTest::newRow("h264") << 0x1B << annexB(h264SpsUnit(bad)) + annexB(h264SpsUnit(good)) << 720;
    HevcSps hbad;
    hbad.height = 0;
    HevcSps hgood;
    QTest::newRow("hevc") << 0x24 << annexB(hevcSpsUnit(hbad)) + annexB(hevcSpsUnit(hgood)) << 1280;
    Mpeg2Header mbad;
    mbad.width = 0;
    mbad.extension = false;
    Mpeg2Header mgood;
    QTest::newRow("mpeg2") << 0x02 << mpeg2SequenceHeader(mbad) + mpeg2SequenceHeader(mgood) << 720;
}

void TestTsProbe::unusableSizeSearchGoesOn() {
    QFETCH(int, type);
    QFETCH(QByteArray, es);
    QFETCH(int, width);
    TsProbe probe;
    QVERIFY(probe.add(stream(type, es, ptsRun(14, 3600))));
    QCOMPARE(probe.video()->width, width);
}

void TestTsProbe::mpeg2Headers_data() {
    QTest::addColumn<QByteArray>("es");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<std::optional<double>>("headerFps");
    QTest::addColumn<std::optional<int>>("profileIdc");
    Mpeg2Header h;
    QTest::newRow("576i main") << mpeg2SequenceHeader(h)
                               << "SD · 720x576 · 576i25 · MPEG-2 · Main · nivel Main"
                               << std::optional<double>(25.0) << std::optional<int>(4);
    h.width = 1920;
    h.height = 1080;
    h.frameRateCode = 4;
    // The upper digit is the profile and the lower one the level: 0x14 gives profile 1 and level
    // 4.
    h.profileAndLevel = 0x14; // High profile, High level
    h.chroma = 2;
    h.progressive = true;
    QTest::newRow("1080p high 4:2:2")
        << mpeg2SequenceHeader(h)
        << "FHD · 1920x1080 · 1080p30 · MPEG-2 · High · nivel High · 4:2:2"
        << std::optional<double>(29.97) << std::optional<int>(1);
    h = {};
    // The sequence header holds only the low 12 bits, here 1280 and 720. The bit worth 4096
    // travels in the extension, and ignoring it would report 1280x720.
    h.width = 4096 + 1280; // size extension bits
    h.height = 4096 + 720;
    // This rate code has no rate assigned, so the header yields none and the summary shows `4816i`
    // without a number.
    h.frameRateCode = 9;
    h.profileAndLevel = 0x7F; // unnamed codes
    h.chroma = 0;
    QTest::newRow("extension size bits")
        << mpeg2SequenceHeader(h) << "4K · 5376x4816 · 4816i · MPEG-2 · 4:0:0"
        << std::optional<double>() << std::optional<int>(7);
    h = {};
    // Without an extension there is no profile or interlacing information; the picture then counts
    // as progressive and profileIdc stays empty.
    h.extension = false;
    h.frameRateCode = 1;
    QTest::newRow("MPEG-1, no extension")
        << mpeg2SequenceHeader(h) << "SD · 720x576 · 576p24 · MPEG-2"
        << std::optional<double>(23.976) << std::optional<int>();
    h = {};
    QByteArray other = mpeg2SequenceHeader(h);
    // An extension with another identifier (sequence display, 2) before the sequence one.
    other.insert(12, QByteArray::fromHex("000001B52000000000"));
    QTest::newRow("other extension passed over")
        << other << "SD · 720x576 · 576i25 · MPEG-2 · Main · nivel Main"
        << std::optional<double>(25.0) << std::optional<int>(4);
}

void TestTsProbe::mpeg2Headers() {
    QFETCH(QByteArray, es);
    QFETCH(QString, summary);
    QFETCH(std::optional<double>, headerFps);
    QFETCH(std::optional<int>, profileIdc);
    // Too few stamps for a rate of their own: the header's rate shows.
    TsProbe probe;
    probe.add(stream(0x02, es, ptsRun(4, 3600)));
    QVERIFY(probe.video());
    QCOMPARE(probe.video()->summary(), summary);
    QCOMPARE(probe.video()->fps, headerFps);
    QCOMPARE(probe.video()->profileIdc, profileIdc);
    QCOMPARE(probe.video()->bitDepth, 8);
}

void TestTsProbe::emulationPreventionRemoved() {
    // Constraint flags and level 0 followed by an Exp-Golomb id of 63 give 00 00 02.
    H264Sps s;
    s.profileIdc = 66;
    s.levelIdc = 0;
    s.spsId = 63;
    const QByteArray rbsp = h264SpsUnit(s);
    // Guards the test itself: if the builder's bits changed so that nothing needed escaping, the
    // comparison below would prove nothing.
    QVERIFY(escape(rbsp) != rbsp);
    TsProbe probe;
    QVERIFY(probe.add(stream(0x1B, annexB(rbsp), ptsRun(14, 3600))));
    // The expected value comes from parsing the unescaped unit directly. Only the rate is filled
    // in by hand, since the stream has stamps 3600 ticks apart and the unit has no rate.
    QCOMPARE(*probe.video(), [&] {
        VideoInfo v = TsProbe::parseH264Sps(rbsp);
        v.fps = 25.0;
        return v;
    }());
}

void TestTsProbe::gatheredBytesStayBounded() {
    // One endless PES without a header start: scanned and dropped every 512 KiB, and the
    // header that follows the last drop is still found.
    QByteArray ts = packet(0, true, patSection({{1, kPmtPid}}));
    ts += packet(kPmtPid, true, pmtSection({{0x1B, kVideoPid, {}}}));
    // Three MiB is six times the drop size, so several drops happen before the header arrives.
    ts += packets(kVideoPid, pes(0, QByteArray(3 * 1024 * 1024, char(0x00))));
    ts += packets(kVideoPid, pes(3600, annexB(h264SpsUnit({}))));
    // A PES is known to be complete when the next one starts, so this short third one makes the
    // probe look at the header in the second. Three stamps are too few for done, and the result of
    // add is not checked.
    ts += packets(kVideoPid, pes(7200, QByteArray(10, char(0x11))));
    TsProbe probe;
    probe.add(ts);
    QVERIFY(probe.video());
}

void TestTsProbe::headerInsideLargePicture_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("es");
    QTest::addColumn<int>("width");
    // 300 KiB stays below the 512 KiB at which gathered data is dropped, so header and picture are
    // in the buffer together.
    const QByteArray picture(300 * 1024, char(0x11));
    H264Sps bad;
    bad.widthMbs = 0x7FFF;
    QTest::newRow("h264 before the picture") << 0x1B << annexB(h264SpsUnit({})) + picture << 1920;
    QTest::newRow("h264 after an unusable one")
        << 0x1B << annexB(h264SpsUnit(bad)) + picture + annexB(h264SpsUnit({})) << 1920;
    // No start code behind the unit: it runs to two bytes before the gathered end.
    QTest::newRow("h264 without end in sight")
        << 0x1B << QByteArray::fromHex("000001") + h264SpsUnit({}) + QByteArray(2, char(0x42))
        << 1920;
    QTest::newRow("hevc before the picture") << 0x24 << annexB(hevcSpsUnit({})) + picture << 1280;
    Mpeg2Header m;
    // Fourteen bytes are the complete sequence header plus the first two zeros of the extension's
    // start code. The size must still be reported although the extension cannot be read.
    QByteArray cutShort = mpeg2SequenceHeader(m).left(14);
    QTest::newRow("mpeg2 before the picture") << 0x02 << mpeg2SequenceHeader(m) + picture << 720;
    QTest::newRow("mpeg2 extension window cut by the picture end") << 0x02 << cutShort << 720;
}

void TestTsProbe::headerInsideLargePicture() {
    QFETCH(int, type);
    QFETCH(QByteArray, es);
    QFETCH(int, width);
    TsProbe probe;
    QVERIFY(probe.add(stream(type, es, ptsRun(14, 3600))));
    QCOMPARE(probe.video()->width, width);
}

LUMIVO_TEST_MAIN(TestTsProbe)
#include "tst_ts_probe.moc"
