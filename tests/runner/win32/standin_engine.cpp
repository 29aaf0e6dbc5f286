// A stand-in for the UI engine, linked with the runner's Win32 layer for the runner
// tests. Its view is a plain child window that "renders" a frame when asked, whether
// shown or not, as a real engine does. It reports on standard output what the layer
// did with it, and acts on these environment variables:
//
//   LUMIVO_STANDIN_FAIL   "engine" or "view": that part cannot be made
//   LUMIVO_STANDIN_DPI    what the monitor query answers (96 otherwise)
//   LUMIVO_STANDIN_STEPS  comma-separated steps run one by one after the first frame:
//                         resize (the top-level window to 800 × 600 outer pixels),
//                         activate (the top-level window, after taking the focus),
//                         light-theme (set AppsUseLightTheme to 1, then the
//                         colourisation message), font-change, dpi-change (to a
//                         suggested rectangle at 100 %), close
#include "engine.h"
#include "native_plugins.h"
#include "title_bar_theme.h"

#include <cstdio>
#include <list>
#include <sstream>
#include <string>

// Stays outside the unnamed namespace because the plugin functions at the end, which other code
// calls, take it by pointer.
struct PluginRegistrar {
    std::string name;
};

namespace {

constexpr const wchar_t kViewClass[] = L"LUMIVO_STANDIN_VIEW";
// ViewProc draws a frame on the first message and runs one step on the second.
constexpr UINT kRenderMessage = WM_APP + 1;
constexpr UINT kStepMessage = WM_APP + 2;

// Writes to the handle itself, past the C streams, so a line needs no flush to get out.
void Report(const std::string& line) {
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

// Unset, empty and overlong values all come back as an empty string. For 256 characters or more
// the call returns the size it needs, which fails the second test.
std::string Environment(const char* name) {
    char value[256] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    return length > 0 && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::string Narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end()); // the project's paths are ASCII
}

// Hex keeps arguments beyond ASCII readable in the output: "é" in UTF-8 prints as c3a9.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

// Position, then size: edges 100, 100, 1396, 859 give "100,100 1296x759".
std::string Rect(const RECT& r) {
    std::ostringstream out;
    out << r.left << "," << r.top << " " << (r.right - r.left) << "x" << (r.bottom - r.top);
    return out.str();
}

std::string WindowRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return Rect(r);
}

