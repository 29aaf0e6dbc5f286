#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// A soft shadow or glow of a rounded box: the item's rectangle, grown by `spread`, with
// corners of `radius` (+ spread), blurred by `blur` (a Gaussian of standard deviation
// blur / 2) and filled with `color`. The blur reaches beyond the item's bounds; place the
// item over the box that casts it (offset for a drop shadow).
//
// Drawn as a nine-patch of one small texture, so it works with every scene graph
// backend, the software one included, and costs the same for every size.
class BoxShadow : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal blur READ blur WRITE setBlur NOTIFY blurChanged)
    Q_PROPERTY(qreal spread READ spread WRITE setSpread NOTIFY spreadChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit BoxShadow(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);
    [[nodiscard]] qreal blur() const { return m_blur; }
    void setBlur(qreal blur);
    [[nodiscard]] qreal spread() const { return m_spread; }
    void setSpread(qreal spread);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);

    // The nine-patch source: the blurred box, with the width of its fixed border (corner
    // plus blur) on every side; the one middle row and column stretch.
    struct Patch {
        QImage image;
        int border = 0; // pixels from each edge of the image to its stretching middle
        int reach = 0;  // how far the blur reaches beyond the grown box
    };
    [[nodiscard]] static Patch makePatch(qreal radius, qreal blur, qreal spread,
                                         const QColor& color);
    // The same, made once per process for each set of values and then shared: a grid's
    // tiles all glow alike, and blurring one patch per tile as its delegate is made held
    // the UI thread for hundreds of milliseconds when a grid filled.
    [[nodiscard]] static Patch sharedPatch(qreal radius, qreal blur, qreal spread,
                                           const QColor& color);

Q_SIGNALS:
    void radiusChanged();
    void blurChanged();
    void spreadChanged();
    void colorChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    void changed();

    qreal m_radius = 0;
    qreal m_blur = 0;
    qreal m_spread = 0;
    QColor m_color = Qt::black;
    bool m_patchDirty = true;
};

} // namespace lumivo
