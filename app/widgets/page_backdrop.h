#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// A page's dark backdrop: a vertical gradient from `topColor` to `bottomColor` with a
// wash of `washColor` fading out from the left edge, which together read as a diagonal.
//
// With the GPU it is one picture, painted once per size. Qt Quick's software renderer
// draws the whole window again at every frame of a scrolling page, and there a gradient
// fill or a picture over the whole window costs about 3 ms a frame (a picture is read
// from memory as it is written): the backdrop is drawn as plain colour fills instead,
// in bands narrow enough that neighbours differ by less than one step of colour.
class PageBackdrop : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor topColor READ topColor WRITE setTopColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor bottomColor READ bottomColor WRITE setBottomColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor washColor READ washColor WRITE setWashColor NOTIFY colorsChanged)

public:
    explicit PageBackdrop(QQuickItem* parent = nullptr);

    [[nodiscard]] QColor topColor() const { return m_top; }
    [[nodiscard]] QColor bottomColor() const { return m_bottom; }
    [[nodiscard]] QColor washColor() const { return m_wash; }
    void setTopColor(const QColor& color);
    void setBottomColor(const QColor& color);
    void setWashColor(const QColor& color);

signals:
    void colorsChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void setColor(QColor& slot, const QColor& color);
    // The colour at (x, y) of an area of `size`.
    [[nodiscard]] QColor colorAt(QSizeF size, qreal x, qreal y) const;
    [[nodiscard]] QImage picture(QSize size) const;

    QColor m_top{Qt::black};
    QColor m_bottom{Qt::black};
    QColor m_wash{Qt::transparent};
    bool m_changed = true;
};

} // namespace lumivo
