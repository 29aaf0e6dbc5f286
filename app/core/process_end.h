#pragma once

namespace lumivo {

// Ends the process with `code`. Called by the program once its window and its
// application object are gone: by then the application's own end has run (import
// workers stopped and joined, the network manager closed), and nothing waits to be
// written, since settings are written when they change, log lines when they are made
// and the catalog commits each change (its connection stays open to the end either
// way). What a return from main would still do is run static destructors and the
// finalisers of the 250 or so libraries that Qt and libmpv load; that frees memory and
// unmaps files, which the system does anyway when the process ends, and it took about
// 40 ms of every exit.
// Builds with the leak checker run its check here, as the normal exit would.
[[noreturn]] void endProcess(int code);

} // namespace lumivo
