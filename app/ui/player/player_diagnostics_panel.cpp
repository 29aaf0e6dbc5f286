/*
 * Turns a session state and the engine's map of texts into the Spanish lines of a box. lines()
 * writes the session's part and ends with diagLines(), which writes the engine's. Optional figures
 * either drop their line or fall back to a placeholder, so the number of lines varies between
 * calls. The line helpers dereference their main value without a check of their own; the test for
 * it stands at the call, and a new caller must make it too.
 */
#include "ui/player/player_diagnostics_panel.h"

#include <cmath>

namespace lumivo {

namespace {

const QString kSeparator = QStringLiteral(" · ");
const QString kNone = QStringLiteral("-");

// QString::number writes the C locale's decimal point, whatever the system's locale.
QString fixed(double value, int decimals) {
    return QString::number(value, 'f', decimals);
}

std::optional<double> numberOf(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Needs both width and height. With 1920, 1080, a codec "h264" and 25 fps the line is "Vídeo:
// 1920×1080 · h264 · 25.00 fps".
QString videoLine(const MediaTechInfo& tech) {
    QString line = QStringLiteral("Vídeo: ") + QString::number(*tech.width) + QChar(0x00D7) +
                   QString::number(*tech.height);
    if (tech.videoCodec)
        line += kSeparator + *tech.videoCodec;
    if (tech.fps)
        line += kSeparator + fixed(*tech.fps, 2) + QStringLiteral(" fps");
    return line;
}

// Needs the audio codec; channels and sample rate are added when known.
QString audioLine(const MediaTechInfo& tech) {
    QString line = QStringLiteral("Audio: ") + *tech.audioCodec;
    if (tech.channels)
        line += kSeparator + QString::number(*tech.channels) + QStringLiteral(" canales");
    if (tech.sampleRate)
        line += kSeparator + QString::number(*tech.sampleRate) + QStringLiteral(" Hz");
    return line;
}

QString decodingLine(const DiagnosticsMap& d) {
    const std::optional<QString> decoder = d.value(QStringLiteral("decoder"));
    // A missing decoder counts as software, just like the value "no"; any other value is taken as
    // the name of a hardware decoder and shown in brackets.
    const QString decoding = !decoder || *decoder == u"no"
                                 ? QStringLiteral("software (procesador)")
                                 : QStringLiteral("hardware (") + *decoder + QStringLiteral(")");
    return QStringLiteral("Decodificación: ") + decoding + QStringLiteral(" · salida ") +
           d.value(QStringLiteral("output")).value_or(kNone);
}

QString appliedLine(const DiagnosticsMap& d) {
    const QString lavf = d.value(QStringLiteral("lavfOptions")).value_or(QString());
    // "cacheSecs" is dereferenced here, so diagLines() calls this only when the map has that key.
    // The other figures turn into empty text when missing.
    return QStringLiteral("mpv aplicado: cache-secs ") + *d.value(QStringLiteral("cacheSecs")) +
           QStringLiteral(" · pausa ") + d.value(QStringLiteral("pauseWait")).value_or(QString()) +
           QStringLiteral(" s (inicial ") +
           d.value(QStringLiteral("pauseInitial")).value_or(QString()) +
           QStringLiteral(") · lectura ") +
           d.value(QStringLiteral("readAhead")).value_or(QString()) + QStringLiteral(" s · ") +
           (lavf.isEmpty() ? QStringLiteral("sin opciones HLS") : lavf);
}

QString downloadLine(const DiagnosticsMap& d) {
    const std::optional<double> bytes = numberOf(d.value(QStringLiteral("downloadBytesPerSec")));
    const std::optional<double> cache = numberOf(d.value(QStringLiteral("cacheSeconds")));
    // Bytes per second become megabits: 1250000 * 8 / 1000000 is shown as "1.2" with one decimal
    // place less than its exact 10.0 only if the factor 8 is lost; with it the line reads "10.0
    // Mbit/s".
    return QStringLiteral("Descarga: ") +
           (bytes ? fixed(*bytes * 8 / 1000000, 1) + QStringLiteral(" Mbit/s") : kNone) +
           QStringLiteral(" · caché ") + (cache ? fixed(*cache, 1) : kNone) + QStringLiteral(" s");
}

QString acceleratedLine(const DiagnosticsMap& d) {
    // This figure is already in bits, so there is no factor 8 as in downloadLine(): 25000000 gives
    // "25.0". A missing or unreadable one shows as 0.0 instead of "-".
    const double bits = numberOf(d.value(QStringLiteral("accelBitsPerSec"))).value_or(0);
    return QStringLiteral("Descarga acelerada: ") + fixed(bits / 1000000, 1) +
           QStringLiteral(" Mbit/s · conexiones en uso ") +
           d.value(QStringLiteral("accelActive")).value_or(QString());
}

} // namespace

QStringList PlayerDiagnosticsPanel::lines(const SessionState& state,
                                          std::optional<double> refreshRate,
                                          const DiagnosticsMap& diagnostics,
                                          const std::optional<QString>& engineLabel) {
    QStringList out;
    // The + binds tighter than <<, so the whole sum enters the list as one line.
    out << QStringLiteral("Motor: ") + engineLabel.value_or(kNone) + QStringLiteral(" · perfil ") +
               (state.profile ? state.profile->name : kNone);
    const MediaTechInfo& tech = state.snapshot.tech;
    if (tech.width && tech.height)
        out << videoLine(tech);
    if (refreshRate)
        out << QStringLiteral("Frecuencia de pantalla: ") + fixed(*refreshRate, 2) +
                   QStringLiteral(" Hz");
    if (tech.audioCodec)
        out << audioLine(tech);
    // Both are positions in the stream: 12500 ms buffered at position 10000 ms gives "2,5 s". A
    // position past the buffered end gives a negative difference, which fmtSecs() shows as zero.
    out << QStringLiteral("Buffer: ") + fmtSecs(state.snapshot.buffered - state.snapshot.position) +
               QStringLiteral(" por delante");
    if (const auto startup = state.metrics.startupTime)
        out << QStringLiteral("Arranque: ") + QString::number(startup->count()) +
                   QStringLiteral(" ms");
    out << QStringLiteral("Rebuffers: ") + QString::number(state.metrics.stallCount) +
               QStringLiteral(" (") + fmtSecs(state.metrics.stallTotal) +
               QStringLiteral(") · reconexiones: ") + QString::number(state.metrics.reconnects);
    QString phase = QStringLiteral("Estado: ") + sessionPhaseName(state.phase);
    // The error is added to the phase whatever the phase is, as long as the state carries one.
    if (state.error)
        phase += QStringLiteral(" · último error ") + playbackErrorKindName(state.error->kind);
    out << phase;
    out << diagLines(diagnostics);
    return out;
}

QStringList PlayerDiagnosticsPanel::diagLines(const DiagnosticsMap& d) {
    // Without this, an empty map would still give lines made of placeholders, such as software
    // decoding and zero drops.
    if (d.isEmpty())
        return {};
    QStringList out;
    out << decodingLine(d);
    out << QStringLiteral("Fotogramas perdidos: decodificador ") +
               d.value(QStringLiteral("decoderDrops")).value_or(QStringLiteral("0")) +
               QStringLiteral(" · pantalla ") +
               d.value(QStringLiteral("outputDrops")).value_or(QStringLiteral("0"));
    if (const auto format = d.value(QStringLiteral("pixelFormat")))
        out << QStringLiteral("Formato de imagen: ") + *format;
    if (d.contains(QStringLiteral("cacheSecs")))
        out << appliedLine(d);
    out << downloadLine(d);
    if (d.contains(QStringLiteral("accelBitsPerSec")))
        out << acceleratedLine(d);
    return out;
}

QString PlayerDiagnosticsPanel::fmtSecs(std::chrono::milliseconds duration) {
    if (duration.count() < 0)
        return QStringLiteral("0,0 s");
    // The fixed format has no thousands separators, so the only point to replace is the decimal
    // one: 12340 ms becomes "12.3", then "12,3 s".
    return fixed(double(duration.count()) / 1000, 1).replace(u'.', u',') + QStringLiteral(" s");
}

} // namespace lumivo
