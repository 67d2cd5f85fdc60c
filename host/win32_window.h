#pragma once
#include <windows.h>

#include <cstdint>
#include <string>

// A top-level window of the host: window class, DPI-scaled placement, title-bar theme, and the messages
// that every window of the program handles the same way.
class Win32Window {
public:
    struct Point {
        std::int32_t x;
        std::int32_t y;
    };
    struct Size {
        std::int32_t width;
        std::int32_t height;
    };

    Win32Window();
    virtual ~Win32Window();
    Win32Window(const Win32Window&) = delete;
    Win32Window& operator=(const Win32Window&) = delete;

    // Creates the window (hidden) at `origin` with `size`, both in logical pixels scaled for the monitor
    // of `origin`. Destroys an earlier window of this object first. False when the window or its content
    // cannot be created.
    bool create(const std::wstring& title, const Point& origin, const Size& size);
    // Runs on-destroy, destroys the window, and unregisters the window class once no window object lives.
    void destroy();
    // Makes `content` a child of the window that fills its client area and has the keyboard focus.
    void setChildContent(HWND content);
    void show();
    HWND handle() const { return m_windowHandle; }
    // Ends the message loop when the window is destroyed.
    void setQuitOnClose(bool quitOnClose) { m_quitOnClose = quitOnClose; }
    RECT clientArea() const;

    // The process-wide state of the window class.
    // The window's rectangle on its monitor: `wanted` cut to the work area (the screen without the
    // task bar), its top-left corner inside it, and never smaller than `minimum` (all physical pixels).
    static RECT fitToWorkArea(const RECT& wanted, const RECT& work, const Size& minimum);

    static int liveWindowCount();
    static bool windowClassRegistered();
    static const wchar_t* windowClassName();

protected:
    virtual LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    virtual bool onCreate();
    virtual void onDestroy();

private:
    static LRESULT CALLBACK wndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept;
    static Win32Window* fromHandle(HWND window) noexcept;
    static void applyTitleBarTheme(HWND window);

    bool m_quitOnClose = false;
    HWND m_windowHandle = nullptr;
    HWND m_childContent = nullptr;
};
