#pragma once

namespace lumivo {

// Adds the notices of the native libraries the app loads at run time, and of the other
// libraries it ships, to the licence registry. Later calls change nothing.
void registerNativeLicenses();

#ifdef LUMIVO_TEST_HOOKS
void resetNativeLicensesForTests();
#endif

} // namespace lumivo
