/*
 * A thin progress bar that fills up to a value from 0 to 1, or slides a segment along when the
 * value is negative. The sliding phase advances on a timer that runs only while the bar is both
 * indeterminate and visible; setValue and the show and hide events keep that rule together.
 */
#include <toolkit/accessibility.h>
#include <toolkit/linear_progress.h>
#include <toolkit/theme.h>

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace tk {

LinearProgress::LinearProgress(QWidget* parent) : QWidget(parent) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LinearProgress::setValue(double value) {
    const double before = m_value;
    // Any negative value becomes -1, the indeterminate mark, and values above 1 are cut to 1.
    m_value = value < 0 ? -1 : qMin(1.0, value);
    announceProgress(this, before, m_value);
    if (m_value >= 0 && m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    } else if (m_value < 0 && !m_timer && isVisible()) {
        m_timer = startTimer(16);
    }
    update();
}

void LinearProgress::setPhase(double phase) {
    m_phase = phase;
    update();
}

void LinearProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme& s = Theme::colors();
    const QRectF r = rect();
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::color(s.secondaryContainer));
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(Theme::color(s.primary));
    if (m_value >= 0) {
        p.drawRoundedRect(QRectF(r.left(), r.top(), r.width() * m_value, r.height()), 2, 2);
        return;
    }
    // The tail trails the head by 0.45 of the width, and both stop at the right edge. At width
    // 200, phase 0.5 draws from 50 to 140; phase 0.9 draws from 162 to 200.
    const double head = r.width() * (m_phase * 1.4);
    const double tail = r.width() * std::max(0.0, m_phase * 1.4 - 0.45);
    p.drawRoundedRect(
        QRectF(QPointF(std::min(tail, r.width()), r.top()), QPointF(std::min(head, r.width()), r.bottom())),
        2, 2);
}

void LinearProgress::showEvent(QShowEvent*) {
    if (m_value < 0 && !m_timer)
        m_timer = startTimer(16);
}

void LinearProgress::hideEvent(QHideEvent*) {
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void LinearProgress::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer)
        return;
    // Each tick adds 0.01, so a pass takes 100 ticks, about 1.6 seconds, and then wraps to 0.
    m_phase = std::fmod(m_phase + 16.0 / 1600.0, 1.0);
    update();
}

} // namespace tk
