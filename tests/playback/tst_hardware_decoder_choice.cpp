/*
 * Checks how a hardware decoder that worked, or failed to, in earlier opens decides the "hwdec"
 * setting of the next one. The learning rules run on a local choice object, fed through observe
 * and read back through request. The link to the engine runs on the process-wide object, whose
 * answer is read from the property list MpvEngine builds for an open. That object outlives a
 * single test, so it is told to forget before and after each one.
 */
#include "playback/hardware_decoder_choice.h"
#include "playback/mpv_engine.h"
#include "test_main.h"

using namespace lumivo;

namespace {

// What an open of a player with `options` sets "hwdec" to.
QString hwdecOfOpen(const MpvEngineOptions& options) {
    PlaybackSource source;
    source.url = QStringLiteral("http://127.0.0.1:1/live/u/p/1.ts");
    source.kind = ContentKind::live;
    // Stays empty when the list holds no "hwdec" entry, which matches none of the expected values,
    // so a missing setting fails the test.
    QString value;
    for (const MpvEngine::Setting& s : MpvEngine::openProperties(
             options, source, BufferProfile::live(), MpvEngine::hardwareDecoderFor(options)))
        if (s.first == "hwdec")
            value = s.second.toString();
    return value;
}

} // namespace

class TestHardwareDecoderChoice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { HardwareDecoderChoice::process().forget(); }
    void cleanup() { HardwareDecoderChoice::process().forget(); }

    // Observations of files opened with the automatic choice, in order, and what the
    // next file asks for.
    void learns_data() {
        QTest::addColumn<QStringList>("decoders");
        QTest::addColumn<QStringList>("codecs");
        QTest::addColumn<QString>("request");
        QTest::newRow("nothing seen yet") << QStringList{} << QStringList{} << "auto-safe";
        QTest::newRow("no interface worked for h264")
            << QStringList{"no"} << QStringList{"h264"} << "no";
        QTest::newRow("the one that worked") << QStringList{"vaapi"} << QStringList{"hevc"}
                                             << "vaapi";
        QTest::newRow("a codec libmpv never decodes in hardware teaches nothing")
            << QStringList{"no"} << QStringList{"mpeg2video"} << "auto-safe";
        QTest::newRow("codec names in any case")
            << QStringList{"no"} << QStringList{" H264 "} << "no";
        QTest::newRow("an empty answer teaches nothing")
            << QStringList{""} << QStringList{"h264"} << "auto-safe";
        // "vaapi" alone would make the next request "vaapi"; the later "no" for the same codec
        // replaces it.
        QTest::newRow("a fallback after a failed start: the last word holds")
            << QStringList{"vaapi", "no"} << QStringList{"h264", "h264"} << "no";
    }
    void learns() {
        QFETCH(QStringList, decoders);
        QFETCH(QStringList, codecs);
        QFETCH(QString, request);
        HardwareDecoderChoice choice;
        for (qsizetype i = 0; i < decoders.size(); ++i)
            choice.observe(decoders[i], codecs[i]);
        QCOMPARE(choice.request(), request);
        // Having learned something and asking for other than the automatic value must go together,
        // so each row checks both answers.
        QCOMPARE(choice.learned(), request != HardwareDecoderChoice::kAutomatic);
    }

    // Each open asks for what the process learned, unless the engine decodes in software
    // or is told to try every decoder each time.
    void opensAskForIt() {
        MpvEngineOptions hardware;
        MpvEngineOptions software;
        software.hardwareAcceleration = false;
        MpvEngineOptions everyTime;
        everyTime.rememberHardwareDecoder = false;

        QCOMPARE(hwdecOfOpen(hardware), QStringLiteral("auto-safe"));
        QCOMPARE(hwdecOfOpen(software), QStringLiteral("no"));
        // From here the process has learned "no". The same options that gave "auto-safe" above
        // must now give "no", while everyTime still gets "auto-safe".
        HardwareDecoderChoice::process().observe(QStringLiteral("no"), QStringLiteral("h264"));
        QCOMPARE(hwdecOfOpen(hardware), QStringLiteral("no"));
        QCOMPARE(hwdecOfOpen(everyTime), QStringLiteral("auto-safe"));
        HardwareDecoderChoice::process().observe(QStringLiteral("vdpau"), QStringLiteral("h264"));
        QCOMPARE(hwdecOfOpen(hardware), QStringLiteral("vdpau"));
        QCOMPARE(hwdecOfOpen(software), QStringLiteral("no"));
    }
};

LUMIVO_TEST_MAIN(TestHardwareDecoderChoice)
#include "tst_hardware_decoder_choice.moc"
