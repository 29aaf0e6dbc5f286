#pragma once

#include "engine.h"
#include "win32_window.h"

#include <memory>

// The runner's window: the engine's view is its content, and it is shown only once the
// engine has drawn its first frame, so nobody sees it empty.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(const EngineProject& project);

protected:
    LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                          LPARAM lparam) noexcept override;
    bool OnCreated() override;
    void OnDestroying() override;

private:
    EngineProject m_project;
    std::unique_ptr<ViewController> m_controller;
};
