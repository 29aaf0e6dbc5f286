#pragma once

#include "playback/mpv_handle.h"
#include "playback/playback_engine.h"

#include <QPointer>
#include <QQuickFramebufferObject>

#include <memory>

namespace lumivo {

class MpvEngine;

// Shows the video of an MpvEngine's player through libmpv's OpenGL render API. The
// render context is made and freed on the scene graph's render thread; it holds the
// player, so the player ends only after the last context on it. The window must use
// the OpenGL scene graph (QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL)).
// Nothing here pauses the player: a hidden or minimised window keeps playing.
class MpvVideoItem : public QQuickFramebufferObject {
    Q_OBJECT
public:
    MpvVideoItem(MpvEngine* engine, PlaybackEngine::VideoFit fit, QQuickItem* parent = nullptr);
    ~MpvVideoItem() override;

    [[nodiscard]] Renderer* createRenderer() const override;
    [[nodiscard]] PlaybackEngine::VideoFit fit() const { return m_fit; }
    // Frames rendered so far (render thread counts, any thread reads).
    [[nodiscard]] int renderedFrames() const;
    // Whether the item is shown, so that its render context is coming.
    [[nodiscard]] bool expectsRenderContext() const;

    // Shared with the render thread: forwards libmpv's "new frame" to the item while it
    // lives.
    struct Relay;

Q_SIGNALS:
    void renderContextReady();

private:
    friend class MpvRenderer;
    [[nodiscard]] MpvHandlePtr currentPlayer() const;

    QPointer<MpvEngine> m_engine;
    PlaybackEngine::VideoFit m_fit;
    std::shared_ptr<Relay> m_relay;
};

} // namespace lumivo
