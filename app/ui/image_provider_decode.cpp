/*
 * Works out the size to decode at and has the reader scale to it, after checking the dimensions
 * the file states. The target is computed for the picture as shown, after rotation, then turned
 * back for the reader.
 */
#include "ui/image_provider_decode.h"

#include <QBuffer>
#include <QImageReader>

#include <cmath>

namespace lumivo {

QSize decodedSize(QSize original, QSize requested) {
    if (original.isEmpty())
        return original;
    const int w = std::max(requested.width(), 0);
    const int h = std::max(requested.height(), 0);
    if (w == 0 && h == 0)
        return original;
    double factor = 1.0;
    if (w > 0 && h > 0)
        factor = std::min(double(w) / original.width(), double(h) / original.height());
    else if (w > 0)
        factor = double(w) / original.width();
    else
        factor = double(h) / original.height();
    if (factor >= 1.0)
        return original;
    // 4000×3000 asked for at 400×400 takes the smaller factor, 0.1, and gives 400×300. A 5000×2
    // strip at width 100 would round to height 0, hence the minimum of 1.
    return {std::max(1, int(std::lround(original.width() * factor))),
            std::max(1, int(std::lround(original.height() * factor)))};
}

DecodedPicture decodePicture(const QByteArray& bytes, QSize requested, qint64 maxPixels) {
    QByteArray data = bytes; // the buffer needs a non-const array; this shares it
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize original = reader.size();
    if (!original.isValid())
        return {{}, QStringLiteral("no es una imagen")};
    // Widened first, as the product of two ints can overflow; a picture of exactly maxPixels
    // passes.
    if (qint64(original.width()) * original.height() > maxPixels)
        return {{}, QStringLiteral("imagen demasiado grande")};
    // The size read is before any rotation the file asks for.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        original.transpose();
    QSize target = decodedSize(original, requested);
    // The reader scales before it rotates. A 4000×3000 file turned by 90° and asked for at width
    // 300 is shown at 300×400, so it is scaled to 400×300. The bit tested is also set for 270°.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        target.transpose();
    if (target != reader.size())
        reader.setScaledSize(target);
    QImage image = reader.read();
    if (image.isNull())
        return {{}, QStringLiteral("no es una imagen")};
    // The formats the scene graph takes without a conversion of its own.
    const QImage::Format format =
        image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != format)
        image.convertTo(format);
    return {image, {}};
}

} // namespace lumivo
