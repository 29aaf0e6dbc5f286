#pragma once

namespace lumivo::test {

// Loads Mesa's GLX vendor library and its software DRI driver for good, before any GL
// context exists. Mesa unloads the driver when the last display connection closes, so
// what it keeps for the process turns unreachable before the leak check runs and is
// reported with frames of an unmapped module that no suppression can name. Pinned, the
// driver stays mapped: its state stays reachable, and anything it does leak is named.
// Call it first in main() of programs that render with OpenGL on the X display.
void pinGlDrivers();

} // namespace lumivo::test
