#pragma once

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// Clips its children to its bounds with rounded corners of `radius`. Qt Quick clips to
// plain rectangles only; this rounds the item's own clip node, which the scene graph
// then applies through the stencil buffer. The software renderer clips to the plain
// rectangle.
class RoundedClip : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)

public:
    explicit RoundedClip(QQuickItem* parent = nullptr);

    [[nodiscard]] qreal radius() const { return m_radius; }
    void setRadius(qreal radius);

Q_SIGNALS:
    void radiusChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

private:
    qreal m_radius = 0;
};

} // namespace lumivo
