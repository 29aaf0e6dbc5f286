#pragma once

#include <windows.h>

#include <string>

// A top-level window of class RUNNER_WIN32_WINDOW: created hidden at a DPI-scaled
// size, its messages routed to HandleMessage, with one content child kept filling its
// client area.
class Win32Window {
public:
    struct Point {
        unsigned int x;
        unsigned int y;
    };
    struct Size {
        unsigned int width;
        unsigned int height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Origin and size are logical pixels (96 DPI), scaled for the monitor nearest the
    // origin. The window stays hidden until Show. False when it or OnCreated fails.
    bool Create(const std::wstring& title, const Point& origin, const Size& size);
    void Destroy();
    void Show();
    // Destroying the window then ends the message loop.
    void SetExitOnClose(bool exitOnClose);
    void AttachContent(HWND content);
    [[nodiscard]] RECT ClientRect() const;
    [[nodiscard]] HWND GetHandle() const { return m_window; }

    static LRESULT CALLBACK StaticWindowProc(HWND window, UINT message, WPARAM wparam,
                                             LPARAM lparam) noexcept;

protected:
    virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    // Runs once the window exists; false fails Create.
    virtual bool OnCreated();
    // Runs before the window goes, also when the system destroys it.
    virtual void OnDestroying();

private:
    static Win32Window* FromHandle(HWND window);

    HWND m_window = nullptr;
    HWND m_content = nullptr;
    bool m_exitOnClose = false;
};
