#pragma once
#include "engine.h"
#include "view.h"

#include <plivora_engine.h>

#include <memory>
#include <optional>

namespace plivora {

// Creates the view and starts the engine with it; owns both. engine() and view() are null when the
// creation failed ("Failed to create view controller." is then on stderr).
class ViewController {
public:
    ViewController(int width, int height, const EngineDescription& description);
    ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    Engine* engine() const { return m_engine.get(); }
    View* view() const { return m_view.get(); }

    void forceRedraw();
    // The result when the engine handled the message; nothing otherwise.
    std::optional<LRESULT> handleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

private:
    std::unique_ptr<Engine> m_engine;
    std::unique_ptr<View> m_view;
    PlivoraViewControllerRef m_controller = nullptr;
};

} // namespace plivora
