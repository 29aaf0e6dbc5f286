#include "ui/focus/box_shadow.h"

#include <QCache>
#include <QMutex>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QtMath>

#include <array>
#include <memory>
#include <vector>

namespace lumivo {

namespace {

// Nine image nodes over one texture that this node owns; on the software renderer, one
// image of the whole shadow at its size instead.
class PatchNode : public QSGNode {
public:
    std::unique_ptr<QSGTexture> texture;
    BoxShadow::Patch patch;
    std::array<QSGImageNode*, 9> pieces{};
    std::unique_ptr<QSGTexture> wholeTexture;
    QImage whole;
    QSGImageNode* wholeNode = nullptr;
};

// A piece of the nine-patch: where it goes (in the shadow's own coordinates), which part
// of the patch it shows, and whether it is sampled nearest (the pieces that stretch
// texels of one value, the blur's plateau: nearest looks the same and costs the software
// renderer a fraction of a filtered stretch).
struct Piece {
    QRectF target;
    QRectF source;
    bool nearest = false;
};

std::array<Piece, 9> piecesOf(const BoxShadow::Patch& patch, const QRectF& outer) {
    const qreal size = patch.image.width();
    const qreal bx = std::min<qreal>(patch.border, outer.width() / 2);
    const qreal by = std::min<qreal>(patch.border, outer.height() / 2);
    const std::array<qreal, 4> tx{outer.left(), outer.left() + bx, outer.right() - bx,
                                  outer.right()};
    const std::array<qreal, 4> ty{outer.top(), outer.top() + by, outer.bottom() - by,
                                  outer.bottom()};
    const std::array<qreal, 4> sx{0, bx, size - bx, size};
    const std::array<qreal, 4> sy{0, by, size - by, size};
    // The middle of the image is one texel wide; stretch its inner half (an empty source
    // would mean the whole image to some backends).
    const qreal midStart = patch.border + 0.25;
    const qreal midEnd = patch.border + 0.75;
    std::array<Piece, 9> pieces;
    for (size_t row = 0; row < 3; ++row) {
        for (size_t col = 0; col < 3; ++col) {
            Piece& piece = pieces[row * 3 + col];
            piece.target =
                QRectF(QPointF(tx[col], ty[row]), QPointF(tx[col + 1], ty[row + 1]));
            piece.source =
                QRectF(QPointF(sx[col], sy[row]), QPointF(sx[col + 1], sy[row + 1]));
            if (col == 1) {
                piece.source.setLeft(midStart);
                piece.source.setRight(midEnd);
            }
            if (row == 1) {
                piece.source.setTop(midStart);
                piece.source.setBottom(midEnd);
            }
            piece.nearest = row == 1 || col == 1;
        }
    }
    return pieces;
}

// The whole shadow of `size` pixels drawn as the software renderer draws the nine
// pieces, made once for each patch and size and shared: the rows of a list are all of
// one size, and an image drawn unscaled is the renderer's cheapest picture, where the
// stretched pieces of several fading shadows were most of a scrolling frame's drawing.
QImage wholeShadow(const BoxShadow::Patch& patch, QSize size) {
    static QMutex lock;
    static QCache<QString, QImage> images(32 << 20);
    const QString key = QString::number(patch.image.cacheKey()) + u'/' +
                        QString::number(size.width()) + u'x' + QString::number(size.height());
    {
        const QMutexLocker locker(&lock);
        if (const QImage* image = images.object(key))
            return *image;
    }
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        for (const Piece& piece : piecesOf(patch, QRectF(QPointF(0, 0), QSizeF(size)))) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !piece.nearest);
            painter.drawImage(piece.target, patch.image, piece.source);
        }
    }
    const QMutexLocker locker(&lock);
    images.insert(key, new QImage(image), int(std::min<qsizetype>(image.sizeInBytes(), 1 << 30)));
    return image;
}

// One pass of a Gaussian blur along rows (horizontal) or columns over an alpha plane.
void blurPass(std::vector<float>& alpha, int size, const std::vector<float>& kernel,
              bool horizontal) {
    const int reach = int(kernel.size()) / 2;
    std::vector<float> out(alpha.size(), 0.0f);
    for (int line = 0; line < size; ++line) {
        for (int i = 0; i < size; ++i) {
            float sum = 0;
            for (int k = -reach; k <= reach; ++k) {
                const int j = i + k;
                if (j < 0 || j >= size)
                    continue;
                sum += kernel[size_t(k + reach)] *
                       alpha[size_t(horizontal ? line * size + j : j * size + line)];
            }
            out[size_t(horizontal ? line * size + i : i * size + line)] = sum;
        }
    }
    alpha.swap(out);
}

std::vector<float> gaussian(qreal sigma, int reach) {
    std::vector<float> kernel(size_t(2 * reach + 1));
    float total = 0;
    for (int k = -reach; k <= reach; ++k) {
        const float w = float(qExp(-(k * k) / (2 * sigma * sigma)));
        kernel[size_t(k + reach)] = w;
        total += w;
    }
    for (float& w : kernel)
        w /= total;
    return kernel;
}

// Patches by their values, for every window's render thread; a few dozen at most, as
// values that animate would otherwise fill it.
struct PatchCache {
    QMutex lock;
    QCache<QString, BoxShadow::Patch> patches{48};
};

PatchCache& patchCache() {
    static PatchCache cache;
    return cache;
}

} // namespace

BoxShadow::BoxShadow(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
}

void BoxShadow::changed() {
    m_patchDirty = true;
    update();
}

