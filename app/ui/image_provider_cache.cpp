/*
 * Keeps a list in order of use and a hash of iterators into it, changed together with the byte
 * total under one mutex.
 */
#include "ui/image_provider_cache.h"

namespace lumivo {

PictureCache::PictureCache(std::function<qint64()> budget)
    : m_budget(std::move(budget)) {}

std::optional<QImage> PictureCache::find(const QString& key) {
    QMutexLocker lock(&m_mutex);
    const auto found = m_index.constFind(key);
    if (found == m_index.constEnd())
        return std::nullopt;
    // Splicing moves the node without invalidating its iterator, so the index needs no update.
    m_order.splice(m_order.begin(), m_order, *found);
    return m_order.front().second;
}

void PictureCache::insert(const QString& key, const QImage& image) {
    const qint64 budget = m_budget();
    const qint64 cost = costOf(image);
    QMutexLocker lock(&m_mutex);
    if (const auto found = m_index.constFind(key); found != m_index.constEnd()) {
        m_bytes -= costOf((*found)->second);
        m_order.erase(*found);
        m_index.erase(found);
    }
    if (image.isNull() || cost > budget) {
        // Still evicts, since the budget may have shrunk since the last store.
        evictOver(budget);
        return;
    }
    m_order.emplace_front(key, image);
    m_index.insert(key, m_order.begin());
    m_bytes += cost;
    evictOver(budget);
}

void PictureCache::clear() {
    QMutexLocker lock(&m_mutex);
    m_order.clear();
    m_index.clear();
    m_bytes = 0;
}

qint64 PictureCache::bytes() const {
    QMutexLocker lock(&m_mutex);
    return m_bytes;
}

int PictureCache::count() const {
    QMutexLocker lock(&m_mutex);
    return int(m_order.size());
}

qint64 PictureCache::costOf(const QImage& image) {
    return image.sizeInBytes();
}

// Needs the mutex held. With a budget of 100 and entries of 30 and 60 (the oldest), storing 50
// makes 140, so the 60 goes and 80 remain.
void PictureCache::evictOver(qint64 budget) {
    while (m_bytes > budget && !m_order.empty()) {
        const Entry& last = m_order.back();
        m_bytes -= costOf(last.second);
        // The key is a reference into the entry, so this comes before pop_back.
        m_index.remove(last.first);
        m_order.pop_back();
    }
}

} // namespace lumivo
