/*
 * Turns a video format record into the short labels shown to the user, and into JSON and back. The
 * labels build on each other: summary() joins the resolution class, the scan label and the codec
 * name, then adds details. The JSON pair shares its key names, so a field added to one side must
 * be added to the other.
 */
#include "media/video_info.h"

#include "media/json_fields.h"

#include <QStringList>

#include <cmath>

namespace lumivo {

using namespace Qt::StringLiterals;

int roundedFps(double fps) {
    return int(std::round(fps));
}

QString VideoInfo::resolutionClass(int width, int height) {
    // Either dimension is enough, so 1440x1080 is FHD by its height and 1920x800 by its width. The
    // tests run from largest to smallest, and the first match decides.
    if (width >= 3800 || height >= 2100)
        return u"4K"_s;
    if (width >= 1900 || height >= 1000)
        return u"FHD"_s;
    if (width >= 1260 || height >= 700)
        return u"HD"_s;
    return u"SD"_s;
}

QString VideoInfo::scanLabel() const {
    QString label = QString::number(height) + (interlaced ? u'i' : u'p');
    if (fps)
        label += QString::number(roundedFps(*fps));
    return label;
}

namespace {

QString codecName(const QString& codec) {
    if (codec == "h264"_L1)
        return u"H.264"_s;
    if (codec == "hevc"_L1)
        return u"HEVC"_s;
    if (codec == "mpeg2"_L1)
        return u"MPEG-2"_s;
    return codec;
}

template <typename T> QJsonValue orNull(const std::optional<T>& v) {
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

} // namespace

QString VideoInfo::summary() const {
    QStringList parts{resolutionClass(), u"%1x%2"_s.arg(width).arg(height), scanLabel(),
                      codecName(codec)};
    // Bit depth and chroma appear only when they differ from 8 and 4:2:0, so an ordinary stream
    // keeps a short line, while a 10-bit one ends in "10 bits".
    if (profile)
        parts << *profile;
    if (level)
        parts << u"nivel "_s + *level;
    if (bitDepth != 8)
        parts << u"%1 bits"_s.arg(bitDepth);
    if (chroma != "4:2:0"_L1)
        parts << chroma;
    return parts.join(u" · "_s);
}

QJsonObject VideoInfo::toJson() const {
    return QJsonObject{
        {u"codec"_s, codec},
        {u"w"_s, width},
        {u"h"_s, height},
        {u"profile"_s, orNull(profile)},
        {u"profileIdc"_s, orNull(profileIdc)},
        {u"level"_s, orNull(level)},
        {u"levelIdc"_s, orNull(levelIdc)},
        {u"interlaced"_s, interlaced},
        {u"bitDepth"_s, bitDepth},
        {u"chroma"_s, chroma},
        {u"fps"_s, orNull(fps)},
    };
}

std::optional<VideoInfo> VideoInfo::fromJson(const QJsonObject& o) {
    std::optional<QString> codec;
    // These fields are plain values in VideoInfo, so they are read into optionals first to tell a
    // missing key from a given one.
    std::optional<int> w, h, bitDepth;
    std::optional<bool> interlaced;
    std::optional<QString> chroma;
    VideoInfo v;
    // A required key has to pass twice: the read must succeed and must also have delivered a
    // value. The optional keys below need only the first.
    if (!json::readString(o, "codec"_L1, codec) || !codec || !json::readInt(o, "w"_L1, w) || !w ||
        !json::readInt(o, "h"_L1, h) || !h)
        return std::nullopt;
    if (!json::readString(o, "profile"_L1, v.profile) ||
        !json::readInt(o, "profileIdc"_L1, v.profileIdc) ||
        !json::readString(o, "level"_L1, v.level) || !json::readInt(o, "levelIdc"_L1, v.levelIdc) ||
        !json::readBool(o, "interlaced"_L1, interlaced) ||
        !json::readInt(o, "bitDepth"_L1, bitDepth) || !json::readString(o, "chroma"_L1, chroma) ||
        !json::readDouble(o, "fps"_L1, v.fps))
        return std::nullopt;
    v.codec = *codec;
    v.width = *w;
    v.height = *h;
    v.interlaced = interlaced.value_or(false);
    v.bitDepth = bitDepth.value_or(8);
    // Without a value, the member's own default of 4:2:0 stays in place.
    if (chroma)
        v.chroma = *chroma;
    return v;
}

} // namespace lumivo
