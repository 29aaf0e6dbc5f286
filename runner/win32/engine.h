#pragma once

// The UI engine as the runner uses it. The runner sees these operations only; the
// engine's side of the program defines them (the Qt window on Windows, or the stand-in
// that the runner's tests link).
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What the engine needs to start the app code. Paths are relative to the executable's
// folder.
struct EngineProject {
    std::wstring assetsPath;
    std::wstring icuDataPath;
    std::wstring aotLibraryPath;
    std::string entrypoint; // empty: the app's default entry
    std::vector<std::string> entrypointArguments;

    // The runtime layout below `folder`: ui_assets, icudtl.dat and app.so.
    [[nodiscard]] static EngineProject FromFolder(const std::wstring& folder);
};

// What one native plugin registers through; only the engine knows what it holds.
struct PluginRegistrar;

class Engine {
public:
    virtual ~Engine() = default;
    // The registrar of the plugin registered under `name`.
    virtual PluginRegistrar* GetRegistrarForPlugin(const char* name) = 0;
    // `callback` runs once, after the next frame the engine has rendered.
    virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
    virtual void ReloadSystemFonts() = 0;
};

// The engine's view of the app, drawn into a window of its own. Destroying the
// controller shuts the view and its engine down.
class ViewController {
public:
    virtual ~ViewController() = default;
    // None when the engine could not be started.
    [[nodiscard]] virtual Engine* GetEngine() = 0;
    // The view's window; none when the view could not be made.
    [[nodiscard]] virtual HWND GetViewWindow() = 0;
    virtual void ForceRedraw() = 0;
    // Offers a message of the top-level window; the result when the view handled it.
    virtual std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message,
                                                            WPARAM wparam, LPARAM lparam) = 0;
};

// Defined by the engine's side.
[[nodiscard]] std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                                   const EngineProject& project);
[[nodiscard]] UINT GetDpiForMonitorOfEngine(HMONITOR monitor);
void ResyncEngineOutputStreams();
