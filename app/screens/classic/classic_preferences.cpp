/*
 * Hands every caller the same pool, capped at one thread before its first use.
 */
#include "screens/classic/classic_preferences.h"

namespace lumivo {

QThreadPool& ClassicPreferences::pool() {
    static QThreadPool threads;
    static const bool single = [] {
        threads.setMaxThreadCount(1);
        return true;
    }();
    Q_UNUSED(single);
    return threads;
}

} // namespace lumivo
