#pragma once

#include <QCache>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <utility>

namespace lumivo {

// Values made once for each key and shared by every item, window and render thread of
// the process, at most `capacity` of them kept (the least used go first). A value is
// looked up under the lock and made outside it: two threads making the same one
// meanwhile only cost one of them its time.
template <typename Value> class SharedCache {
public:
    explicit SharedCache(int capacity)
        : m_values(capacity) {}

    template <typename Make> Value value(const QString& key, Make&& make) {
        {
            const QMutexLocker locker(&m_lock);
            if (const Value* value = m_values.object(key))
                return *value;
        }
        Value made = std::forward<Make>(make)();
        const QMutexLocker locker(&m_lock);
        m_values.insert(key, new Value(made));
        return made;
    }

private:
    QMutex m_lock;
    QCache<QString, Value> m_values;
};

} // namespace lumivo
