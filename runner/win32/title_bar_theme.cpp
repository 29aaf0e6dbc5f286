/*
 * Reads the user's app theme from the registry and passes it to the window manager through a
 * replaceable function pointer.
 */
#include "title_bar_theme.h"

#include <dwmapi.h>

namespace {

constexpr const wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kLightThemeValue[] = L"AppsUseLightTheme";
// DWMWA_USE_IMMERSIVE_DARK_MODE, which older SDK headers lack.
constexpr DWORD kImmersiveDarkMode = 20;

// Shared by all windows of the process; a replacement stays until the setter is called again.
WindowAttributeSetter g_setWindowAttribute = &DwmSetWindowAttribute;

} // namespace

void ApplyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    // Only a 32-bit number counts; any other type reads as a failure.
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kLightThemeValue,
                                        RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (status != ERROR_SUCCESS)
        return;
    // The value says light, so it is inverted: 0 gives TRUE (dark), any other number FALSE.
    const BOOL dark = light == 0 ? TRUE : FALSE;
    g_setWindowAttribute(window, kImmersiveDarkMode, &dark, sizeof(dark));
}

WindowAttributeSetter SetWindowAttributeSetter(WindowAttributeSetter setter) {
    const WindowAttributeSetter previous = g_setWindowAttribute;
    g_setWindowAttribute = setter;
    return previous;
}
