#pragma once

#include <windows.h>

// Makes the window's title bar dark or light as the user's Windows app theme is. A
// theme that cannot be read leaves the system's title bar.
void ApplyTitleBarTheme(HWND window);

// The desktop window manager's attribute call. Tests swap it, since not every window
// manager does anything with the attribute; returns the one it replaces.
using WindowAttributeSetter = HRESULT(WINAPI*)(HWND window, DWORD attribute, LPCVOID value,
                                               DWORD size);
WindowAttributeSetter SetWindowAttributeSetter(WindowAttributeSetter setter);
