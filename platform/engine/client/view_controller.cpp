#include "view_controller.h"

#include <iostream>

namespace plivora {

ViewController::ViewController(int width, int height, const EngineDescription& description) {
    m_engine = std::make_unique<Engine>(description);
    if (m_engine->ref())
        m_controller = PlivoraViewControllerCreate(width, height, m_engine->relinquish());
    if (!m_controller) {
        std::cerr << "Failed to create view controller." << std::endl;
        m_engine = nullptr;
        return;
    }
    m_view = std::make_unique<View>(PlivoraViewControllerGetView(m_controller));
}

ViewController::~ViewController() {
    if (m_controller)
        PlivoraViewControllerDestroy(m_controller);
}

void ViewController::forceRedraw() {
    if (m_controller)
        PlivoraViewControllerForceRedraw(m_controller);
}

std::optional<LRESULT> ViewController::handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                                LPARAM lparam) {
    LRESULT result = 0;
    if (m_controller &&
        PlivoraViewControllerHandleTopLevelWindowProc(m_controller, window, message, wparam, lparam, &result))
        return result;
    return std::nullopt;
}

} // namespace plivora
