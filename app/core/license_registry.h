#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace lumivo {

struct LicenseNotice {
    QString package;
    QString text; // paragraphs separated by an empty line
};

// The registry of licence notices that the licence page lists. Collectors hand their
// notices one at a time and stop as soon as the listener returns false.
class LicenseRegistry {
public:
    using Listener = std::function<bool(const LicenseNotice&)>;
    using Collector = std::function<void(const Listener&)>;

    static void addCollector(Collector collector);

    // Every notice of every collector, in registration order.
    [[nodiscard]] static std::vector<LicenseNotice> notices();
    // Runs the collectors until `listener` returns false.
    static void collect(const Listener& listener);

#ifdef LUMIVO_TEST_HOOKS
    static void resetForTests();
#endif
};

} // namespace lumivo
