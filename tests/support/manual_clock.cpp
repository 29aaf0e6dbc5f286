#include "manual_clock.h"

#include <algorithm>
#include <cstring>

namespace lumivo::test {

struct ManualTimerSource::Entry {
    bool active = false;
    bool singleShot = false;
    qint64 interval = 0;
    qint64 deadline = 0;
    std::function<void()> callback;
};

class ManualTimer final : public Timer {
public:
    explicit ManualTimer(ManualTimerSource& source)
        : m_source(source) {
        m_source.m_timers.push_back(&m_entry);
    }
    ~ManualTimer() override {
        auto& v = m_source.m_timers;
        v.erase(std::remove(v.begin(), v.end(), &m_entry), v.end());
    }
    void start(std::chrono::milliseconds interval) override {
        m_entry.interval = interval.count();
        m_entry.deadline = m_source.m_clock.nowMs() + m_entry.interval;
        m_entry.active = true;
    }
    void stop() override { m_entry.active = false; }
    bool isActive() const override { return m_entry.active; }
    void setSingleShot(bool singleShot) override { m_entry.singleShot = singleShot; }
    void setCallback(std::function<void()> callback) override {
        m_entry.callback = std::move(callback);
    }

private:
    ManualTimerSource& m_source;
    ManualTimerSource::Entry m_entry;
};

std::unique_ptr<Timer> ManualTimerSource::create() {
    return std::make_unique<ManualTimer>(*this);
}

void ManualTimerSource::advance(qint64 ms) {
    const qint64 target = m_clock.nowMs() + ms;
    for (;;) {
        Entry* next = nullptr;
        for (Entry* e : m_timers)
            if (e->active && e->deadline <= target && (!next || e->deadline < next->deadline))
                next = e;
        if (!next)
            break;
        m_clock.set(std::max(m_clock.nowMs(), next->deadline));
        if (next->singleShot)
            next->active = false;
        else
            next->deadline += std::max<qint64>(next->interval, 1);
        if (next->callback) {
            auto callback = next->callback; // the callback may destroy its timer
            callback();
        }
    }
    m_clock.set(target);
}

int ManualTimerSource::activeCount() const {
    return int(
        std::count_if(m_timers.begin(), m_timers.end(), [](const Entry* e) { return e->active; }));
}

void FixedRandom::fill(void* bytes, size_t count) {
    auto* p = static_cast<unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i)
        p[i] = m_counter++;
}

} // namespace lumivo::test
