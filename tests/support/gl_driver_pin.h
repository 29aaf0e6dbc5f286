#pragma once

namespace lumivo::test {

// Loads Mesa's GLX vendor library and its software DRI driver for good, before any GL
// context exists. Mesa unloads the driver when the last display connection closes, so
// what it keeps for the process turns unreachable before the leak check runs and is
// reported with frames of an unmapped module that no suppression can name. Pinned, the
// driver stays mapped: its state stays reachable, and anything it does leak is named.
// Call it first in main() of programs that render with OpenGL on the X display.
void pinGlDrivers();

// Everything a test program that draws with OpenGL does before its application object:
// on an X display the pinned drivers, two rasteriser threads (Mesa starts one per core in
// every process, and the test programs beside it only fight over the same cores) and the
// xcb platform; then OpenGL for every window.
void prepareOpenGl();

} // namespace lumivo::test
