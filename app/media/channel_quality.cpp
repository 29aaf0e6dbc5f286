/*
 * Turns a channel verdict into JSON and back, and derives from it all that the interface shows or
 * ranks by. Freshness tests compare the stored times with the caller's clock, so nothing here
 * reads the time itself. chipOk() is the shared decision: viewable(), the tooltip's chip line and
 * the warning mark all rest on it, and the scores rest on viewable(). QualityBadge::of() sits at
 * the end of the path and gathers text, colours and tooltip into one value.
 */
#include "media/channel_quality.h"

#include "media/json_fields.h"

#include <QJsonArray>

#include <cmath>

namespace lumivo {

using namespace Qt::StringLiterals;

// These names are the stored form of the status, so changing one makes records saved under the old
// name unreadable. A value outside the enumeration gives a null string.
QString qualityStatusName(QualityStatus status) {
    switch (status) {
    case QualityStatus::ok:
        return u"ok"_s;
    case QualityStatus::offline:
        return u"offline"_s;
    case QualityStatus::denied:
        return u"denied"_s;
    case QualityStatus::unreadable:
        return u"unreadable"_s;
    }
    return {};
}

// Searches by comparing with qualityStatusName(), so the two directions cannot drift apart. The
// match is exact and case-sensitive. A new enumerator must also join this list, or fromJson()
// rejects records that carry it.
std::optional<QualityStatus> qualityStatusFromName(const QString& name) {
    for (QualityStatus s : {QualityStatus::ok, QualityStatus::offline, QualityStatus::denied,
                            QualityStatus::unreadable}) {
        if (qualityStatusName(s) == name)
            return s;
    }
    return std::nullopt;
}

QString qualityStatusText(QualityStatus status) {
    return u"QualityStatus."_s + qualityStatusName(status);
}

// The status and time are written unconditionally, the rest only when it says something. A false
// flag or an empty audio list is left out, because fromJson() reads its absence as that same
// value.
QJsonObject ChannelQuality::toJson() const {
    QJsonObject o{{u"s"_s, qualityStatusName(status)}, {u"t"_s, checkedAt}};
    if (video)
        o.insert(u"v"_s, video->toJson());
    if (!audio.isEmpty())
        o.insert(u"a"_s, QJsonArray::fromStringList(audio));
    // An empty string is still written: it means that no decoder is declared, while a missing key
    // means that nobody asked.
    if (hw)
        o.insert(u"hw"_s, *hw);
    if (played)
        o.insert(u"played"_s, *played);
    if (fromPlayback)
        o.insert(u"pb"_s, true);
    if (detail)
        o.insert(u"d"_s, *detail);
    if (viaAlternatePlayer)
        o.insert(u"m3"_s, true);
    if (speedRatio)
        o.insert(u"sp"_s, *speedRatio);
    if (kbps)
        o.insert(u"kb"_s, *kbps);
    if (speedAt)
        o.insert(u"spa"_s, *speedAt);
    if (stalls)
        o.insert(u"st"_s, *stalls);
    if (stallSecs)
        o.insert(u"ss"_s, *stallSecs);
    if (watchSecs)
        o.insert(u"ws"_s, *watchSecs);
    if (statsAt)
        o.insert(u"sa"_s, *statsAt);
    return o;
}

std::optional<ChannelQuality> ChannelQuality::fromJson(const QJsonObject& o) {
    const QJsonValue s = o.value("s"_L1);
    const std::optional<QualityStatus> status =
        s.isString() ? qualityStatusFromName(s.toString()) : std::nullopt;
    // A record without a known status and a time is refused whole, since fresh() could not judge
    // it.
    std::optional<qint64> checkedAt;
    if (!status || !json::readInt64(o, "t"_L1, checkedAt) || !checkedAt)
        return std::nullopt;

    ChannelQuality q;
    q.status = *status;
    q.checkedAt = *checkedAt;

    const QJsonValue v = o.value("v"_L1);
    // A missing key and a JSON null both mean no video. Anything else must parse, or the whole
    // record is dropped rather than kept without its video.
    if (!v.isUndefined() && !v.isNull()) {
        if (!v.isObject())
            return std::nullopt;
        q.video = VideoInfo::fromJson(v.toObject());
        if (!q.video)
            return std::nullopt;
    }
    const QJsonValue a = o.value("a"_L1);
    if (!a.isUndefined() && !a.isNull()) {
        if (!a.isArray())
            return std::nullopt;
        for (const QJsonValue& name : a.toArray()) {
            if (!name.isString())
                return std::nullopt;
            q.audio << name.toString();
        }
    }
    // The two flags pass through optionals because their fields are plain bools; a missing key
    // becomes false below.
    std::optional<bool> pb, m3;
    if (!json::readString(o, "hw"_L1, q.hw) || !json::readBool(o, "played"_L1, q.played) ||
        !json::readBool(o, "pb"_L1, pb) || !json::readString(o, "d"_L1, q.detail) ||
        !json::readBool(o, "m3"_L1, m3) || !json::readDouble(o, "sp"_L1, q.speedRatio) ||
        !json::readInt64(o, "kb"_L1, q.kbps) || !json::readInt64(o, "spa"_L1, q.speedAt) ||
        !json::readInt(o, "st"_L1, q.stalls) || !json::readDouble(o, "ss"_L1, q.stallSecs) ||
        !json::readDouble(o, "ws"_L1, q.watchSecs) || !json::readInt64(o, "sa"_L1, q.statsAt))
        return std::nullopt;
    q.fromPlayback = pb.value_or(false);
    q.viaAlternatePlayer = m3.value_or(false);
    return q;
}

// All four values are replaced, so passing none clears a field. checkedAt stays as it was: new
// viewing facts do not make the verdict itself any younger.
ChannelQuality ChannelQuality::copyWith(std::optional<int> newStalls,
                                        std::optional<qint64> newStatsAt,
                                        std::optional<double> newStallSecs,
                                        std::optional<double> newWatchSecs) const {
    ChannelQuality q = *this;
    q.stalls = newStalls;
    q.statsAt = newStatsAt;
    q.stallSecs = newStallSecs;
    q.watchSecs = newWatchSecs;
    return q;
}

bool ChannelQuality::fresh(qint64 nowMs) const {
    // The ok window also serves unreadable. The limit is exclusive: a denied verdict is fresh at
    // an age of 119999 ms and stale at 120000 ms. A checkedAt later than nowMs gives a negative
    // age and counts as fresh.
    qint64 window = kOkFreshMs;
    if (status == QualityStatus::offline)
        window = kOfflineFreshMs;
    else if (status == QualityStatus::denied)
        window = kDeniedFreshMs;
    return nowMs - checkedAt < window;
}

bool ChannelQuality::speedFresh(qint64 nowMs) const {
    // The speed ages by its own time, apart from checkedAt, because it can be carried over from an
    // older record.
    return speedRatio && speedAt && nowMs - *speedAt < kSpeedFreshMs;
}

bool ChannelQuality::hasRecentStats(qint64 nowMs) const {
    // A missing watch time counts as 0 and fails the minimum, so a true result guarantees at least
    // 30 seconds. qualityScore() relies on that when it divides by watchSecs.
    return statsAt && watchSecs.value_or(0) >= kMinWatchSecs && nowMs - *statsAt < kStatsFreshMs;
}

std::optional<bool> ChannelQuality::chipOk() const {
    // What was observed outranks what the platform declares.
    if (played)
        return *played;
    if (!hw)
        return std::nullopt;
    if (!hw->isEmpty())
        return true;
    // High 10 H.264 often plays through the alternative player although no chip
    // declares it, so it is left open rather than refused.
    if (video && video->codec == "h264"_L1 && video->profileIdc == 110)
        return std::nullopt;
    return false;
}

bool ChannelQuality::viewable() const {
    // Comparing an empty optional with false gives "not equal", so an unknown chip answer still
    // counts as viewable; only a definite refusal excludes the channel.
    return status == QualityStatus::ok && video && chipOk() != false;
}

QString ChannelQuality::badge() const {
    switch (status) {
    case QualityStatus::ok:
        return video ? video->resolutionClass() : u"?"_s;
    case QualityStatus::offline:
        return u"Sin señal"_s;
    case QualityStatus::denied:
        return u"Sin acceso"_s;
    case QualityStatus::unreadable:
        return u"?"_s;
    }
    return {};
}

namespace {

QString decimalComma(double value) {
    // QString::number writes a point in any locale, so the comma is put in by hand: 2.54 becomes
    // "2,5".
    return QString::number(value, 'f', 1).replace(u'.', u',');
}

// Words the chip's answer according to its source: "Comprobado" for something observed, "declara"
// for the platform's claim.
std::optional<QString> chipLine(const ChannelQuality& q) {
    const std::optional<bool> chip = q.chipOk();
    if (chip == true) {
        if (q.viaAlternatePlayer)
            return u"Comprobado: se reproduce con el chip mediante el reproductor alternativo."_s;
        if (q.played == true)
            return u"Comprobado: se reproduce con el chip de vídeo."_s;
        return u"El chip de vídeo declara admitirlo."_s;
    }
    if (chip == false) {
        if (q.played == false)
            return u"Comprobado: el chip de vídeo no lo admite (va por el procesador)."_s;
        return u"El chip de vídeo NO declara admitir este formato."_s;
    }
    // Here the chip's answer is unknown. An empty hw means the High 10 case that chipOk() leaves
    // open; without hw there is nothing to tell.
    if (q.hw && q.hw->isEmpty())
        return u"El chip no declara este formato; puede funcionar con el reproductor alternativo."_s;
    return std::nullopt;
}

} // namespace

std::optional<QString> ChannelQuality::speedText() const {
    if (!speedRatio)
        return std::nullopt;
    // For example, 4500 kbps is shown as " (4,5 Mbit/s)". Without a rate the sentence simply
    // closes up.
    const QString rate =
        kbps ? u" ("_s + decimalComma(double(*kbps) / 1000.0) + u" Mbit/s)"_s : QString();
    // A ratio of exactly 1 still counts as keeping up with the broadcast.
    if (*speedRatio >= 1)
        return u"Descarga "_s + decimalComma(*speedRatio) + u" veces más rápida que la emisión"_s +
               rate + u"."_s;
    return u"Descarga más lenta que la emisión"_s + rate + u": es probable que se corte."_s;
}

QString ChannelQuality::description(qint64 nowMs) const {
    const QString bracket = detail ? u" ("_s + *detail + u")"_s : QString();
    // The other statuses answer with one sentence and return; only ok goes on to collect lines.
    switch (status) {
    case QualityStatus::offline:
        return u"El proveedor no está emitiendo este canal ahora"_s + bracket + u"."_s;
    case QualityStatus::denied:
        return u"El proveedor ha rechazado la conexión"_s + bracket +
               u". Puede que se haya alcanzado el máximo de conexiones de la cuenta."_s;
    case QualityStatus::unreadable:
        return u"Emite, pero no se ha podido leer su formato"_s + bracket + u"."_s;
    case QualityStatus::ok:
        break;
    }
    QStringList lines;
    // The quality service writes no ok record without a video; one read from elsewhere
    // still says that the channel is on the air.
    lines << (video ? video->summary() : u"Emite; formato de vídeo desconocido."_s);
    if (!audio.isEmpty())
        lines << u"Audio: "_s + audio.join(u", "_s);
    if (const std::optional<QString> chip = chipLine(*this))
        lines << *chip;
    if (const std::optional<QString> speed = speedText())
        lines << *speed;
    if (hasRecentStats(nowMs)) {
        const int count = stalls.value_or(0);
        const QString cuts = count == 0 ? u"sin cortes"_s : u"%1 cortes"_s.arg(count);
        // Minutes are rounded half up, so 90 seconds reads as 2. The 30 second minimum already
        // rounds to 1, so "0 min" does not appear.
        lines << u"Al verlo: "_s + cuts + u" en "_s +
                     QString::number(qint64(std::round(watchSecs.value_or(0) / 60.0))) + u" min."_s;
    }
    return lines.join(u'\n');
}

std::optional<double> ChannelQuality::qualityScore(qint64 nowMs) const {
    // viewable() guarantees a video, which the dereferences below depend on.
    if (!viewable())
        return std::nullopt;
    const QString cls = video->resolutionClass();
    // The class sets the base. FHD at 50 interlaced frames gives 3 + 0.5 - 0.25 = 3.25.
    double score = cls == "4K"_L1 ? 4 : cls == "FHD"_L1 ? 3 : cls == "HD"_L1 ? 2 : 1;
    if (video->fps.value_or(0) >= 48)
        score += 0.5;
    if (video->interlaced)
        score -= 0.25;
    // The divisor is one plus the stalls per ten minutes. Two stalls in 1200 seconds give 1 + 2 *
    // 600 / 1200 = 2, so a score of 3.25 falls to 1.625.
    if (hasRecentStats(nowMs))
        score /= 1 + double(stalls.value_or(0)) * 600 / *watchSecs;
    return score;
}

std::optional<double> ChannelQuality::scoreUpperBound(qint64 nowMs) const {
    const std::optional<double> score = qualityScore(nowMs);
    // Without a fresh speed the score passes unreduced, which keeps the result an upper bound: a
    // later measurement can only keep or lower it.
    if (!score || !speedFresh(nowMs))
        return score;
    const double r = *speedRatio;
    // No factor exceeds 1. With a ratio of 1.2, a score of 3.25 becomes 3.25 * 0.6 = 1.95.
    const double factor = r < 1 ? 0.3 : r < 1.5 ? 0.6 : r < 2 ? 0.85 : 1.0;
    return *score * factor;
}

QualityBadge QualityBadge::of(const std::optional<ChannelQuality>& quality, qint64 nowMs) {
    QualityBadge b;
    const QColor white10 = QColor::fromRgba(0x1AFFFFFF);
    if (!quality) {
        // The background stays an invalid QColor, and there is neither warning nor tooltip.
        b.placeholder = true;
        b.text = u"···"_s;
        b.foreground = QColor::fromRgba(0x3DFFFFFF);
        return b;
    }
    const ChannelQuality& q = *quality;
    b.text = q.badge();
    b.tooltip = q.description(nowMs);
    // An unknown answer raises no warning; only a definite false does.
    b.warning = q.chipOk() == false;
    b.warningColor = QColor::fromRgba(0xFFFFC266);
    switch (q.status) {
    case QualityStatus::ok: {
        const QString cls = q.video ? q.video->resolutionClass() : QString();
        // Appends the frame rate to the class, with an "i" before it for interlaced video, as in
        // "FHD i25".
        if (q.video && q.video->fps) {
            b.text += u' ';
            if (q.video->interlaced)
                b.text += u'i';
            b.text += QString::number(roundedFps(*q.video->fps));
        }
        if (cls == "4K"_L1) {
            b.background = QColor::fromRgba(0x33A78BFA);
            b.foreground = QColor::fromRgba(0xFFC4B5FD);
        } else if (cls == "FHD"_L1) {
            b.background = QColor::fromRgba(0x3330A46C);
            b.foreground = QColor::fromRgba(0xFF6EE7A8);
        } else if (cls == "HD"_L1) {
            b.background = QColor::fromRgba(0x333B82F6);
            b.foreground = QColor::fromRgba(0xFF93C5FD);
        } else {
            // Takes in SD and also an ok record without a video, whose class string is null.
            b.background = white10;
            b.foreground = QColor::fromRgba(0xB3FFFFFF);
        }
        break;
    }
    case QualityStatus::offline:
        b.background = QColor::fromRgba(0x33E5484D);
        b.foreground = QColor::fromRgba(0xFFFF8A8E);
        break;
    case QualityStatus::denied:
        b.background = QColor::fromRgba(0x33F5A524);
        b.foreground = QColor::fromRgba(0xFFFFC266);
        break;
    case QualityStatus::unreadable:
        b.background = white10;
        b.foreground = QColor::fromRgba(0x8AFFFFFF);
        break;
    }
    return b;
}

} // namespace lumivo
