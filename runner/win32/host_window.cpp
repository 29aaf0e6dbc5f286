/*
 * Ties the engine's view to the native window's life. Creation builds the controller, registers
 * the plugins and attaches the view; destruction drops the controller. Messages are offered to the
 * view first and reach the base class only when it returns no result.
 */
#include "host_window.h"

#include "native_plugins.h"

HostWindow::HostWindow(const EngineProject& project)
    : m_project(project) {}

bool HostWindow::OnCreated() {
    if (!Win32Window::OnCreated())
        return false;
    const RECT frame = ClientRect();
    m_controller =
        CreateViewController(frame.right - frame.left, frame.bottom - frame.top, m_project);
    if (!m_controller || !m_controller->GetEngine() || !m_controller->GetViewWindow())
        return false;
    RegisterNativePlugins(*m_controller->GetEngine());
    AttachContent(m_controller->GetViewWindow());
    // Set before the redraw below, so that the frame it brings finds the callback in place.
    m_controller->GetEngine()->SetNextFrameCallback([this] { Show(); });
    // The engine may not draw before something asks it to.
    m_controller->ForceRedraw();
    return true;
}

// Can run twice for one window, from Destroy and from WM_DESTROY; resetting an empty pointer does
// nothing.
void HostWindow::OnDestroying() {
    m_controller.reset();
}

LRESULT HostWindow::HandleMessage(HWND window, UINT message, WPARAM wparam,
                                  LPARAM lparam) noexcept {
    if (m_controller) {
        if (const std::optional<LRESULT> result =
                m_controller->HandleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    if (message == WM_FONTCHANGE && m_controller && m_controller->GetEngine())
        m_controller->GetEngine()->ReloadSystemFonts();
    return Win32Window::HandleMessage(window, message, wparam, lparam);
}
