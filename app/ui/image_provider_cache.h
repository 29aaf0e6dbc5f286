#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QString>

#include <functional>
#include <list>
#include <optional>

namespace lumivo {

// The decoded pictures kept in memory, by key (address and decoded size). Once their
// bytes pass the budget the least recently used go first; a picture larger than the
// whole budget is not kept at all. Safe to use from any thread: the image provider
// looks pictures up on Qt's reader thread and stores them from its decoding threads.
class PictureCache {
public:
    // The budget is asked for at every store, so a change applies to the next picture.
    explicit PictureCache(std::function<qint64()> budget);

    // The picture under `key`, which becomes the most recently used.
    [[nodiscard]] std::optional<QImage> find(const QString& key);
    void insert(const QString& key, const QImage& image);
    void clear();

    [[nodiscard]] qint64 bytes() const;
    [[nodiscard]] int count() const;

    // The bytes a decoded picture holds in memory.
    [[nodiscard]] static qint64 costOf(const QImage& image);

private:
    using Entry = std::pair<QString, QImage>;
    void evictOver(qint64 budget);

    std::function<qint64()> m_budget;
    mutable QMutex m_mutex;
    std::list<Entry> m_order; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
    qint64 m_bytes = 0;
};

} // namespace lumivo
