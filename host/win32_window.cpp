#include "win32_window.h"

#include "resource.h"

#include <dwmapi.h>
#include <plivora_engine.h>

#include <algorithm>
#include <utility>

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

// The smallest window, in logical pixels: every screen is laid out whole from this size up.
constexpr int kMinimumWidth = 640;
constexpr int kMinimumHeight = 480;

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

    RECT wanted{scale(origin.x, factor), scale(origin.y, factor), 0, 0};
    wanted.right = wanted.left + scale(size.width, factor);
    wanted.bottom = wanted.top + scale(size.height, factor);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (::GetMonitorInfoW(monitor, &info))
        wanted = fitToWorkArea(wanted, info.rcWork,
                               Size{scale(kMinimumWidth, factor), scale(kMinimumHeight, factor)});

    HWND window = ::CreateWindowExW(0, kWindowClassName, title.c_str(), WS_OVERLAPPEDWINDOW, wanted.left,
                                    wanted.top, wanted.right - wanted.left, wanted.bottom - wanted.top,
                                    nullptr, nullptr, ::GetModuleHandleW(nullptr), this);
    if (!window)
        return false;
    applyTitleBarTheme(window);
    return onCreate();
}

RECT Win32Window::fitToWorkArea(const RECT& wanted, const RECT& work, const Size& minimum) {
    // One axis: keep the start inside the work area and cut the length at its far edge; a length
    // below the minimum moves the start back (never before the work area's start) to make room.
    auto fit = [](LONG start, LONG length, LONG low, LONG high, LONG least) {
        start = std::clamp(start, low, std::max(low, high - 1));
        length = std::min(length, high - start);
        if (length < least) {
            start = std::max(low, high - least);
            length = least;
        }
        return std::pair{start, length};
    };
    const auto [left, width] =
        fit(wanted.left, wanted.right - wanted.left, work.left, work.right, minimum.width);
    const auto [top, height] =
        fit(wanted.top, wanted.bottom - wanted.top, work.top, work.bottom, minimum.height);
    return RECT{left, top, left + width, top + height};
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
    case WM_GETMINMAXINFO: {
        const double factor =
            PlivoraGetDpiForMonitor(::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST)) / 96.0;
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = scale(kMinimumWidth, factor);
        info->ptMinTrackSize.y = scale(kMinimumHeight, factor);
        return 0;
    }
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
