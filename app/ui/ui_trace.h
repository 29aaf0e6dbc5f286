#pragma once

#include <QString>

namespace lumivo {

// One line of the UI trace that end-to-end tests read off the program's standard output
// (a test build started with LUMIVO_TRACE_UI set); nothing in any other run.
void traceUiForTests(const QString& line);

} // namespace lumivo
