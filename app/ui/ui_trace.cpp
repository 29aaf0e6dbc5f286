/*
 * Prints a trace line as UTF-8 and flushes at once, so a reader on a pipe need not wait.
 */
#include "ui/ui_trace.h"

#include <cstdio>

namespace lumivo {

void traceUiForTests(const QString& line) {
#ifdef LUMIVO_TEST_HOOKS
    if (qEnvironmentVariableIsSet("LUMIVO_TRACE_UI")) {
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
        std::fflush(stdout);
    }
#else
    Q_UNUSED(line);
#endif
}

} // namespace lumivo
