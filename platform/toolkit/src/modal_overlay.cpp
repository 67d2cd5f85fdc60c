/*
 * A dimmed layer over the application root that holds a card and hands back a result. A caller
 * awaits open(), which records the focus, adds the overlay to the root and suspends until close()
 * completes the shared completion. Closing removes the overlay, restores the focus, delivers the
 * result and schedules deletion, so an overlay is used once. While it is open, Tab, keys and mouse
 * presses are kept from the widgets behind it.
 */
#include <toolkit/app_root.h>
#include <toolkit/modal_overlay.h>
#include <toolkit/overlay_host.h>
#include <toolkit/snack_area.h>

#include "completion_p.h"
#include "logging_p.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>

namespace tk {

ModalOverlay::ModalOverlay(QWidget* parent)
    : QWidget(parent), m_card(new QFrame(this)), m_scrim(0, 0, 0, 82),
      m_completion(std::make_shared<Completion>()) {
    m_card->setObjectName(QStringLiteral("tkOverlayCard"));
    m_card->setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    // Lets eventFilter notice when the card's contents ask for a new size.
    m_card->installEventFilter(this);
    hide();
}

void ModalOverlay::relayoutCard() {
    const QRect geometry = cardGeometry(rect());
    // A layout request that changes nothing ends here, moving neither the card nor the snacks.
    if (geometry == m_card->geometry())
        return;
    m_card->setGeometry(geometry);
    if (AppRoot* root = AppRoot::of(this))
        root->snacks()->place();
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && m_open)
        QMetaObject::invokeMethod(this, &ModalOverlay::relayoutCard, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

ModalOverlay::~ModalOverlay() {
    // Stops eventFilter from queuing relayouts during destruction. Completing with an empty result
    // keeps a caller from waiting forever when the overlay goes away without close().
    m_open = false;
    m_completion->complete({});
}

void ModalOverlay::setDismissible(bool dismissible) {
    m_barrierDismissible = dismissible;
    m_escapeDismissible = dismissible;
}

QCoro::Task<QVariant> ModalOverlay::open(QWidget* context) {
    // This copy lives in the coroutine frame, so the completion outlasts the overlay, which may be
    // deleted before the caller resumes.
    auto completion = m_completion;
    AppRoot* root = AppRoot::of(context);
    if (!root)
        root = AppRoot::of(nullptr);
    if (!root) {
        qCWarning(lcUi) << "no application root to show an overlay in";
        deleteLater();
        co_return QVariant();
    }
    // Must be read before the overlay is added and takes the focus, or close() would have nothing
    // right to return to.
    m_previousFocus = QApplication::focusWidget();
    m_open = true;
    root->overlays()->add(this);
    // Right after a window of the platform (a file picker) the program's window may not be active
    // again: without it the focus below would be set but never shown nor followed by Tab.
    if (!window()->isActiveWindow() && !QApplication::activeModalWidget())
        window()->activateWindow();
    focusInitial();
    co_return co_await CompletionAwaiter(completion);
}

void ModalOverlay::focusInitial() {
    QWidget* focus = m_initialFocus ? m_initialFocus : defaultFocus();
    if (focus)
        focus->setFocus(Qt::OtherFocusReason);
    else
        m_card->setFocus(Qt::OtherFocusReason);
}

void ModalOverlay::close(const QVariant& result) {
    if (!m_open)
        return;
    // Cleared first, so a second or nested close() returns at once.
    m_open = false;
    if (AppRoot* root = AppRoot::of(this))
        root->overlays()->remove(this);
    hide();
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    // The focus is already back when the result is delivered, so an overlay opened next by the
    // caller records the right widget.
    m_completion->complete(result);
    // Deferred because close() can be called from the overlay's own event handlers, which are
    // still running.
    deleteLater();
}

void ModalOverlay::escape() {
    if (m_escapeDismissible)
        close();
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_scrim);
}

void ModalOverlay::mousePressEvent(QMouseEvent* event) {
    // Accepted even when nothing closes, so the press does not pass on to the parent. Presses
    // inside the card can arrive here too, hence the geometry test.
    event->accept();
    if (!m_card->geometry().contains(event->position().toPoint()) && m_barrierDismissible)
        close();
}

void ModalOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayoutCard();
}

void ModalOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        activateDefault();
        return;
    }
    event->accept();
}

bool ModalOverlay::focusNextPrevChild(bool next) {
    // Tab cycles inside the overlay only.
    QList<QWidget*> chain;
    for (QWidget* w : m_card->findChildren<QWidget*>())
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            chain.append(w);
    if (chain.isEmpty())
        return true;
    // findChildren is not in focus order: follow the window's focus chain instead.
    QList<QWidget*> ordered;
    QWidget* start = chain.first();
    QWidget* w = start;
    do {
        if (chain.contains(w))
            ordered.append(w);
        w = w->nextInFocusChain();
    } while (w && w != start && ordered.size() < chain.size());
    if (ordered.isEmpty())
        ordered = chain;
    int index = ordered.indexOf(QApplication::focusWidget());
    // Wraps both ways: with 3 stops, next from 2 gives (2+1+3)%3 = 0, and back from 0 gives
    // (0-1+3)%3 = 2. If the focus is on none of them, the first stop is taken.
    index = index < 0 ? 0 : (index + (next ? 1 : -1) + int(ordered.size())) % int(ordered.size());
    ordered[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace tk
