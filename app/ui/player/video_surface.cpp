#include "ui/player/video_surface.h"

#include <QList>

namespace lumivo {

namespace {

// Surfaces in the order they claimed their engines; the last one with an engine holds
// the view.
QList<QPointer<VideoSurface>>& claims() {
    static QList<QPointer<VideoSurface>> list;
    return list;
}

} // namespace

VideoSurface::VideoSurface(QQuickItem* parent)
    : QQuickItem(parent) {
    setFlag(ItemHasContents, false);
    setClip(true);
}

VideoSurface::~VideoSurface() {
    dropView();
    claims().removeAll(this);
    claims().removeAll(nullptr);
    arrange();
}

PlaybackEngine::VideoFit VideoSurface::videoFit(int fit) {
    switch (fit) {
    case 1:
        return PlaybackEngine::VideoFit::cover;
    case 2:
        return PlaybackEngine::VideoFit::fill;
    default:
        return PlaybackEngine::VideoFit::contain;
    }
}

void VideoSurface::setEngine(PlaybackEngine* engine) {
    if (engine == m_engine)
        return;
    m_engine = engine;
    claims().removeAll(this);
    dropView();
    if (engine) {
        claims().append(this);
        // The engine may end before the surface does (a stopped session).
        connect(engine, &QObject::destroyed, this, [this] { arrange(); });
    }
    Q_EMIT engineChanged();
    arrange();
}

void VideoSurface::setFit(int fit) {
    if (fit == m_fit)
        return;
    m_fit = fit;
    Q_EMIT fitChanged();
    // The fit is a property of the engine's player that every view it builds sets. A
    // view built only for that, and never shown, takes no render context.
    if (m_view && m_engine)
        delete m_engine->buildView(videoFit(m_fit));
}

void VideoSurface::arrange() {
    QList<QPointer<VideoSurface>>& list = claims();
    list.removeAll(nullptr);
    VideoSurface* holder = nullptr;
    for (qsizetype i = list.size() - 1; i >= 0 && !holder; --i) {
        if (list[i]->m_engine)
            holder = list[i];
    }
    // The others let go first, so that their render contexts are freed before the
    // holder's is made.
    for (const QPointer<VideoSurface>& surface : std::as_const(list)) {
        if (surface != holder)
            surface->dropView();
    }
    if (holder)
        holder->takeView();
}

void VideoSurface::takeView() {
    if (m_view && m_viewEngine == m_engine)
        return;
    dropView();
    if (!m_engine)
        return;
    m_view = m_engine->buildView(videoFit(m_fit));
    m_viewEngine = m_engine;
    if (!m_view)
        return;
    m_view->setParentItem(this);
    m_view->setParent(this);
    m_view->setSize(size());
    Q_EMIT holdsPictureChanged();
}

void VideoSurface::dropView() {
    if (!m_view)
        return;
    QQuickItem* view = m_view;
    m_view = nullptr;
    m_viewEngine = nullptr;
    view->setParentItem(nullptr);
    delete view;
    Q_EMIT holdsPictureChanged();
}

void VideoSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (m_view)
        m_view->setSize(newGeometry.size());
}

} // namespace lumivo
