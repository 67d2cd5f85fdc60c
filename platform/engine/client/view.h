#pragma once
#include <plivora_engine.h>

namespace plivora {

// The engine's view; it lives in a native child window.
class View {
public:
    explicit View(PlivoraViewRef view) : m_view(view) {}

    HWND nativeWindow() const { return PlivoraViewGetHWND(m_view); }

private:
    PlivoraViewRef m_view;
};

} // namespace plivora
