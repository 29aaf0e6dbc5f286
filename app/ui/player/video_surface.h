#pragma once

#include "playback/playback_engine.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// Where a screen shows the picture of a playback engine: it fills itself with the view
// the engine builds. libmpv allows one render context per player, so of all surfaces
// alive only the one that got its engine last holds a view; the others stay black until
// it goes (the player page over the mini player, a page replacing itself).
class VideoSurface : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lumivo::PlaybackEngine* engine READ engine WRITE setEngine NOTIFY engineChanged)
    // 0 the whole picture inside, 1 filled and cropped, 2 stretched.
    Q_PROPERTY(int fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(bool holdsPicture READ holdsPicture NOTIFY holdsPictureChanged)

public:
    explicit VideoSurface(QQuickItem* parent = nullptr);
    ~VideoSurface() override;

    [[nodiscard]] PlaybackEngine* engine() const { return m_engine; }
    void setEngine(PlaybackEngine* engine);
    [[nodiscard]] int fit() const { return m_fit; }
    void setFit(int fit);
    [[nodiscard]] bool holdsPicture() const { return m_view != nullptr; }
    // The engine's view inside, while this surface holds it.
    [[nodiscard]] QQuickItem* view() const { return m_view; }

    [[nodiscard]] static PlaybackEngine::VideoFit videoFit(int fit);

Q_SIGNALS:
    void engineChanged();
    void fitChanged();
    void holdsPictureChanged();

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    // Gives the one view to the surface that claimed an engine last.
    static void arrange();
    void takeView();
    void dropView();

    QPointer<PlaybackEngine> m_engine;
    int m_fit = 0;
    QPointer<QQuickItem> m_view;
    QPointer<PlaybackEngine> m_viewEngine;
};

} // namespace lumivo
