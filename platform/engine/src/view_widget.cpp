/*
 * Draws the view's frames and runs each frame callback once after a drawing. A request goes
 * through update() and paintEvent while the widget is visible, and through a zero timer to
 * drawHiddenFrame while it is hidden. Both paths end in fireFrameCallbacks, and a flag for each
 * kind of timer keeps requests from piling up. The view also remembers which inner widget last had
 * the focus.
 */
#include "view_widget.h"

#include <QApplication>
#include <QFocusEvent>
#include <QImage>
#include <QTimer>

namespace plivora::engine {

ViewWidget::ViewWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);
    // Focus that moves to another window or to the view itself leaves m_lastFocus alone, so
    // focusInEvent can still find the control.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (now && now != this && isAncestorOf(now))
            m_lastFocus = now;
    });
}

void ViewWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::MouseFocusReason)
        return;
    QWidget* last = m_lastFocus.data();
    if (last && isAncestorOf(last) && last->isVisible() && last->isEnabled() &&
        last->focusPolicy() != Qt::NoFocus)
        last->setFocus(reason);
}

void ViewWidget::addFrameCallback(std::function<void()> callback) {
    m_frameCallbacks.push_back(std::move(callback));
    requestFrame();
}

void ViewWidget::requestFrame() {
    if (isVisible()) {
        update();
        return;
    }
    if (m_hiddenFrameScheduled)
        return;
    m_hiddenFrameScheduled = true;
    QTimer::singleShot(0, this, &ViewWidget::drawHiddenFrame);
}

void ViewWidget::paintEvent(QPaintEvent*) {
    // The children paint after this widget; the callbacks run once the whole frame is out.
    if (!m_frameCallbacks.empty() && !m_fireScheduled) {
        m_fireScheduled = true;
        QTimer::singleShot(0, this, &ViewWidget::fireFrameCallbacks);
    }
}

void ViewWidget::drawHiddenFrame() {
    m_hiddenFrameScheduled = false;
    // The view may have been shown since the timer was set; a normal repaint then takes over.
    if (isVisible()) {
        update();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    QImage frame(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    if (frame.isNull()) // an empty view still produces a frame
        frame = QImage(1, 1, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    render(&frame);
    // An empty view may get no paintEvent from render(), so the callbacks are scheduled here too,
    // unless paintEvent already did.
    if (!m_frameCallbacks.empty() && !m_fireScheduled) {
        m_fireScheduled = true;
        QTimer::singleShot(0, this, &ViewWidget::fireFrameCallbacks);
    }
}

void ViewWidget::fireFrameCallbacks() {
    m_fireScheduled = false;
    std::vector<std::function<void()>> callbacks;
    // Emptied before the loop: a callback that asks for another frame adds to the member list, not
    // to the one being walked.
    callbacks.swap(m_frameCallbacks);
    for (auto& callback : callbacks)
        callback();
}

} // namespace plivora::engine
