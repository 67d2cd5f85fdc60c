/*
 * Stacks modal overlays over one root widget, in the order they were added. Entries may become
 * null or closed while still listed, so top(), count() and layout() check them as they go.
 */
#include <toolkit/modal_overlay.h>
#include <toolkit/overlay_host.h>
#include <toolkit/snack_area.h>

namespace tk {

OverlayHost::OverlayHost(QWidget* root) : QObject(root), m_root(root) {}

void OverlayHost::add(ModalOverlay* overlay) {
    m_overlays.append(overlay);
    // setParent() hides the widget, so show() has to come after it.
    overlay->setParent(m_root);
    overlay->setGeometry(m_root->rect());
    overlay->show();
    overlay->raise();
    // Messages stay readable above dialogs.
    if (auto* snacks = m_root->findChild<SnackArea*>(QString(), Qt::FindDirectChildrenOnly))
        snacks->raise();
    emit changed();
}

// Only forgets the overlay: hiding or deleting it is left to others. Null entries are swept out as
// well.
void OverlayHost::remove(ModalOverlay* overlay) {
    m_overlays.removeAll(overlay);
    m_overlays.removeAll(nullptr);
    emit changed();
}

ModalOverlay* OverlayHost::top() const {
    // Searched from the end, so the open overlay added last wins.
    for (auto it = m_overlays.crbegin(); it != m_overlays.crend(); ++it)
        if (*it && (*it)->isOpen())
            return *it;
    return nullptr;
}

int OverlayHost::count() const {
    int n = 0;
    for (const auto& overlay : m_overlays)
        n += overlay && overlay->isOpen();
    return n;
}

void OverlayHost::layout() {
    for (const auto& overlay : m_overlays)
        if (overlay)
            overlay->setGeometry(m_root->rect());
}

} // namespace tk
