#include "ui/focus/box_shadow.h"

#include "ui/shared_cache.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QtMath>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace lumivo {

namespace {

// Nine image nodes over one texture that this node owns.
class PatchNode : public QSGNode {
public:
    std::unique_ptr<QSGTexture> texture;
    BoxShadow::Patch patch;
    std::array<QSGImageNode*, 9> pieces{};
};

// One pass of a Gaussian blur along rows (horizontal) or columns over an alpha plane.
// Each output value sums its taps in the kernel's order, the taps past the plane's edge
// left out; a tap is applied to a whole row at a time, so that the inner loop runs along
// memory and over independent values (a patch is made on the UI thread as a shadow first
// shows).
void blurPass(std::vector<float>& alpha, int size, const std::vector<float>& kernel,
              bool horizontal) {
    const int reach = int(kernel.size()) / 2;
    std::vector<float> out(alpha.size(), 0.0f);
    if (horizontal) {
        for (int line = 0; line < size; ++line) {
            const float* in = alpha.data() + size_t(line) * size_t(size);
            float* to = out.data() + size_t(line) * size_t(size);
            for (int k = -reach; k <= reach; ++k) {
                const float w = kernel[size_t(k + reach)];
                const int until = std::min(size, size - k);
                for (int i = std::max(0, -k); i < until; ++i)
                    to[i] += w * in[i + k];
            }
        }
    } else {
        for (int line = 0; line < size; ++line) {
            float* to = out.data() + size_t(line) * size_t(size);
            const int from = std::max(-reach, -line);
            const int until = std::min(reach, size - 1 - line);
            for (int k = from; k <= until; ++k) {
                const float w = kernel[size_t(k + reach)];
                const float* in = alpha.data() + size_t(line + k) * size_t(size);
                for (int i = 0; i < size; ++i)
                    to[i] += w * in[i];
            }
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
SharedCache<BoxShadow::Patch>& patchCache() {
    static SharedCache<BoxShadow::Patch> cache(48);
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
    for (int y = 0; y < size; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
        for (int x = 0; x < size; ++x)
            alpha[size_t(y * size + x)] = float(qAlpha(line[x])) / 255.0f;
    }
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
    return patchCache().value(key, [=] { return makePatch(radius, blur, spread, color); });
}

QSGNode* BoxShadow::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
    Q_UNUSED(data);
    auto* node = static_cast<PatchNode*>(old);
    if (!node) {
        node = new PatchNode();
        for (QSGImageNode*& piece : node->pieces) {
            piece = window()->createImageNode();
            piece->setFiltering(QSGTexture::Linear);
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

    // Columns and rows of the target and of the image: border, stretching middle, border.
    const Patch& patch = node->patch;
    const qreal grow = m_spread + patch.reach;
    const QRectF outer(-grow, -grow, width() + 2 * grow, height() + 2 * grow);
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
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            QSGImageNode* piece = node->pieces[size_t(row * 3 + col)];
            piece->setRect(QRectF(QPointF(tx[size_t(col)], ty[size_t(row)]),
                                  QPointF(tx[size_t(col) + 1], ty[size_t(row) + 1])));
            QRectF source(QPointF(sx[size_t(col)], sy[size_t(row)]),
                          QPointF(sx[size_t(col) + 1], sy[size_t(row) + 1]));
            if (col == 1) {
                source.setLeft(midStart);
                source.setRight(midEnd);
            }
            if (row == 1) {
                source.setTop(midStart);
                source.setBottom(midEnd);
            }
            piece->setSourceRect(source);
        }
    }
    return node;
}

} // namespace lumivo
