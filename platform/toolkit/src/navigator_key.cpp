/*
 * Answers whether a widget still belongs to something on show. The nearest enclosing Page or
 * ModalOverlay decides, and StillShown wraps that test as a bool for code that resumes after a
 * wait.
 */
#include <toolkit/modal_overlay.h>
#include <toolkit/navigator.h>
#include <toolkit/navigator_key.h>
#include <toolkit/page.h>
#include <toolkit/still_shown.h>

namespace tk {

Page* NavigatorKey::currentContext() const {
    if (!m_navigator)
        return nullptr;
    Page* page = m_navigator->top();
    return page && page->isMounted() ? page : nullptr;
}

// A null context, or a widget inside neither kind of container, counts as not mounted.
bool NavigatorKey::isMounted(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        if (auto* page = qobject_cast<const Page*>(w))
            return page->isMounted();
        if (auto* overlay = qobject_cast<const ModalOverlay*>(w))
            return overlay->isOpen();
    }
    return false;
}

NavigatorKey& plivoraNavigatorKey() {
    static NavigatorKey key;
    return key;
}

StillShown::operator bool() const {
    return m_context && NavigatorKey::isMounted(m_context);
}

} // namespace tk
