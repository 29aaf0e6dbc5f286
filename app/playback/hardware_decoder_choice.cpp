/*
 * Remembers the decoder reported for a file whose codec libmpv tries in hardware, and answers
 * later requests with that name instead of the automatic choice.
 */
#include "playback/hardware_decoder_choice.h"

#include <QStringList>

namespace lumivo {

HardwareDecoderChoice& HardwareDecoderChoice::process() {
    static HardwareDecoderChoice choice;
    return choice;
}

QString HardwareDecoderChoice::request() const {
    return m_learned.value_or(kAutomatic);
}

void HardwareDecoderChoice::observe(const QString& decoder, const QString& codec) {
    const QString name = decoder.trimmed();
    if (name.isEmpty() || !triedInHardware(codec))
        return;
    // The latest observation replaces the one before. A decoder of "no" is learned like any other
    // name, and later files then skip the hardware attempt.
    m_learned = name;
}

bool HardwareDecoderChoice::triedInHardware(const QString& codec) {
    // libmpv's "hwdec-codecs" default.
    static const QStringList codecs{QStringLiteral("h264"), QStringLiteral("vc1"),
                                    QStringLiteral("hevc"), QStringLiteral("vp8"),
                                    QStringLiteral("vp9"),  QStringLiteral("av1"),
                                    QStringLiteral("prores")};
    return codecs.contains(codec.trimmed().toLower());
}

} // namespace lumivo
