// The Lumivo program's Windows entry: console, COM, the window and its message loop.
#include "arguments.h"
#include "engine.h"
#include "host_window.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <iostream>

namespace {

// A console of its own for a program being debugged from the desktop, so that its log
// can be read.
void OpenDebugConsole() {
    if (!AllocConsole())
        return;
    FILE* unused = nullptr;
    if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0)
        _dup2(_fileno(stdout), 1);
    if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0)
        _dup2(_fileno(stdout), 2);
    std::ios::sync_with_stdio();
    ResyncEngineOutputStreams();
}

} // namespace

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t*, int) {
    // Output goes to the console the program was started from; from the desktop there
    // is none unless a debugger is attached.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent())
        OpenDebugConsole();
    // The engine and the shell's dialogs want a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    EngineProject project = EngineProject::FromFolder(L"data");
    project.entrypointArguments = ReadArguments();

    HostWindow window(project);
    if (!window.Create(L"Lumivo", {10, 10}, {1280, 720}))
        return EXIT_FAILURE;
    window.SetExitOnClose(true);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    CoUninitialize();
    return EXIT_SUCCESS;
}
