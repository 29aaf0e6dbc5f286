#pragma once

#include <QMetaObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

class QSGRectangleNode;

namespace lumivo {

// While an arrow key is held (FocusMotion::keyHeld), tells Qt Quick's software renderer
// at every frame that all of this item's area changed; it draws nothing.
//
// A view scrolling under a held key moves every node it shows, and the software
// renderer works out what to draw again as the union of each node's old and new places,
// one region operation per node, and then clips every node it paints to that ragged
// region: well over half of a frame of the live grid. Told at once that the whole area
// changed, it keeps one rectangle instead. The other renderers draw whole frames anyway:
// with them the item makes no node.
class HeldKeyRepaint : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit HeldKeyRepaint(QQuickItem* parent = nullptr);

    // Whether the item marks its area at every frame now.
    [[nodiscard]] bool active() const { return m_active; }

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;
    void releaseResources() override;

private:
    void follow();
    void markWhole();

    QMetaObject::Connection m_frames;
    // The node while there is one; the scene graph owns it.
    QSGRectangleNode* m_node = nullptr;
    bool m_active = false;
    bool m_flip = false;
};

} // namespace lumivo
