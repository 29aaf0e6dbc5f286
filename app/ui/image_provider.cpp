/*
 * Turns QML image requests into pictures from memory or from the loader, and owns the cache,
 * decoding pool and loader thread behind them. A source carries its address as base64 text, which
 * the providers decode before looking the picture up by address and size. On a miss the
 * asynchronous provider hands a ticket to the loader, and the answer comes back as a queued call
 * on the response. Shutdown has a fixed order, since decoding tasks use both the loader and the
 * cache.
 */
#include "ui/image_provider.h"

#include "ui/image_budget.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QQuickTextureFactory>
#include <QThread>

namespace lumivo {

namespace {

// One answer of the provider. Qt asks for the texture once `finished` is out, and
// deletes the response after it; `finished` goes out exactly once, cancelled or not.
class PictureResponse : public QQuickImageResponse {
public:
    ~PictureResponse() override {
        // The loader may hold the ticket longer than the response lives; withdrawing it clears the
        // raw pointer to this object, so a later answer is dropped.
        if (m_ticket)
            m_ticket->withdraw();
    }

    // Wants the picture of `address` at `size` through the loader.
    void wait(const QString& address, QSize size, PictureLoader& loader) {
        m_ticket = std::make_shared<PictureTicket>(
            address, size, this,
            [this](const QImage& image, const QString& error) { complete(image, error); });
        loader.load(m_ticket);
    }

    // Answers later on this thread: the caller connects to `finished` after it has us.
    void completeLater(const QImage& image, const QString& error) {
        QMetaObject::invokeMethod(
            this, [this, image, error] { complete(image, error); }, Qt::QueuedConnection);
    }

    QQuickTextureFactory* textureFactory() const override {
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override { return m_error; }

    void cancel() override {
        if (m_ticket)
            m_ticket->withdraw();
        // A picture already queued for this response runs first and wins; m_finished then drops
        // this answer.
        completeLater({}, QStringLiteral("Imagen cancelada"));
    }

private:
    void complete(const QImage& image, const QString& error) {
        if (m_finished)
            return;
        m_finished = true;
        m_image = image;
        // Without an image Qt would name the whole source in its own message.
        m_error =
            image.isNull() && error.isEmpty() ? QStringLiteral("Imagen no disponible") : error;
        Q_EMIT finished();
    }

    std::shared_ptr<PictureTicket> m_ticket;
    QImage m_image;
    QString m_error;
    bool m_finished = false;
};

} // namespace

ImageCache::ImageCache()
    : m_cache([] { return imageBudgetBytes(); }) {
    m_decoders.setMaxThreadCount(2);
    m_decoders.setObjectName(QStringLiteral("lumivo-picture-decoding"));
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("lumivo-pictures"));
    m_loader = new PictureLoader(m_cache, m_decoders);
    m_loader->moveToThread(m_thread);
    // Direct, so noteStored runs on the decoding thread and can merge a burst before anything is
    // queued; an automatic connection would queue one call per picture.
    connect(m_loader, &PictureLoader::stored, this, &ImageCache::noteStored, Qt::DirectConnection);
    m_thread->start();
    // The loader's thread ends with the application, before the network stack goes.
    qAddPostRoutine([] { instance().shutDown(); });
}

ImageCache& ImageCache::instance() {
    static ImageCache* cache = new ImageCache(); // lives as long as the process
    return *cache;
}

ImageCache* ImageCache::create(QQmlEngine*, QJSEngine*) {
    ImageCache* cache = &instance();
    // Without this an engine could take ownership and delete the object, which other engines and
    // the providers share.
    QJSEngine::setObjectOwnership(cache, QJSEngine::CppOwnership);
    return cache;
}

void ImageCache::clear() {
    m_cache.clear();
    Q_EMIT bytesChanged();
}

bool ImageCache::isPictureAddress(const QString& address) {
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

QUrl ImageCache::sourceFor(const QString& address) {
    if (!isPictureAddress(address))
        return {};
    // The URL-safe alphabet has no '/' or '+', so the id stays one path segment. An 8-byte address
    // becomes 11 characters, its single '=' of padding left off.
    const QByteArray id = address.trimmed().toUtf8().toBase64(QByteArray::Base64UrlEncoding |
                                                              QByteArray::OmitTrailingEquals);
    return QUrl(QStringLiteral("image://") + kProviderName + u'/' + QString::fromLatin1(id));
}

QUrl ImageCache::cachedSourceFor(const QString& address, int decodeWidth) {
    const QUrl source = sourceFor(address);
    // The id decodes to the trimmed address, so the key is built from that too. Height 0 is a free
    // side: width 320 looks for a key starting "320x0", which a picture stored for both a width
    // and a height does not match.
    if (source.isEmpty() ||
        !m_cache.find(PictureTicket::keyOf(address.trimmed(), QSize(std::max(decodeWidth, 0), 0))))
        return {};
    return QUrl(QStringLiteral("image://") + kCachedProviderName + source.path());
}

QString ImageCache::addressOf(const QString& id) {
    const auto decoded = QByteArray::fromBase64Encoding(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return QString::fromUtf8(*decoded);
}

// Called on a decoding thread: the change is told on our own thread, once for a burst.
void ImageCache::noteStored() {
    if (m_notifyQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the signal, so a store that lands while it is handled queues another
            // notice.
            m_notifyQueued = false;
            Q_EMIT bytesChanged();
        },
        Qt::QueuedConnection);
}

void ImageCache::shutDown() {
    if (!m_thread)
        return;
    // Blocks until the loader has stopped, so this must not run on the loader's own thread, where
    // it would deadlock.
    QMetaObject::invokeMethod(m_loader, &PictureLoader::stop, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Decoding tasks hold a bare pointer to the loader and emit its signal, so the pool must drain
    // before the loader is deleted.
    m_decoders.waitForDone();
    delete m_loader;
    m_loader = nullptr;
    delete m_thread;
    m_thread = nullptr;
}

CachedImageProvider::CachedImageProvider()
    : QQuickImageProvider(QQmlImageProviderBase::Image) {}

QImage CachedImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    const QSize wanted(std::max(requestedSize.width(), 0), std::max(requestedSize.height(), 0));
    // The picture may have been evicted since cachedSourceFor found it; the request then ends with
    // a null image.
    const auto image = ImageCache::instance().cache().find(
        PictureTicket::keyOf(ImageCache::addressOf(id), wanted));
    if (!image)
        return {};
    if (size)
        *size = image->size();
    return *image;
}

QQuickImageResponse* ImageProvider::requestImageResponse(const QString& id,
                                                         const QSize& requestedSize) {
    auto* response = new PictureResponse;
    const QString address = ImageCache::addressOf(id);
    if (!ImageCache::isPictureAddress(address)) {
        response->completeLater({}, QStringLiteral("Imagen no disponible (dirección no admitida)"));
        return response;
    }
    ImageCache& cache = ImageCache::instance();
    // Negative sides become 0, a free side, so a request with neither side set decodes at the
    // picture's own size.
    const QSize size(std::max(requestedSize.width(), 0), std::max(requestedSize.height(), 0));
    if (const auto image = cache.cache().find(PictureTicket::keyOf(address, size))) {
        response->completeLater(*image, {});
        return response;
    }
    response->wait(address, size, cache.loader());
    return response;
}

} // namespace lumivo
