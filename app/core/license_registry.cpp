/*
 * Keeps a process-wide list of collectors and runs them on request, so registering one does not
 * yet produce its notices.
 */
#include "core/license_registry.h"

namespace lumivo {

namespace {
// A local static is built on first use, so a collector can be added even during static
// initialisation.
std::vector<LicenseRegistry::Collector>& collectors() {
    static std::vector<LicenseRegistry::Collector> list;
    return list;
}
} // namespace

void LicenseRegistry::addCollector(Collector collector) {
    collectors().push_back(std::move(collector));
}

void LicenseRegistry::collect(const Listener& listener) {
    bool listening = true;
    // Once the listener has returned false, a collector that keeps calling gets false without
    // reaching it.
    const Listener guard = [&](const LicenseNotice& n) {
        if (listening)
            listening = listener(n);
        return listening;
    };
    for (const Collector& c : collectors()) {
        if (!listening)
            return;
        c(guard);
    }
}

std::vector<LicenseNotice> LicenseRegistry::notices() {
    std::vector<LicenseNotice> out;
    collect([&](const LicenseNotice& n) {
        out.push_back(n);
        return true;
    });
    return out;
}

#ifdef LUMIVO_TEST_HOOKS
void LicenseRegistry::resetForTests() {
    collectors().clear();
}
#endif

} // namespace lumivo
