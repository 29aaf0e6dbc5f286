/*
 * Paints a vertical gradient from a top to a bottom colour, with a wash laid over it that fades
 * from left to right. updatePaintNode() picks one of two ways by graphics API: flat bands coloured
 * by colorAt() for the software renderer, or a texture drawn by picture() for the others. Both are
 * kept between frames and rebuilt when m_changed or the size calls for it. The colour setters
 * raise m_changed, and updatePaintNode() lowers it once the new content is in place.
 */
#include "widgets/page_backdrop.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>
#include <QtMath>

#include <algorithm>
#include <vector>

namespace lumivo {

namespace {

// Bands across and down: the backdrop's colours change by fewer steps than that over
// the window, so each band is within one step of its neighbours.
constexpr int kColumns = 16;
constexpr int kRows = 40;

// At t = 0 this gives from, at t = 1 to. The alpha of both is ignored and the result is opaque,
// which the OpaqueRendering flag of BandsNode leans on.
QColor mix(const QColor& from, const QColor& to, qreal t) {
    return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * t),
                            float(from.greenF() + (to.greenF() - from.greenF()) * t),
                            float(from.blueF() + (to.blueF() - from.blueF()) * t));
}

// Plain colour fills through the software renderer's painter.
class BandsNode : public QSGRenderNode {
public:
    struct Band {
        QRect area;
        QColor color;
    };

    explicit BandsNode(QQuickWindow* window)
        : m_window(window) {}

    void setBands(QRectF rect, std::vector<Band> bands) {
        m_rect = rect;
        m_bands = std::move(bands);
        markDirty(DirtyMaterial);
    }

    void render(const RenderState* state) override {
        auto* painter = static_cast<QPainter*>(m_window->rendererInterface()->getResource(
            m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        // The clip is set before the item's transform, which would otherwise be applied to the
        // region as well.
        if (const QRegion* clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        for (const Band& band : m_bands)
            painter->fillRect(band.area, band.color);
    }

    [[nodiscard]] StateFlags changedStates() const override { return {}; }
    [[nodiscard]] RenderingFlags flags() const override {
        return BoundedRectRendering | OpaqueRendering;
    }
    [[nodiscard]] QRectF rect() const override { return m_rect; }

private:
    QQuickWindow* m_window;
    QRectF m_rect;
    std::vector<Band> m_bands;
};

} // namespace

PageBackdrop::PageBackdrop(QQuickItem* parent)
    : QQuickItem(parent) {
    // Without this flag the scene graph does not call updatePaintNode().
    setFlag(ItemHasContents);
}

void PageBackdrop::setTopColor(const QColor& color) { setColor(m_top, color); }
void PageBackdrop::setBottomColor(const QColor& color) { setColor(m_bottom, color); }
void PageBackdrop::setWashColor(const QColor& color) { setColor(m_wash, color); }

void PageBackdrop::setColor(QColor& slot, const QColor& color) {
    if (slot == color)
        return;
    slot = color;
    // update() only schedules a call of updatePaintNode(); this flag tells it that the content it
    // kept is out of date.
    m_changed = true;
    emit colorsChanged();
    update();
}

QColor PageBackdrop::colorAt(QSizeF size, qreal x, qreal y) const {
    // An empty side counts as position 0, which avoids a division by zero.
    const qreal down = size.height() > 0 ? std::clamp(y / size.height(), 0.0, 1.0) : 0;
    const qreal across = size.width() > 0 ? std::clamp(x / size.width(), 0.0, 1.0) : 0;
    const QColor base = mix(m_top, m_bottom, down);
    // The wash is strongest at the left edge. With an alpha of 0.5 it is mixed in by 0.5 there, by
    // 0.25 halfway across and not at all at the right edge.
    return mix(base, m_wash, m_wash.alphaF() * (1 - across));
}

QImage PageBackdrop::picture(QSize size) const {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    const QRectF area(QPointF(0, 0), QSizeF(size));
    QLinearGradient down(area.topLeft(), area.bottomLeft());
    down.setColorAt(0, m_top);
    down.setColorAt(1, m_bottom);
    painter.fillRect(area, down);
    // The same colour at zero alpha, so that only the strength of the wash changes across the
    // picture.
    QColor clear = m_wash;
    clear.setAlpha(0);
    QLinearGradient across(area.topLeft(), area.topRight());
    across.setColorAt(0, m_wash);
    across.setColorAt(1, clear);
    painter.fillRect(area, across);
    return image;
}

QSGNode* PageBackdrop::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
    Q_UNUSED(data);
    // Rounded up so that a fractional size is still covered: a width of 100.5 gives 101 pixels.
    const QSize size(qCeil(width()), qCeil(height()));
    if (size.isEmpty() || !window()) {
        // The old node belongs to this function once it is passed in, so it has to be deleted
        // before null is returned.
        delete old;
        return nullptr;
    }
    const bool software =
        window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const QRectF whole(0, 0, width(), height());
    if (software) {
        // The old node is the one returned last time, so this cast and the one for the image node
        // hold as long as the window keeps its graphics API.
        auto* bands = static_cast<BandsNode*>(old);
        if (!bands)
            bands = new BandsNode(window());
        else if (!m_changed && bands->rect() == whole)
            return bands;
        std::vector<BandsNode::Band> list;
        list.reserve(size_t(kColumns) * kRows);
        for (int row = 0; row < kRows; ++row) {
            // Each band ends where the next begins, so rounding leaves no gaps. A height of 100
            // over 40 rows gives 0 to 2, then 2 to 5.
            const int top = size.height() * row / kRows;
            const int bottom = size.height() * (row + 1) / kRows;
            // Under 40 pixels of height some rows round to nothing: at 30, row 0 runs from 0 to 0
            // and is skipped.
            if (bottom <= top)
                continue;
            for (int column = 0; column < kColumns; ++column) {
                const int left = size.width() * column / kColumns;
                const int right = size.width() * (column + 1) / kColumns;
                if (right <= left)
                    continue;
                const QColor color = colorAt(size, (left + right) / 2.0, (top + bottom) / 2.0);
                // A band of the colour of the one before it lengthens that one.
                if (column > 0 && list.back().color.rgb() == color.rgb())
                    list.back().area.setRight(right - 1);
                else
                    list.push_back({QRect(left, top, right - left, bottom - top), color});
            }
        }
        bands->setBands(whole, std::move(list));
        m_changed = false;
        return bands;
    }
    auto* image = static_cast<QSGImageNode*>(old);
    if (!image) {
        image = window()->createImageNode();
        // The node deletes its texture when it is given another or is itself deleted, so the
        // texture replaced below does not leak.
        image->setOwnsTexture(true);
        m_changed = true;
    }
    // The texture depends on the rounded size only. Growing from 100.2 to 100.7 wide keeps the 101
    // pixel texture, and just the rectangle below changes.
    if (m_changed || !image->texture() || image->texture()->textureSize() != size) {
        image->setTexture(window()->createTextureFromImage(picture(size)));
        m_changed = false;
    }
    image->setRect(whole);
    return image;
}

void PageBackdrop::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    // A mere move needs no new content, as the scene graph places the node through the item's
    // transform.
    if (now.size() != before.size())
        update();
}

} // namespace lumivo
