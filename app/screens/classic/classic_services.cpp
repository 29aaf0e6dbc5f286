/*
 * Supplies the classic screens with their clock, timers, stores and service clients, falling back
 * to the process-wide ones. current() returns a copy of the test set if there is one and of the
 * standard set otherwise, so a later replacement does not alter a copy already taken.
 */
#include "screens/classic/classic_services.h"

#include "api/auth_service.h"
#include "api/xtream_service.h"
#include "core/account_server.h"
#include "core/app_logger.h"
#include "utils/secure_storage_service.h"

namespace lumivo {

namespace {

std::optional<ClassicServices>& testServices() {
    static std::optional<ClassicServices> services;
    return services;
}

} // namespace

ClassicServices ClassicServices::completed() const {
    ClassicServices out = *this;
    // Only the clock and the timers are filled in; a null `secure` stays null and is resolved by
    // secureStore().
    if (!out.clock)
        out.clock = &Clock::system();
    if (!out.timers)
        out.timers = &TimerSource::system();
    return out;
}

SecureStorageService& ClassicServices::secureStore() const {
    return secure ? *secure : SecureStorageService::instance();
}

AuthService ClassicServices::accountClient() const {
    AuthService::Options options;
    // The namespace is written out because the member of the same name hides the function here.
    options.server = accountServer.value_or(lumivo::accountServer());
    return AuthService(options);
}

XtreamCallLimits ClassicServices::xtreamLimits() const {
    XtreamCallLimits limits;
    limits.timers = timers;
    limits.listWork = XtreamCallLimits::threadPool();
    return limits;
}

void ClassicServices::logFailure(const QString& what, std::exception_ptr failure) {
    static const QString channel = QStringLiteral("Classic");
    try {
        // Rethrowing is the way to learn the type of the stored exception, and `failure` must not
        // be null for it. Something thrown that is no std::exception gets the fixed text below.
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        AppLogger::warn(what, LogError(e), channel);
    } catch (...) {
        AppLogger::warn(what, LogError("error desconocido"), channel);
    }
}

ClassicServices ClassicServices::standard() {
    ClassicServices services;
    services.clock = &Clock::system();
    services.timers = &TimerSource::system();
    services.secure = &SecureStorageService::instance();
    return services;
}

ClassicServices ClassicServices::current() {
    return testServices() ? *testServices() : standard();
}

#ifdef LUMIVO_TEST_HOOKS
void ClassicServices::useForTests(std::optional<ClassicServices> services) {
    testServices() = std::move(services);
}
#endif

} // namespace lumivo
