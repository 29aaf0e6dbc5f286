#pragma once

#include "core/clock.h"
#include "utils/preferences_store.h"

#include <QString>

#include <chrono>
#include <exception>
#include <optional>

namespace lumivo {

class AuthService;
class SecureStorageService;
struct XtreamCallLimits;

// What the classic screens work with besides the navigator. Pages made by QML take the
// standard ones; tests hand in their own.
struct ClassicServices {
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    // The store of the session, the registration and the device id.
    SecureStorageService* secure = nullptr;
    // The plain copies beside it (the registration's public part).
    PreferencesStore preferences;
    // The account server; none takes the deployment's.
    std::optional<QString> accountServer;
    // Longest wait for one server's answer when its latency is measured.
    std::chrono::milliseconds latencyLimit{4000};
    // The same when the content home picks the fastest of the account's servers.
    std::chrono::milliseconds fastestServerLimit{3000};

    // These, with the system clock and timers and the process-wide store where none is
    // given.
    [[nodiscard]] ClassicServices completed() const;
    [[nodiscard]] SecureStorageService& secureStore() const;
    // The account server's client (the deployment's server unless one is given).
    [[nodiscard]] AuthService accountClient() const;
    // The limits of the screens' Xtream calls: these timers, and whole lists checked and
    // read on the thread pool, as a list of tens of thousands of entries would hold the
    // UI thread for long.
    [[nodiscard]] XtreamCallLimits xtreamLimits() const;
    // A failure of a classic screen's step, logged (redacted) under the screens' channel.
    static void logFailure(const QString& what, std::exception_ptr failure);

    [[nodiscard]] static ClassicServices standard();
    // The standard ones, or those a test put in their place.
    [[nodiscard]] static ClassicServices current();
#ifdef LUMIVO_TEST_HOOKS
    // Pages made from now on take these; an empty value brings the standard ones back.
    static void useForTests(std::optional<ClassicServices> services);
#endif
};

} // namespace lumivo
