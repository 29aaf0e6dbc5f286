#include "screens/classic/classic_services.h"

#include "utils/secure_storage_service.h"

namespace lumivo {

namespace {

std::optional<ClassicServices>& testServices() {
    static std::optional<ClassicServices> services;
    return services;
}

} // namespace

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
