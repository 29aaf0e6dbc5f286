/*
 * Compares the text lines of the diagnostics box with expected lists, row by row. The session's
 * half comes from a SessionState through lines(), the engine's half from a map of strings through
 * diagLines(), and a further check makes sure lines() puts the second after the first. The
 * expected texts fix wording, order, rounding and the choice between leaving a line out and
 * showing a placeholder. A locale with a decimal comma is set before the first test, so a number
 * formatted through it by mistake shows up as a difference.
 */
#include "test_main.h"

#include "ui/player/player_diagnostics_panel.h"

#include <QLocale>

#include <clocale>

using namespace lumivo;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Table columns are stored as QVariant, so QTest::addColumn and QFETCH need both types declared as
// metatypes. The macro has to stand outside every namespace and before their first use.
Q_DECLARE_METATYPE(lumivo::SessionState)
Q_DECLARE_METATYPE(lumivo::DiagnosticsMap)

namespace {

// The buffer line shows the distance between the two times: 14.3 s - 10 s gives "4,3 s". The
// startup time, media facts and error stay unset, so their lines or endings are missing until a
// row adds them.
SessionState playing() {
    SessionState state;
    state.phase = SessionPhase::playing;
    state.profile = BufferProfile{.name = QStringLiteral("live")};
    state.snapshot.position = 10'000ms;
    state.snapshot.buffered = 14'300ms;
    return state;
}

// Everything the engine reads, as MpvEngine names it.
DiagnosticsMap fullEngine() {
    // "cacheSeconds" and "cacheSecs" are separate entries: the first ends up in the download line
    // as "3.3 s", the second in the line of applied options as "cache-secs 20".
    return DiagnosticsMap{{"decoder", "vaapi"},
                          {"output", "libmpv"},
                          {"decoderDrops", "2"},
                          {"outputDrops", "5"},
                          {"downloadBytesPerSec", "1250000"},
                          {"cacheSeconds", "3.26"},
                          {"pixelFormat", "yuv420p"},
                          {"cacheSecs", "20"},
                          {"pauseWait", "1"},
                          {"pauseInitial", "yes"},
                          {"readAhead", "3"},
                          {"lavfOptions", "reconnect=1"}};
}

} // namespace

// The lines of the technical-information box: what each of the session's and the
// engine's facts reads like, and that only durations take a decimal comma, whatever the
// system's locale says.
class TestPlayerDiagnosticsPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this slot once, before the others, so the locale holds for the whole run.
    void initTestCase() {
        // A locale whose decimal separator is a comma, in Qt and, where the machine has
        // the Spanish locale (a bare one may have only C), in the C library.
        QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
        // setlocale() returns null when the locale is not installed. The tests then go on with
        // only Qt's default locale changed.
        if (!std::setlocale(LC_NUMERIC, "es_ES.UTF-8"))
            qInfo("no es_ES.UTF-8 here: the C library keeps its decimal point");
    }

    void sessionLines_data();
    void sessionLines();
    void engineLines_data();
    void engineLines();
    void secondsWithADecimalComma_data();
    void secondsWithADecimalComma();
};

