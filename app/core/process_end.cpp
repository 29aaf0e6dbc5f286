#include "core/process_end.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define LUMIVO_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LUMIVO_LEAK_CHECK 1
#endif
#endif

#ifdef LUMIVO_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace lumivo {

void endProcess(int code) {
    std::fflush(nullptr);
#ifdef LUMIVO_LEAK_CHECK
    // The check the end of the process would have run; on a leak it ends the process
    // itself with the checker's exit code.
    __lsan_do_leak_check();
#endif
    std::_Exit(code);
}

} // namespace lumivo
