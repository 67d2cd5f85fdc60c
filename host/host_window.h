#pragma once
#include "plugin_registrant.h"
#include "win32_window.h"

#include <engine_description.h>
#include <view_controller.h>

#include <memory>

// The main window: it hosts the UI engine's view and shows itself when the first frame has been drawn.
class HostWindow : public Win32Window {
public:
    explicit HostWindow(const plivora::EngineDescription& description);
    ~HostWindow() override;

protected:
    LRESULT messageHandler(HWND window, UINT message, WPARAM wparam, LPARAM lparam) noexcept override;
    bool onCreate() override;
    void onDestroy() override;

private:
    plivora::EngineDescription m_description;
    std::unique_ptr<plivora::ViewController> m_viewController;
};
