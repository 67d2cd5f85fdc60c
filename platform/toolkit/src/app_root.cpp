/*
 * Holds the navigator, overlays and messages of one window and routes the keys that concern them
 * all. An application-wide event filter sees a key before the focused widget does: Tab moves the
 * focus on the page in view, while Esc and F5 go to handleKey, where an open overlay comes before
 * the pages. The same filter notices another window hiding, so that activation can come back here.
 * Roots also register in a shared list, which lets code without a widget find one.
 */
#include <toolkit/accessibility.h>
#include <toolkit/app_root.h>
#include <toolkit/focus_order.h>
#include <toolkit/modal_overlay.h>
#include <toolkit/navigator.h>
#include <toolkit/overlay_host.h>
#include <toolkit/page.h>
#include <toolkit/refresh_indicator.h>
#include <toolkit/snack_area.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>

namespace tk {

namespace {
QList<QPointer<AppRoot>>& roots() {
    static QList<QPointer<AppRoot>> list;
    return list;
}
} // namespace

AppRoot::AppRoot(NavigatorKey* key, QWidget* parent)
    : QWidget(parent), m_navigator(new Navigator(key, this)), m_overlays(new OverlayHost(this)),
      m_snacks(new SnackArea(this)) {
    roots().append(this);
    installAccessibility();
    qApp->installEventFilter(this);
    // A message moves out of the way of the sheet, dialog or bottom bar now on screen.
    connect(m_overlays, &OverlayHost::changed, m_snacks, &SnackArea::place);
    connect(m_navigator, &Navigator::topChanged, m_snacks, &SnackArea::place);
    setMinimumSize(320, 240);
}

AppRoot::~AppRoot() {
    qApp->removeEventFilter(this);
    // The QPointer to this root is still set here, as only the base destructors clear it, so the
    // comparison finds the entry.
    roots().removeAll(this);
}

// Climbs from the widget itself through its parents. A widget outside any root gives null; only a
// null argument falls back to the newest living root.
AppRoot* AppRoot::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (auto* root = qobject_cast<AppRoot*>(const_cast<QWidget*>(w)))
            return root;
    if (widget)
        return nullptr;
    auto& list = roots();
    list.removeAll(nullptr);
    return list.isEmpty() ? nullptr : list.last().data();
}

void AppRoot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_navigator->setGeometry(rect());
    m_overlays->layout();
    // Placed last, because messages keep clear of the overlays, which have just been laid out
    // anew.
    m_snacks->place();
}

void AppRoot::windowOfThePlatformClosed() {
    // Another window (a file picker, a message box) has gone: the program's window takes the
    // activation back, and the dialog in front of it the focus of its first control.
    QWidget* own = window();
    // Activation stays with a modal or popup window that is still open.
    if (!own->isVisible() || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return;
    own->raise();
    own->activateWindow();
    if (ModalOverlay* overlay = m_overlays->top()) {
        QWidget* focus = own->focusWidget();
        // Focus already inside the overlay is kept, so the user does not lose their place in it.
        if (!focus || !overlay->isAncestorOf(focus))
            overlay->focusInitial();
    }
}

bool AppRoot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide) {
        auto* closed = qobject_cast<QWidget*>(watched);
        const Qt::WindowType type = closed ? closed->windowType() : Qt::Widget;
        // The hide is still under way here, so the look at the remaining windows waits for the
        // event loop.
        if (closed && closed->isWindow() && closed != window() && (type == Qt::Dialog || type == Qt::Window))
            QTimer::singleShot(0, this, &AppRoot::windowOfThePlatformClosed);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift+Tab arrives as Backtab with Shift still set, so Shift is allowed there; Ctrl+Tab
    // matches neither case.
    const bool tab =
        (key->key() == Qt::Key_Tab && !(key->modifiers() & ~(Qt::KeypadModifier))) ||
        (key->key() == Qt::Key_Backtab && !(key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)));
    if (!tab && (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    if (!tab && key->key() != Qt::Key_Escape && key->key() != Qt::Key_F5)
        return false;
    // Only keys typed in this root's window; pop-up menus and lists handle their own Esc.
    auto* widget = qobject_cast<QWidget*>(watched);
    // Qt::Popup includes the Qt::Window bit, so the whole mask is compared; a plain nonzero test
    // would turn away ordinary windows too.
    if (!widget || widget->window() != window() || (widget->windowFlags() & Qt::Popup) == Qt::Popup)
        return false;
    if (widget != this && !isAncestorOf(widget) && widget != window())
        return false;
    // A key that a widget leaves unaccepted is offered to its parents and passes this filter
    // again. The focus check makes Tab act on the first pass only.
    if (tab) {
        // Tab follows the order on screen on the page in view; dialogs and sheets keep their own.
        if (m_overlays->top() || widget != QApplication::focusWidget())
            return false;
        if (auto* edit = qobject_cast<QPlainTextEdit*>(widget); edit && !edit->tabChangesFocus())
            return false;
        if (auto* edit = qobject_cast<QTextEdit*>(widget); edit && !edit->tabChangesFocus())
            return false;
        Page* page = m_navigator->top();
        return page && page->isAncestorOf(widget) && focusNextInOrder(page, key->key() == Qt::Key_Tab);
    }
    return handleKey(key->key());
}

// Returns true when the key is used up. An open overlay uses up F5 as well as Esc, so the page
// behind it neither refreshes nor goes back. Esc on a page that can't be popped returns false and
// travels on to the focused widget.
bool AppRoot::handleKey(int key) {
    if (ModalOverlay* overlay = m_overlays->top()) {
        if (key == Qt::Key_Escape)
            overlay->escape();
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (!m_navigator->canPop())
            return false;
        m_navigator->pop();
        return true;
    }
    if (RefreshIndicator* indicator = RefreshIndicator::find(m_navigator->top())) {
        indicator->refresh();
        return true;
    }
    return false;
}

} // namespace tk