void BoxShadow::setRadius(qreal radius) {
    if (qFuzzyCompare(m_radius + 1, radius + 1))
        return;
    m_radius = radius;
    changed();
    Q_EMIT radiusChanged();
}

void BoxShadow::setBlur(qreal blur) {
    if (qFuzzyCompare(m_blur + 1, blur + 1))
        return;
    m_blur = blur;
    changed();
    Q_EMIT blurChanged();
}

void BoxShadow::setSpread(qreal spread) {
    if (qFuzzyCompare(m_spread + 1, spread + 1))
        return;
    m_spread = spread;
    changed();
    Q_EMIT spreadChanged();
}

void BoxShadow::setColor(const QColor& color) {
    if (m_color == color)
        return;
    m_color = color;
    changed();
    Q_EMIT colorChanged();
}

BoxShadow::Patch BoxShadow::makePatch(qreal radius, qreal blur, qreal spread, const QColor& color) {
    const qreal sigma = std::max<qreal>(0, blur) / 2;
    const int reach = qCeil(3 * sigma);
    const qreal corner = std::max<qreal>(0, radius + spread);
    // The box is wide enough that its middle is out of reach of both edges' blur and of
    // the corners, so the middle row and column may stretch.
    const int border = std::max({qCeil(corner), reach, 1});
    const int box = 2 * border + 1;
    const int size = box + 2 * reach;

    QImage mask(size, size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(QRectF(reach, reach, box, box), corner, corner);
    }
    std::vector<float> alpha(size_t(size) * size_t(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            alpha[size_t(y * size + x)] = float(qAlpha(mask.pixel(x, y))) / 255.0f;
    if (reach > 0) {
        const std::vector<float> kernel = gaussian(sigma, reach);
        blurPass(alpha, size, kernel, true);
        blurPass(alpha, size, kernel, false);
    }

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    const QColor rgb = color.toRgb();
    for (int y = 0; y < size; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size; ++x) {
            const float a = alpha[size_t(y * size + x)] * float(rgb.alphaF());
            line[x] = qPremultiply(qRgba(rgb.red(), rgb.green(), rgb.blue(), qRound(a * 255)));
        }
    }
    return {image, reach + border, reach};
}

BoxShadow::Patch BoxShadow::sharedPatch(qreal radius, qreal blur, qreal spread,
                                        const QColor& color) {
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(radius)
                            .arg(blur)
                            .arg(spread)
                            .arg(color.rgba64().toArgb32(), 0, 16);
    PatchCache& cache = patchCache();
    {
        const QMutexLocker locker(&cache.lock);
        if (const Patch* patch = cache.patches.object(key))
            return *patch;
    }
    // Made outside the lock: another thread making the same patch meanwhile only costs
    // that thread's time.
    Patch patch = makePatch(radius, blur, spread, color);
    const QMutexLocker locker(&cache.lock);
    cache.patches.insert(key, new Patch(patch));
    return patch;
}

QSGNode* BoxShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
    Q_UNUSED(data);
    auto* node = static_cast<PatchNode*>(old);
    if (!node) {
        node = new PatchNode();
        for (QSGImageNode*& piece : node->pieces) {
            piece = window()->createImageNode();
            node->appendChildNode(piece);
        }
    }
    if (m_patchDirty || !node->texture) {
        m_patchDirty = false;
        node->patch = sharedPatch(m_radius, m_blur, m_spread, m_color);
        node->texture.reset(window()->createTextureFromImage(node->patch.image));
        for (QSGImageNode* piece : node->pieces)
            piece->setTexture(node->texture.get());
    }

    const Patch& patch = node->patch;
    const qreal grow = m_spread + patch.reach;
    const QRectF outer(-grow, -grow, width() + 2 * grow, height() + 2 * grow);
    // The software renderer draws the whole shadow as one image of its size when the
    // shadow measures whole pixels: moved, it is blended unscaled, the cheapest picture it
    // draws. The other backends stretch the nine pieces, which costs them the same for
    // every size.
    const bool software =
        window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const QRect whole = outer.toRect();
    const bool asWhole = software && QRectF(whole) == outer && !whole.isEmpty() &&
                         window()->effectiveDevicePixelRatio() == 1.0;
    if (asWhole) {
        const QImage image = wholeShadow(patch, whole.size());
        if (!node->wholeNode) {
            node->wholeNode = window()->createImageNode();
            node->wholeNode->setFiltering(QSGTexture::Linear);
            node->appendChildNode(node->wholeNode);
        }
        if (image.cacheKey() != node->whole.cacheKey()) {
            node->whole = image;
            node->wholeTexture.reset(window()->createTextureFromImage(image));
            node->wholeNode->setTexture(node->wholeTexture.get());
        }
        node->wholeNode->setRect(outer);
        node->wholeNode->setSourceRect(QRectF(QPointF(0, 0), QSizeF(whole.size())));
    } else if (node->wholeNode) {
        node->removeChildNode(node->wholeNode);
        delete node->wholeNode;
        node->wholeNode = nullptr;
        node->wholeTexture.reset();
        node->whole = QImage();
    }

    const std::array<Piece, 9> pieces = piecesOf(patch, outer);
    for (size_t i = 0; i < pieces.size(); ++i) {
        QSGImageNode* piece = node->pieces[i];
        piece->setFiltering(pieces[i].nearest ? QSGTexture::Nearest : QSGTexture::Linear);
        // Pieces that draw nothing (the whole image stands in) are empty.
        piece->setRect(asWhole ? QRectF() : pieces[i].target);
        piece->setSourceRect(pieces[i].source);
    }
    return node;
}

} // namespace lumivo
