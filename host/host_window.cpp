/*
 * Ties the engine's view to a native top-level window. Creation builds the view controller at the
 * client area's size, registers the plug-ins, then embeds the view; a failed step returns false.
 * Messages go to the controller first and reach the base class only if it gives no result.
 * Destruction drops the controller before the base class cleans up.
 */
#include "host_window.h"

HostWindow::HostWindow(const plivora::EngineDescription& description) : m_description(description) {}

HostWindow::~HostWindow() {
    m_viewController = nullptr;
}

bool HostWindow::onCreate() {
    if (!Win32Window::onCreate())
        return false;
    const RECT frame = clientArea();
    m_viewController = std::make_unique<plivora::ViewController>(frame.right - frame.left,
                                                                 frame.bottom - frame.top, m_description);
    if (!m_viewController->engine() || !m_viewController->view())
        return false;
    if (!PluginRegistrant::registerPlugins(*m_viewController->engine()))
        return false;
    setChildContent(m_viewController->view()->nativeWindow());
    // Hidden until the application has drawn its first frame.
    m_viewController->engine()->setNextFrameCallback([this] { show(); });
    // Comes after the callback is set, so that the frame it asks for can lead to show().
    m_viewController->forceRedraw();
    return true;
}

void HostWindow::onDestroy() {
    if (m_viewController)
        m_viewController = nullptr;
    Win32Window::onDestroy();
}

LRESULT HostWindow::messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept {
    if (m_viewController) {
        // An engaged result ends the handling here, even when its value is 0.
        if (std::optional<LRESULT> result =
                m_viewController->handleTopLevelWindowProc(window, message, wparam, lparam))
            return *result;
    }
    switch (message) {
    case WM_FONTCHANGE:
        if (m_viewController && m_viewController->engine())
            m_viewController->engine()->reloadSystemFonts();
        break;
    }
    return Win32Window::messageHandler(window, message, wparam, lparam);
}
