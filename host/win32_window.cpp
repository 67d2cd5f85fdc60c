#include "win32_window.h"

#include "resource.h"

#include <dwmapi.h>
#include <plivora_engine.h>

namespace {

// The immersive dark mode attribute of the desktop window manager.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr const wchar_t kWindowClassName[] = L"PLIVORA_HOST_WINDOW";
constexpr const wchar_t kThemeKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr const wchar_t kThemeValue[] = L"AppsUseLightTheme";

int g_liveWindows = 0;
bool g_classRegistered = false;

int scale(int source, double factor) {
    return static_cast<int>(source * factor);
}

// Frames and title bars follow the monitor's DPI where the system offers it.
void enableNonClientDpiScaling(HWND window) {
    HMODULE user32 = ::LoadLibraryA("User32.dll");
    if (!user32)
        return;
    using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
    auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
        reinterpret_cast<void (*)()>(::GetProcAddress(user32, "EnableNonClientDpiScaling")));
    if (enable)
        enable(window);
    ::FreeLibrary(user32);
}

void registerWindowClass(WNDPROC procedure) {
    if (g_classRegistered)
        return;
    WNDCLASSW windowClass{};
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kWindowClassName;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.hIcon = ::LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(IDI_APP_ICON));
    windowClass.hbrBackground = nullptr;
    windowClass.lpszMenuName = nullptr;
    windowClass.lpfnWndProc = procedure;
    ::RegisterClassW(&windowClass);
    g_classRegistered = true;
}

void unregisterWindowClass() {
    ::UnregisterClassW(kWindowClassName, ::GetModuleHandleW(nullptr));
    g_classRegistered = false;
}

} // namespace

Win32Window::Win32Window() {
    ++g_liveWindows;
}

Win32Window::~Win32Window() {
    --g_liveWindows;
    destroy();
}

int Win32Window::liveWindowCount() {
    return g_liveWindows;
}
bool Win32Window::windowClassRegistered() {
    return g_classRegistered;
}
const wchar_t* Win32Window::windowClassName() {
    return kWindowClassName;
}

bool Win32Window::create(const std::wstring& title, const Point& origin, const Size& size) {
    destroy();
    registerWindowClass(&Win32Window::wndProc);

    const POINT target{static_cast<LONG>(origin.x), static_cast<LONG>(origin.y)};
    HMONITOR monitor = ::MonitorFromPoint(target, MONITOR_DEFAULTTONEAREST);
    const UINT dpi = PlivoraGetDpiForMonitor(monitor);
    const double factor = dpi / 96.0;

    HWND window =
        ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, scale(origin.x, factor),
                          scale(origin.y, factor), scale(size.width, factor), scale(size.height, factor),
                          nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme(window);
    return onCreate();
}

void Win32Window::destroy() {
    onDestroy();
    if (m_windowHandle) {
        ::DestroyWindow(m_windowHandle);
        m_windowHandle = nullptr;
    }
    if (g_liveWindows == 0)
        unregisterWindowClass();
}

void Win32Window::setChildContent(HWND content) {
    m_childContent = content;
    ::SetParent(content, m_windowHandle);
    const RECT frame = clientArea();
    ::MoveWindow(content, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top, true);
    ::SetFocus(m_childContent);
}

void Win32Window::show() {
    ::ShowWindow(m_windowHandle, SW_SHOWNORMAL);
}

RECT Win32Window::clientArea() const {
    RECT frame{};
    ::GetClientRect(m_windowHandle, &frame);
    return frame;
}

bool Win32Window::onCreate() {
    return true;
}

void Win32Window::onDestroy() {}

LRESULT CALLBACK Win32Window::wndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        enableNonClientDpiScaling(window);
        static_cast<Win32Window*>(create->lpCreateParams)->m_windowHandle = window;
    } else if (Win32Window* that = fromHandle(window)) {
        return that->messageHandler(window, message, wparam, lparam);
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

Win32Window* Win32Window::fromHandle(HWND window) noexcept {
    return reinterpret_cast<Win32Window*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT Win32Window::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    switch (message) {
    case WM_DESTROY:
        m_windowHandle = nullptr;
        destroy();
        if (m_quitOnClose)
            ::PostQuitMessage(0);
        return 0;
    case WM_DPICHANGED: {
        auto* suggested = reinterpret_cast<RECT*>(lparam);
        ::SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                       suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE: {
        const RECT frame = clientArea();
        if (m_childContent != nullptr)
            ::MoveWindow(m_childContent, frame.left, frame.top, frame.right - frame.left,
                         frame.bottom - frame.top, TRUE);
        return 0;
    }
    case WM_ACTIVATE:
        if (m_childContent != nullptr)
            ::SetFocus(m_childContent);
        return 0;
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        applyTitleBarTheme(window);
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

void Win32Window::applyTitleBarTheme(HWND window) {
    DWORD light = 0;
    DWORD size = sizeof(light);
    const LSTATUS result =
        ::RegGetValueW(HKEY_CURRENT_USER, kThemeKey, kThemeValue, RRF_RT_REG_DWORD, nullptr, &light, &size);
    if (result != ERROR_SUCCESS)
        return;
    const BOOL dark = light == 0 ? TRUE : FALSE;
    ::DwmSetWindowAttribute(window, kDwmUseImmersiveDarkMode, &dark, sizeof(dark));
}
