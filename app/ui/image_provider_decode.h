#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace lumivo {

// The size a picture of `original` pixels is decoded at for a request of `requested`
// (a width, a height or both; 0 leaves that side free): the aspect is kept, both
// sides given fit the picture inside them, and a picture is never enlarged.
[[nodiscard]] QSize decodedSize(QSize original, QSize requested);

struct DecodedPicture {
    QImage image;
    // Why there is no image; empty on success.
    QString error;
};

// Decodes `bytes` straight at decodedSize(), so a large picture never sits in memory at
// full size when a small one is shown (JPEG scales while it decodes). Pictures of more
// than `maxPixels` are refused before their pixels are read.
[[nodiscard]] DecodedPicture decodePicture(const QByteArray& bytes, QSize requested,
                                           qint64 maxPixels);

} // namespace lumivo
