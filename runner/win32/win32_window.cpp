/*
 * Wraps one Win32 top-level window in a C++ object. Create passes the object's pointer through
 * CreateWindowExW; StaticWindowProc stores it in the window's user data and from then on forwards
 * messages to the virtual HandleMessage. Destroy and WM_DESTROY lead into each other, so teardown
 * runs the same steps whichever starts it. The window class is shared: registered on first use,
 * dropped with the last object.
 */
#include "win32_window.h"

#include "engine.h"
#include "resources/resource.h"
#include "title_bar_theme.h"

namespace {

constexpr const wchar_t kWindowClass[] = L"RUNNER_WIN32_WINDOW";

// Live Win32Window objects; the class is unregistered when the last one goes.
int g_liveWindows = 0;
bool g_classRegistered = false;

const wchar_t* RegisteredWindowClass() {
    if (!g_classRegistered) {
        WNDCLASSW windowClass{};
        windowClass.style = CS_HREDRAW | CS_VREDRAW;
        windowClass.lpfnWndProc = Win32Window::StaticWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassW(&windowClass);
        g_classRegistered = true;
    }
    return kWindowClass;
}

void UnregisterWindowClass() {
    UnregisterClassW(kWindowClass, nullptr);
    g_classRegistered = false;
}

// Systems before Windows 10 1607 lack the call, so it is looked up rather than linked.
void EnableNonClientDpiScalingIfAvailable(HWND window) {
    HMODULE user32 = LoadLibraryW(L"User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
        reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    // Gives back only the reference that LoadLibraryW took.
    FreeLibrary(user32);
}

// Truncates: at 120 DPI the factor is 1.25, so 1280 becomes 1600 and 10 becomes 12 (from 12.5).
int Scale(unsigned int logical, double factor) {
    return static_cast<int>(logical * factor);
}

} // namespace

Win32Window::Win32Window() {
    ++g_liveWindows;
}

// The count drops first, so that Destroy sees 0 for the last object and unregisters the class.
// Derived members are already gone here, so OnDestroying runs as this class's empty version.
Win32Window::~Win32Window() {
    --g_liveWindows;
    Destroy();
}

bool Win32Window::Create(const std::wstring& title, const Point& origin, const Size& size) {
    Destroy();
    const wchar_t* windowClass = RegisteredWindowClass();

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const double factor = GetDpiForMonitorOfEngine(monitor) / 96.0;

    HWND window = CreateWindowExW(0, windowClass, title.c_str(), WS_OVERLAPPEDWINDOW,
                                  Scale(origin.x, factor), Scale(origin.y, factor),
                                  Scale(size.width, factor), Scale(size.height, factor), nullptr,
                                  nullptr, GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    ApplyTitleBarTheme(window);
    return OnCreated();
}

// DestroyWindow sends WM_DESTROY before it returns, which enters this method again with m_window
// already null. OnDestroying then runs twice, so an override must tolerate that, and also a call
// when no window was made yet, since Create starts here.
void Win32Window::Destroy() {
    OnDestroying();
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
    m_content = nullptr; // went with the window
    if (g_liveWindows == 0)
        UnregisterWindowClass();
}

void Win32Window::Show() {
    ShowWindow(m_window, SW_SHOWNORMAL);
}

void Win32Window::SetExitOnClose(bool exitOnClose) {
    m_exitOnClose = exitOnClose;
}

void Win32Window::AttachContent(HWND content) {
    m_content = content;
    SetParent(content, m_window);
    const RECT frame = ClientRect();
    MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               TRUE);
    SetFocus(content);
}

RECT Win32Window::ClientRect() const {
    RECT frame{};
    GetClientRect(m_window, &frame);
    return frame;
}

Win32Window* Win32Window::FromHandle(HWND window) {
    return reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Messages sent before WM_NCCREATE find no stored pointer and get default handling. WM_NCCREATE
// itself also goes on to DefWindowProcW, whose result lets creation continue.
LRESULT CALLBACK Win32Window::StaticWindowProc(HWND window, UINT message, WPARAM wparam,
                                               LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        auto* that = static_cast<Win32Window*>(creation->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(that));
        EnableNonClientDpiScalingIfAvailable(window);
        // Set here because CreateWindowExW sends more messages before it returns, and their
        // handlers may use m_window.
        that->m_window = window;
    } else if (Win32Window* that = FromHandle(window)) {
        return that->HandleMessage(window, message, wparam, lparam);
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                   LPARAM lparam) noexcept {
    switch (message) {
    case WM_DESTROY:
        // The system is already destroying the window; clearing the handle keeps Destroy from
        // calling DestroyWindow on it again.
        m_window = nullptr;
        Destroy();
        if (m_exitOnClose)
            PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        // For this message lparam points to the window rectangle Windows suggests for the new DPI.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        // There is no content yet while the window is being created.
        if (m_content) {
            const RECT frame = ClientRect();
            MoveWindow(m_content, frame.left, frame.top, frame.right - frame.left,
                       frame.bottom - frame.top, TRUE);
        }
        return 0;
    case WM_ACTIVATE:
        if (m_content)
            SetFocus(m_content);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        ApplyTitleBarTheme(window);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

bool Win32Window::OnCreated() {
    return true;
}

void Win32Window::OnDestroying() {}
