#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// One icon of our set (IconTable) in one colour, `size` × `size` from the item's top
// left corner, as LIcon shows it. The icon is drawn once per process for each name,
// size, colour and pixel ratio into a small picture that every item showing it shares:
// a grid's tiles carry several icons each, and drawing their paths as each tile was made
// and again at every frame cost the software renderer more than the rest of the tile.
// With a `backdrop`, the picture fills the item: a face of that colour with corners of
// `radius`, the icon in its middle (a round button as one picture, where a face and an
// icon of their own were two to draw at every frame).
class IconGlyph : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit IconGlyph(QQuickItem* parent = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    [[nodiscard]] qreal size() const { return m_size; }
    void setSize(qreal size);
    [[nodiscard]] QColor backdrop() const { return m_backdrop; }
    void setBackdrop(const QColor& color);
    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

    // The icon `name` drawn `pixels` × `pixels` in `color` on transparency (premultiplied);
    // a null picture for a name the set does not have. Made once for each set of values
    // and then shared.
    [[nodiscard]] static QImage picture(const QString& name, int pixels, const QColor& color);
    // A face `size` (device pixels) in `backdrop` with corners of `radius`, and on it the
    // icon `name` (none for a name the set does not have) `pixels` × `pixels` in its
    // middle; shared as `picture` is.
    [[nodiscard]] static QImage facePicture(const QString& name, int pixels, const QColor& color,
                                            QSize size, qreal radius, const QColor& backdrop);

Q_SIGNALS:
    void nameChanged();
    void colorChanged();
    void sizeChanged();
    void backdropChanged();
    void radiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    void changed();

    QString m_name;
    QColor m_color = Qt::white;
    qreal m_size = 24;
    QColor m_backdrop = Qt::transparent;
    qreal m_radius = 0;
    bool m_pictureDirty = true;
    int m_pixels = 0; // the icon's size in device pixels
    QSize m_faceSize; // the face's, with a backdrop
};

} // namespace lumivo
