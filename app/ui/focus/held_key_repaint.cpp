#include "ui/focus/held_key_repaint.h"

#include "ui/focus/focus_motion.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

namespace lumivo {

HeldKeyRepaint::HeldKeyRepaint(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, true);
    connect(&FocusMotion::instance(), &FocusMotion::keyHeldChanged, this, &HeldKeyRepaint::follow);
}

void HeldKeyRepaint::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange) {
        // The old window's scene graph drops the node; the new window is followed anew.
        disconnect(m_frames);
        m_node = nullptr;
        m_active = false;
    }
    if (change == ItemSceneChange || change == ItemVisibleHasChanged)
        follow();
}

void HeldKeyRepaint::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    // The node covers the whole item, resized while the key is held too.
    if (m_active && now.size() != before.size())
        update();
}

void HeldKeyRepaint::releaseResources() {
    m_node = nullptr;
}

void HeldKeyRepaint::follow() {
    QQuickWindow* shown = isVisible() ? window() : nullptr;
    const bool software =
        shown && shown->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
    const bool active = software && FocusMotion::instance().keyHeld();
    if (active == m_active)
        return;
    m_active = active;
    disconnect(m_frames);
    // Each frame drawn while the key is held marks the area again as the scene is synced,
    // without asking for frames of its own.
    if (m_active)
        m_frames = connect(shown, &QQuickWindow::beforeSynchronizing, this,
                           &HeldKeyRepaint::markWhole, Qt::DirectConnection);
    update();
}

void HeldKeyRepaint::markWhole() {
    if (!m_node)
        return;
    // Two colours that draw nothing: changing from one to the other marks the node's
    // whole area as changed.
    m_flip = !m_flip;
    m_node->setColor(m_flip ? QColor(0, 0, 0, 0) : QColor(255, 255, 255, 0));
}

QSGNode* HeldKeyRepaint::updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) {
    Q_UNUSED(data);
    if (!m_active || width() <= 0 || height() <= 0) {
        delete old;
        m_node = nullptr;
        return nullptr;
    }
    auto* node = static_cast<QSGRectangleNode*>(old);
    if (!node) {
        node = window()->createRectangleNode();
        node->setColor(QColor(0, 0, 0, 0));
    }
    node->setRect(boundingRect());
    m_node = node;
    return node;
}

} // namespace lumivo