void TestPlayerDiagnosticsPanel::sessionLines_data() {
    QTest::addColumn<SessionState>("state");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QStringList>("expected");

    // Before the first read of the engine: only the session's lines, and those of the
    // picture and sound only as the media is known.
    QTest::newRow("before the first read")
        << playing() << PlayerDiagnosticsPanel::kEngineLabel
        << QStringList{"Motor: libmpv · perfil live", "Buffer: 4,3 s por delante",
                       "Rebuffers: 0 (0,0 s) · reconexiones: 0", "Estado: playing"};

    SessionState known = playing();
    known.snapshot.tech = MediaTechInfo{.width = 1920,
                                        .height = 1080,
                                        .videoCodec = "h264",
                                        .audioCodec = "aac",
                                        .fps = 25.0,
                                        .channels = 2,
                                        .sampleRate = 48000};
    // Setting this is what adds the "Arranque" line, between the buffer and the rebuffers.
    known.metrics.startupTime = milliseconds(842);
    QTest::newRow("media known")
        << known << PlayerDiagnosticsPanel::kEngineLabel
        << QStringList{"Motor: libmpv · perfil live",
                       "Vídeo: 1920×1080 · h264 · 25.00 fps",
                       "Audio: aac · 2 canales · 48000 Hz",
                       "Buffer: 4,3 s por delante",
                       "Arranque: 842 ms",
                       "Rebuffers: 0 (0,0 s) · reconexiones: 0",
                       "Estado: playing"};

    // The picture line needs both width and height: with the height unknown it is dropped whole,
    // although the frame rate is there. The sound line needs only its codec and leaves out the
    // unknown channels and sample rate.
    SessionState partly = playing();
    partly.snapshot.tech = MediaTechInfo{.width = 1280, .audioCodec = "mp3"};
    partly.snapshot.tech.fps = 29.97;
    QTest::newRow("width without height, sound without details")
        << partly << PlayerDiagnosticsPanel::kEngineLabel
        << QStringList{"Motor: libmpv · perfil live", "Audio: mp3", "Buffer: 4,3 s por delante",
                       "Rebuffers: 0 (0,0 s) · reconexiones: 0", "Estado: playing"};

    // 12 s - 30 s is -18 s, which the box shows as "0,0 s" rather than a negative buffer.
    SessionState behind = playing();
    behind.snapshot.position = 30'000ms;
    behind.snapshot.buffered = 12'000ms;
    QTest::newRow("buffer behind the position")
        << behind << PlayerDiagnosticsPanel::kEngineLabel
        << QStringList{"Motor: libmpv · perfil live", "Buffer: 0,0 s por delante",
                       "Rebuffers: 0 (0,0 s) · reconexiones: 0", "Estado: playing"};

    // The stall total is a duration in seconds, so 2500 ms reads "2,5 s", while the startup time
    // stays in whole milliseconds, 1999. The error adds no line of its own; it follows the phase
    // in the last one.
    SessionState stalled = playing();
    stalled.phase = SessionPhase::reconnecting;
    stalled.metrics.stallCount = 3;
    stalled.metrics.stallTotal = 2'500ms;
    stalled.metrics.reconnects = 1;
    stalled.metrics.startupTime = milliseconds(1999);
    stalled.error = PlaybackError{.kind = PlaybackErrorKind::stalled};
    QTest::newRow("three stalls and one reconnection")
        << stalled << PlayerDiagnosticsPanel::kEngineLabel
        << QStringList{"Motor: libmpv · perfil live", "Buffer: 4,3 s por delante",
                       "Arranque: 1999 ms", "Rebuffers: 3 (2,5 s) · reconexiones: 1",
                       "Estado: reconnecting · último error stalled"};

    // Here the engine and the profile are unknown, and each shows a dash so that the first line
    // keeps its shape.
    QTest::newRow("no engine, no profile")
        << SessionState{} << QString()
        << QStringList{"Motor: - · perfil -", "Buffer: 0,0 s por delante",
                       "Rebuffers: 0 (0,0 s) · reconexiones: 0", "Estado: idle"};
}

void TestPlayerDiagnosticsPanel::sessionLines() {
    QFETCH(SessionState, state);
    QFETCH(QString, engine);
    QFETCH(QStringList, expected);
    // The column is a plain QString, so an empty one stands for "no label" and is turned into
    // nullopt, which is what lines() takes for it.
    const std::optional<QString> label =
        engine.isEmpty() ? std::nullopt : std::optional<QString>(engine);
    QCOMPARE(PlayerDiagnosticsPanel::lines(state, std::nullopt, DiagnosticsMap(), label),
             expected);
    // A television's display rate comes after the picture; a desktop never has one.
    const QStringList withRate =
        PlayerDiagnosticsPanel::lines(state, 59.94, DiagnosticsMap(), label);
    QVERIFY(withRate.contains(QStringLiteral("Frecuencia de pantalla: 59.94 Hz")));
    // Exactly one line more: the display rate must not push out or add another.
    QCOMPARE(withRate.size(), expected.size() + 1);
}

