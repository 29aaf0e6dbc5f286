#pragma once

#include "ui/image_provider_cache.h"
#include "ui/image_provider_loader.h"

#include <QObject>
#include <QQuickAsyncImageProvider>
#include <QQuickImageProvider>
#include <QThreadPool>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <atomic>

class QQmlEngine;
class QJSEngine;
class QThread;

namespace lumivo {

// The pictures of the application's network images: where QML asks for them
// ("image://lumivo/..." through ImageCache.sourceFor), what they cost in memory, and
// the one cache and loader behind every engine's provider. The settings page shows its
// size and empties it.
class ImageCache : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ImageCache)
    QML_SINGLETON
    Q_PROPERTY(qint64 bytes READ bytes NOTIFY bytesChanged)

public:
    static inline const QString kProviderName = QStringLiteral("lumivo");
    static inline const QString kCachedProviderName = QStringLiteral("lumivo-cached");

    static ImageCache& instance();
    static ImageCache* create(QQmlEngine*, QJSEngine*);

    // Bytes of the decoded pictures kept now.
    [[nodiscard]] qint64 bytes() const { return m_cache.bytes(); }
    Q_INVOKABLE void clear();

    // Only http and https addresses are pictures: anything else (a file, ftp, data)
    // is never requested.
    [[nodiscard]] Q_INVOKABLE static bool isPictureAddress(const QString& address);
    // The image source of a network picture; an empty URL for an address that is not a
    // picture's. The address travels encoded, so Qt's URL handling cannot alter it.
    [[nodiscard]] Q_INVOKABLE static QUrl sourceFor(const QString& address);
    // The address behind a provider id; empty when the id is not one of ours.
    [[nodiscard]] static QString addressOf(const QString& id);
    // While the picture of `address` decoded `decodeWidth` wide is in memory, a source
    // that an Image loads at once without asking anything (not asynchronously):
    // "image://lumivo-cached/..."; otherwise an empty URL.
    [[nodiscard]] Q_INVOKABLE QUrl cachedSourceFor(const QString& address, int decodeWidth);

    [[nodiscard]] PictureCache& cache() { return m_cache; }
    [[nodiscard]] PictureLoader& loader() { return *m_loader; }

Q_SIGNALS:
    void bytesChanged();

private:
    ImageCache();
    void noteStored();
    void shutDown();

    PictureCache m_cache;
    QThreadPool m_decoders;
    QThread* m_thread = nullptr;
    PictureLoader* m_loader = nullptr;
    std::atomic<bool> m_notifyQueued{false};
};

// The "lumivo-cached" image provider of an engine: answers from the cache alone, on the
// thread that asks (an Image that is not asynchronous shows a picture in memory at once).
class CachedImageProvider : public QQuickImageProvider {
public:
    CachedImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// The "lumivo" image provider of an engine: answers from the cache at once, else hands
// the wish to the loader; anything but an http(s) address fails without a request.
// Failures name only the picture's server, never its address.
class ImageProvider : public QQuickAsyncImageProvider {
public:
    QQuickImageResponse* requestImageResponse(const QString& id,
                                              const QSize& requestedSize) override;
};

} // namespace lumivo
