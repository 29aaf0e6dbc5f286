#include "playback/mpv_video_item.h"

#include "core/app_logger.h"
#include "playback/mpv_engine.h"
#include "playback/mpv_video_gate.h"

#include <QMutex>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QQuickWindow>

#include <mpv/client.h>
#include <mpv/render_gl.h>

#include <atomic>

namespace lumivo {

struct MpvVideoItem::Relay {
    QMutex mutex;
    QObject* item = nullptr;
    std::atomic<int> frames{0};
    // The older way of pacing, kept for comparisons: the render call waits for each
    // frame's display time and no swap is reported. Set before the first frame.
    bool waitInRender = false;

    void requestUpdate() {
        QMutexLocker lock(&mutex);
        if (item)
            QMetaObject::invokeMethod(static_cast<QQuickItem*>(item), &QQuickItem::update,
                                      Qt::QueuedConnection);
    }
    void contextReady() {
        QMutexLocker lock(&mutex);
        if (item)
            QMetaObject::invokeMethod(static_cast<MpvVideoItem*>(item),
                                      &MpvVideoItem::renderContextReady, Qt::QueuedConnection);
    }
};

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

} // namespace

// Lives on the render thread.
class MpvRenderer : public QQuickFramebufferObject::Renderer {
public:
    explicit MpvRenderer(std::shared_ptr<MpvVideoItem::Relay> relay)
        : m_relay(std::move(relay)) {}

    ~MpvRenderer() override {
        QObject::disconnect(m_swapReport);
        if (m_context) {
            mpv_render_context_set_update_callback(m_context, nullptr, nullptr);
            releasePendingFrame();
            mpv_render_context_free(m_context);
            if (MpvVideoGate* gate = m_player->videoGate())
                gate->outputFreed();
        }
        // The player may end here, after its context.
        m_player.reset();
    }

    void synchronize(QQuickFramebufferObject* item) override {
        // The GUI thread is blocked during synchronisation.
        if (!m_player)
            m_player = static_cast<MpvVideoItem*>(item)->currentPlayer();
        // Made here, on the first synchronisation with a player, rather than at the first
        // render: the file that is opening may be waiting for it. The scene graph's
        // context is current on this thread.
        if (!m_context && m_player)
            createContext();
        // libmpv paces its frames by the swaps it is told of: the window's swaps come on
        // this thread, right after the frame they show.
        if (m_context && !m_swapReport && item->window())
            m_swapReport = QObject::connect(
                item->window(), &QQuickWindow::frameSwapped, item->window(),
                [this] { reportSwap(); }, Qt::DirectConnection);
    }

    QOpenGLFramebufferObject* createFramebufferObject(const QSize& size) override {
        // libmpv draws flat pictures: no depth or stencil buffer, which would only cost
        // memory and time at every resize (a third of the target's creation).
        return new QOpenGLFramebufferObject(size);
    }

    void render() override {
        QOpenGLFramebufferObject* fbo = framebufferObject();
        if (!m_context) {
            QOpenGLContext::currentContext()->functions()->glClearColor(0, 0, 0, 1);
            QOpenGLContext::currentContext()->functions()->glClear(GL_COLOR_BUFFER_BIT);
            return;
        }
        mpv_opengl_fbo target{static_cast<int>(fbo->handle()), fbo->width(), fbo->height(), 0};
        int flipY = 0;
        // The frame is drawn when libmpv hands it over, at its display time (the player
        // runs without a timing offset): waiting here would hold the whole window's
        // render thread for up to a frame interval at every frame.
        int waitForDisplayTime = m_relay->waitInRender ? 1 : 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_OPENGL_FBO, &target},
            {MPV_RENDER_PARAM_FLIP_Y, &flipY},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &waitForDisplayTime},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(m_context, params);
        m_swapPending = true;
        ++m_relay->frames;
    }

private:
    // Only swaps that show a frame of libmpv count: the window also swaps for its own
    // changes, and libmpv expects one report per frame it handed over.
    void reportSwap() {
        if (!m_swapPending || !m_context)
            return;
        m_swapPending = false;
        if (!m_relay->waitInRender)
            mpv_render_context_report_swap(m_context);
    }

    // libmpv's video output hands over a frame and then waits, up to a time-out of its
    // own (about 0.2 s), until it has been rendered; freeing the context waits for that
    // output to end. A frame still waiting is taken without drawing it or waiting for
    // its display time, so the free does not sit out the time-out (closing the player
    // or the window while playing).
    void releasePendingFrame() {
        if (!(mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME))
            return;
        int skip = 1;
        int waitForDisplayTime = 0;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
            {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &waitForDisplayTime},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        mpv_render_context_render(m_context, params);
    }

    void createContext() {
        mpv_opengl_init_params gl{procAddress, nullptr};
        const char* api = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {
            {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(api)},
            {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
            {MPV_RENDER_PARAM_INVALID, nullptr},
        };
        if (mpv_render_context_create(&m_context, m_player->get(), params) < 0) {
            m_context = nullptr;
            if (MpvVideoGate* gate = m_player->videoGate())
                gate->outputFailed();
            m_player.reset();
            AppLogger::warn(QStringLiteral("No se pudo crear el contexto de vídeo de libmpv"), {},
                            QStringLiteral("Playback"));
            return;
        }
        // Called on a libmpv thread: only a queued update of the item.
        mpv_render_context_set_update_callback(
            m_context, [](void* ctx) { static_cast<MpvVideoItem::Relay*>(ctx)->requestUpdate(); },
            m_relay.get());
        // A frame that libmpv finished between the creation and the callback would go
        // unannounced, and libmpv waits for it to be drawn: draw once more now.
        m_relay->requestUpdate();
        // A file waiting after probing goes on with its video track.
        if (MpvVideoGate* gate = m_player->videoGate())
            gate->outputCreated();
        m_relay->contextReady();
    }

    std::shared_ptr<MpvVideoItem::Relay> m_relay;
    MpvHandlePtr m_player;
    mpv_render_context* m_context = nullptr;
    QMetaObject::Connection m_swapReport;
    bool m_swapPending = false;
};

MpvVideoItem::MpvVideoItem(MpvEngine* engine, PlaybackEngine::VideoFit fit, QQuickItem* parent)
    : QQuickFramebufferObject(parent)
    , m_engine(engine)
    , m_fit(fit)
    , m_relay(std::make_shared<Relay>()) {
    m_relay->item = this;
    m_relay->waitInRender = engine && !engine->options().renderWithoutWaiting;
    // libmpv draws into the framebuffer with OpenGL's origin at the bottom, which is the
    // orientation Qt Quick already shows a framebuffer object's texture in: no mirroring.
    if (engine) {
        connect(engine, &MpvEngine::playerCreated, this, &QQuickItem::update);
        connect(this, &MpvVideoItem::renderContextReady, engine, &MpvEngine::videoOutputReady);
    }
}

MpvVideoItem::~MpvVideoItem() {
    QMutexLocker lock(&m_relay->mutex);
    m_relay->item = nullptr;
}

QQuickFramebufferObject::Renderer* MpvVideoItem::createRenderer() const {
    return new MpvRenderer(m_relay);
}

bool MpvVideoItem::expectsRenderContext() const {
    // The scene graph synchronises only items that are shown and have a size.
    return window() && window()->isVisible() && isVisible() && width() > 0 && height() > 0;
}

int MpvVideoItem::renderedFrames() const {
    return m_relay->frames.load();
}

MpvHandlePtr MpvVideoItem::currentPlayer() const {
    return m_engine ? m_engine->handle() : MpvHandlePtr();
}

} // namespace lumivo