void TestPlayerDiagnosticsPanel::engineLines_data() {
    QTest::addColumn<DiagnosticsMap>("diagnostics");
    QTest::addColumn<QStringList>("expected");

    // An empty map gives no lines at all, not a set of placeholders. This is what keeps the
    // engine's half out of the box before the first read.
    QTest::newRow("nothing read yet") << DiagnosticsMap() << QStringList();
    // The download is read in bytes and shown in bits: 1250000 * 8 / 1000000 = 10.0 Mbit/s. The
    // cache's 3.26 rounds to 3.3 and keeps its point, unlike the buffer's "4,3 s".
    QTest::newRow("everything")
        << fullEngine()
        << QStringList{"Decodificación: hardware (vaapi) · salida libmpv",
                       "Fotogramas perdidos: decodificador 2 · pantalla 5",
                       "Formato de imagen: yuv420p",
                       "mpv aplicado: cache-secs 20 · pausa 1 s (inicial yes) · lectura 3 s · "
                       "reconnect=1",
                       "Descarga: 10.0 Mbit/s · caché 3.3 s"};
    // Once the map holds something, three lines come even if little is known. Missing drop counts
    // read 0, while a missing output, rate or cache reads "-". The lines on pixel format and
    // applied options are left out.
    QTest::newRow("software decoding, little known")
        << DiagnosticsMap{{"decoder", "no"}}
        << QStringList{"Decodificación: software (procesador) · salida -",
                       "Fotogramas perdidos: decodificador 0 · pantalla 0",
                       "Descarga: - · caché - s"};
    // A decoder that is not named reads the same as "no". With "cacheSecs" present the line of
    // applied options appears, and the values missing from it stay blank, hence the double spaces.
    // Text that is no number, such as "n/a" or "lots", reads "-" like a missing value.
    QTest::newRow("no decoder named, readings that are no numbers")
        << DiagnosticsMap{{"output", "gpu"},
                          {"cacheSecs", "8"},
                          {"downloadBytesPerSec", "n/a"},
                          {"cacheSeconds", "lots"}}
        << QStringList{"Decodificación: software (procesador) · salida gpu",
                       "Fotogramas perdidos: decodificador 0 · pantalla 0",
                       "mpv aplicado: cache-secs 8 · pausa  s (inicial ) · lectura  s · sin "
                       "opciones HLS",
                       "Descarga: - · caché - s"};
    // This rate is already in bits, so there is no factor of 8: 24500000 gives 24.5 Mbit/s.
    DiagnosticsMap accelerated = fullEngine();
    accelerated.insert("accelBitsPerSec", "24500000");
    accelerated.insert("accelActive", "3/4");
    QTest::newRow("loopback accelerator")
        << accelerated
        << (QStringList{"Decodificación: hardware (vaapi) · salida libmpv",
                        "Fotogramas perdidos: decodificador 2 · pantalla 5",
                        "Formato de imagen: yuv420p",
                        "mpv aplicado: cache-secs 20 · pausa 1 s (inicial yes) · lectura 3 s · "
                        "reconnect=1",
                        "Descarga: 10.0 Mbit/s · caché 3.3 s",
                        "Descarga acelerada: 24.5 Mbit/s · conexiones en uso 3/4"});
    // An unreadable accelerator rate becomes 0.0, not the dash the plain download line uses. The
    // count of connections is shown as it came.
    QTest::newRow("accelerator rate unreadable")
        << DiagnosticsMap{{"decoder", "no"}, {"accelBitsPerSec", "?"}, {"accelActive", "0/4"}}
        << QStringList{"Decodificación: software (procesador) · salida -",
                       "Fotogramas perdidos: decodificador 0 · pantalla 0",
                       "Descarga: - · caché - s",
                       "Descarga acelerada: 0.0 Mbit/s · conexiones en uso 0/4"};
}

void TestPlayerDiagnosticsPanel::engineLines() {
    QFETCH(DiagnosticsMap, diagnostics);
    QFETCH(QStringList, expected);
    QCOMPARE(PlayerDiagnosticsPanel::diagLines(diagnostics), expected);
    // The whole box ends with them.
    const QStringList all = PlayerDiagnosticsPanel::lines(
        playing(), std::nullopt, diagnostics, PlayerDiagnosticsPanel::kEngineLabel);
    // playing() with an engine label and no display rate makes exactly four session lines: engine,
    // buffer, rebuffers and state. If it gains a fact with a line of its own, this 4 must change
    // too.
    QCOMPARE(all.mid(4), expected);
}

void TestPlayerDiagnosticsPanel::secondsWithADecimalComma_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << qint64(0) << "0,0 s";
    // Durations below zero are held at zero.
    QTest::newRow("negative") << qint64(-1500) << "0,0 s";
    QTest::newRow("two and a half") << qint64(2500) << "2,5 s";
    // 4260 ms is 4.26 s, which rounds up to 4,3; cutting it off would give 4,2.
    QTest::newRow("rounded to a tenth") << qint64(4260) << "4,3 s";
    // 12345.678 s rounds to 12345,7. A Spanish locale could put a separator between the thousands,
    // and the text must not have one.
    QTest::newRow("long, no grouping") << qint64(12'345'678) << "12345,7 s";
}

void TestPlayerDiagnosticsPanel::secondsWithADecimalComma() {
    QFETCH(qint64, ms);
    QFETCH(QString, expected);
    // The column holds a bare count, which becomes a duration only here, so the table needs no
    // metatype for milliseconds.
    QCOMPARE(PlayerDiagnosticsPanel::fmtSecs(milliseconds(ms)), expected);
}

LUMIVO_TEST_MAIN(TestPlayerDiagnosticsPanel)
#include "tst_player_diagnostics_panel.moc"
