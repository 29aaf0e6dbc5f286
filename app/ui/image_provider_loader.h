#pragma once

#include "ui/image_provider_cache.h"

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>

class QThreadPool;

namespace lumivo {

// Bounds of the picture downloads.
struct PictureLimits {
    // Largest picture file read.
    qint64 maxBytes = 16 * 1024 * 1024;
    // Longest whole read of one picture, redirects included.
    std::chrono::milliseconds timeout{15000};
    // Redirects followed (to http or https only).
    int maxRedirects = 3;
    // Downloads under way at once; the rest wait in order.
    int maxDownloads = 6;
    // Largest picture decoded, in pixels of the file (4096 × 4096).
    qint64 maxPixels = 16'777'216;
};

// One wish for one picture at one decoded size, shared between whoever waits for it (the
// provider's response) and the loader. It is answered at most once, on the waiter's own
// thread; a waiter that is gone or no longer wants it is never called.
class PictureTicket {
public:
    using Answer = std::function<void(const QImage& image, const QString& error)>;

    // `answer` runs on `receiver`'s thread.
    PictureTicket(QString address, QSize size, QObject* receiver, Answer answer);

    [[nodiscard]] const QString& address() const { return m_address; }
    [[nodiscard]] QSize size() const { return m_size; }
    // The address and decoded size: the picture's key in the cache.
    [[nodiscard]] const QString& key() const { return m_key; }
    [[nodiscard]] bool isWanted() const { return m_wanted.load(); }

    // Any thread. The first answer goes to the waiter; later ones are dropped.
    void answer(const QImage& image, const QString& error);
    // The waiter's thread: it no longer wants the picture (cancelled or gone).
    void withdraw();

    [[nodiscard]] static QString keyOf(const QString& address, QSize size);

private:
    const QString m_address;
    const QSize m_size;
    const QString m_key;
    std::atomic<bool> m_wanted{true};
    QMutex m_mutex;
    QObject* m_receiver;
    Answer m_answer;
};

// Downloads and decodes pictures on a thread of its own (the object lives there):
// a bounded number of downloads at once, one download for every wish for the same
// address, the bytes decoded on a pool of decoding threads at each size asked for and
// kept in the cache. A download that nobody waits for any more stops at its next piece;
// one that has not started yet never starts.
class PictureLoader : public QObject {
    Q_OBJECT

public:
    struct Stats {
        int started = 0;  // downloads started
        int finished = 0; // downloads ended, with a picture or not
        int peak = 0;     // most downloads under way at once
    };

    PictureLoader(PictureCache& cache, QThreadPool& decoders);
    ~PictureLoader() override;

    // Any thread.
    void load(std::shared_ptr<PictureTicket> ticket);
    void setLimits(const PictureLimits& limits);
    [[nodiscard]] PictureLimits limits() const;
    [[nodiscard]] Stats stats() const;
    void resetStats();
    // Loader thread, as the application goes: ends every download under way (their
    // wishes are answered with a failure) and starts no more, so no download's coroutine
    // is left waiting on its reply when the thread has quit.
    void stop();

Q_SIGNALS:
    // A picture went into the cache (emitted on a decoding thread).
    void stored();

private:
    struct Job;
    struct Fetched;

    // The whole read of one picture; never throws.
    static QCoro::Task<Fetched> fetch(std::shared_ptr<Job> job, PictureLimits limits);
    void enqueue(const std::shared_ptr<PictureTicket>& ticket);
    void pump();
    void start(const std::shared_ptr<Job>& job);
    void finish(const std::shared_ptr<Job>& job, const Fetched& fetched);
    void decode(const QByteArray& bytes, QList<std::shared_ptr<PictureTicket>> tickets,
                const QString& host);

    PictureCache& m_cache;
    QThreadPool& m_decoders;
    mutable QMutex m_mutex; // limits and stats, read from other threads
    PictureLimits m_limits;
    Stats m_stats;
    // Loader thread only.
    QHash<QString, std::shared_ptr<Job>> m_jobs;
    std::deque<QString> m_queue;
    int m_running = 0;
    bool m_stopping = false;
};

} // namespace lumivo