std::string ClientSize(HWND window) {
    RECT r{};
    GetClientRect(window, &r);
    return std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// The title bar attribute as the layer asks for it; wine's window manager would ignore
// the real call.
HRESULT WINAPI RecordWindowAttribute(HWND, DWORD attribute, LPCVOID value, DWORD size) {
    // A value of another size is not read as a BOOL and reports as -1.
    const BOOL on = size == sizeof(BOOL) ? *static_cast<const BOOL*>(value) : -1;
    Report("title-bar: attribute " + std::to_string(attribute) + " = " + std::to_string(on));
    return S_OK;
}

// Before wWinMain: the window's title bar is themed as soon as it exists.
const bool g_recordsTitleBar = (SetWindowAttributeSetter(&RecordWindowAttribute), true);

class StandinEngine : public Engine {
public:
    PluginRegistrar* GetRegistrarForPlugin(const char* name) override {
        m_registrars.push_back(PluginRegistrar{name});
        return &m_registrars.back();
    }
    void SetNextFrameCallback(std::function<void()> callback) override {
        m_nextFrame = std::move(callback);
    }
    void ReloadSystemFonts() override { Report("fonts: reloaded"); }

    // A frame is done: runs the callback that waited for it.
    void FrameRendered() {
        // Moved out and cleared before the call, so the callback runs once and may itself ask for
        // the next frame without that request being wiped afterwards.
        std::function<void()> callback = std::move(m_nextFrame);
        m_nextFrame = nullptr;
        if (callback)
            callback();
    }

private:
    // A list keeps its elements in place as it grows, so registrar pointers handed out earlier
    // stay valid as long as the engine lives.
    std::list<PluginRegistrar> m_registrars;
    std::function<void()> m_nextFrame;
};

class StandinViewController : public ViewController {
public:
    StandinViewController(int width, int height, const EngineProject& project);
    ~StandinViewController() override;

    Engine* GetEngine() override { return m_engine.get(); }
    HWND GetViewWindow() override { return m_view; }
    // Posted, so the frame and its callback run from the message loop and not inside this call.
    void ForceRedraw() override { PostMessageW(m_view, kRenderMessage, 0, 0); }
    std::optional<LRESULT> HandleTopLevelWindowProc(HWND, UINT, WPARAM, LPARAM) override {
        return std::nullopt;
    }

private:
    static LRESULT CALLBACK ViewProc(HWND view, UINT message, WPARAM wparam, LPARAM lparam);
    void Render();
    void RunNextStep();

    std::unique_ptr<StandinEngine> m_engine;
    HWND m_view = nullptr;
    int m_frames = 0;
    // Its read position is what carries the step list from one message to the next.
    std::istringstream m_steps;
};

StandinViewController::StandinViewController(int width, int height, const EngineProject& project)
    : m_steps(Environment("LUMIVO_STANDIN_STEPS")) {
    Report("view: " + std::to_string(width) + "x" + std::to_string(height));
    Report("project: " + Narrow(project.assetsPath) + " " + Narrow(project.icuDataPath) + " " +
           Narrow(project.aotLibraryPath) + " entry '" + project.entrypoint + "'");
    for (const std::string& argument : project.entrypointArguments)
        Report("argument: " + Hex(argument));

    // The object is built even when a part is missing; the caller can tell from a null engine or
    // view window.
    const std::string failure = Environment("LUMIVO_STANDIN_FAIL");
    if (failure != "engine")
        m_engine = std::make_unique<StandinEngine>();
    if (failure != "view") {
        WNDCLASSW viewClass{};
        viewClass.lpfnWndProc = ViewProc;
        viewClass.hInstance = GetModuleHandleW(nullptr);
        viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        viewClass.lpszClassName = kViewClass;
        RegisterClassW(&viewClass);
        // The view starts under the message-only parent and so stays off the screen until it gets
        // a real one. The last argument hands the object to ViewProc through WM_NCCREATE.
        m_view = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                 HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    }
    if (!m_engine || !m_view)
        std::fputs("Failed to create view controller.\n", stderr);
}

StandinViewController::~StandinViewController() {
    Report("view: released");
    if (m_view)
        DestroyWindow(m_view);
}

LRESULT CALLBACK StandinViewController::ViewProc(HWND view, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(view, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    // Null before WM_NCCREATE and after WM_NCDESTROY, which is why the handlers test it.
    auto* that = reinterpret_cast<StandinViewController*>(GetWindowLongPtrW(view, GWLP_USERDATA));
    switch (message) {
    case kRenderMessage:
        if (that)
            that->Render();
        return 0;
    case kStepMessage:
        if (that)
            that->RunNextStep();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also validates the area; without it WM_PAINT would keep coming. Painting does
        // not count as a frame.
        HDC dc = BeginPaint(view, &paint);
        HBRUSH brush = CreateSolidBrush(RGB(0x0B, 0x10, 0x1A));
        FillRect(dc, &paint.rcPaint, brush);
        DeleteObject(brush);
        EndPaint(view, &paint);
        return 0;
    }
    case WM_NCDESTROY:
        SetWindowLongPtrW(view, GWLP_USERDATA, 0);
        break;
    default:
        break;
    }
    return DefWindowProcW(view, message, wparam, lparam);
}

// Reports the window's visibility on both sides of the frame callback, so the output shows whether
// that callback is what brought the window up.
void StandinViewController::Render() {
    ++m_frames;
    HWND top = GetAncestor(m_view, GA_ROOT);
    const auto shown = [top] { return IsWindowVisible(top) ? "visible" : "hidden"; };
    Report("frame " + std::to_string(m_frames) + ": window " + shown() + " at " + WindowRect(top) +
           ", view " + ClientSize(m_view) + ", client " + ClientSize(top));
    m_engine->FrameRendered();
    Report("after frame " + std::to_string(m_frames) + ": window " + shown());
    InvalidateRect(m_view, nullptr, FALSE);
    // Later frames, such as those a step causes, must not start a second chain of steps.
    if (m_frames == 1)
        PostMessageW(m_view, kStepMessage, 0, 0);
}

// Runs one step per message, so messages that a step posted are handled before the next step. An
// unknown step is reported and passed over.
void StandinViewController::RunNextStep() {
    std::string step;
    if (!std::getline(m_steps, step, ','))
        return;
    HWND top = GetAncestor(m_view, GA_ROOT);
    Report("step: " + step);
    if (step == "resize") {
        // The size messages are delivered before this returns, so the report shows the view as the
        // layer left it.
        SetWindowPos(top, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        Report("resized: view " + ClientSize(m_view) + ", client " + ClientSize(top));
    } else if (step == "light-theme") {
        const DWORD light = 1;
        // Written before the message goes out, so that whoever reads the setting on receiving it
        // finds the light value.
        RegSetKeyValueW(HKEY_CURRENT_USER,
                        L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                        L"AppsUseLightTheme", REG_DWORD, &light, sizeof(light));
        SendMessageW(top, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
    } else if (step == "activate") {
        // The focus is put on the top-level window first; if the view has it afterwards, handling
        // WM_ACTIVATE moved it there.
        SetFocus(top);
        SendMessageW(top, WM_ACTIVATE, WA_ACTIVE, 0);
        Report(std::string("activated: focus on ") + (GetFocus() == m_view ? "view" : "other"));
    } else if (step == "font-change") {
        SendMessageW(top, WM_FONTCHANGE, 0, 0);
    } else if (step == "dpi-change") {
        RECT suggested{100, 100, 100 + 1296, 100 + 759};
        // Sent, not posted, because the rectangle lives on this stack frame.
        SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
        Report("dpi-changed: window at " + WindowRect(top) + ", view " + ClientSize(m_view));
    } else if (step == "close") {
        PostMessageW(top, WM_CLOSE, 0, 0);
        // No further step is posted, as the view may be gone by the time it would arrive.
        return;
    }
    PostMessageW(m_view, kStepMessage, 0, 0);
}

} // namespace

std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                     const EngineProject& project) {
    return std::make_unique<StandinViewController>(width, height, project);
}

UINT GetDpiForMonitorOfEngine(HMONITOR) {
    const std::string dpi = Environment("LUMIVO_STANDIN_DPI");
    return dpi.empty() ? 96 : static_cast<UINT>(std::stoul(dpi));
}

// Nothing to do here: Report writes to the output handle and not through the C streams.
void ResyncEngineOutputStreams() {}

// The three plugin libraries: each says which registrar it was given.
void SecureStoragePluginRegisterWithRegistrar(PluginRegistrar* registrar) {
    // Reads through the pointer, so the registrar must not be null.
    Report("plugin: secure storage with " + registrar->name);
}
void VideoLibrariesPluginRegisterWithRegistrar(PluginRegistrar* registrar) {
    Report("plugin: video libraries with " + registrar->name);
}
void VideoOutputPluginRegisterWithRegistrar(PluginRegistrar* registrar) {
    Report("plugin: video output with " + registrar->name);
}
