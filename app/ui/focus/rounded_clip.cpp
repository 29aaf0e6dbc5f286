#include "ui/focus/rounded_clip.h"

#include <QtQuick/private/qquickclipnode_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace lumivo {

RoundedClip::RoundedClip(QQuickItem* parent)
    : QQuickItem(parent) {
    setClip(true);
    // Draws nothing itself, but needs the scene graph's sync to reach its clip node.
    setFlag(ItemHasContents, true);
}

void RoundedClip::setRadius(qreal radius) {
    if (qFuzzyCompare(m_radius + 1, radius + 1))
        return;
    m_radius = radius;
    update();
    Q_EMIT radiusChanged();
}

QSGNode* RoundedClip::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) {
    Q_UNUSED(data);
    // The window made or resized the clip node before asking for the paint node.
    if (QQuickDefaultClipNode* clip = QQuickItemPrivate::get(this)->clipNode();
        clip && !qFuzzyCompare(clip->radius() + 1, m_radius + 1)) {
        clip->setRadius(m_radius);
        clip->update();
    }
    delete node;
    return nullptr;
}

} // namespace lumivo
