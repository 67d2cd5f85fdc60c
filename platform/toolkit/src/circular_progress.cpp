/*
 * Draws progress as an arc when the value is known and as a spinning arc when it is not, which a
 * value of -1 stands for. The animation timer runs only while the widget is visible without a
 * known value; m_timer is 0 whenever no timer runs, and setValue, showEvent and hideEvent all keep
 * to that.
 */
#include <toolkit/accessibility.h>
#include <toolkit/circular_progress.h>
#include <toolkit/theme.h>

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace tk {

CircularProgress::CircularProgress(int diameter, QWidget* parent)
    : QWidget(parent), m_diameter(diameter), m_stroke(qMax(2.0, diameter / 10.0)),
      m_color(Theme::color(Theme::colors().primary)) {
    setFixedSize(diameter, diameter);
    // Clicks pass through to whatever lies beneath, such as a button the spinner covers.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CircularProgress::setValue(double value) {
    const double before = m_value;
    // Any negative value becomes -1 and anything above 1 becomes 1, so 1.5 shows a full ring.
    m_value = value < 0 ? -1 : qMin(1.0, value);
    announceProgress(this, before, m_value);
    if (m_value >= 0 && m_timer) {
        killTimer(m_timer);
        // A hidden widget gets no timer here; showEvent starts it later.
        m_timer = 0;
    } else if (m_value < 0 && !m_timer && isVisible()) {
        m_timer = startTimer(16);
    }
    update();
}

void CircularProgress::setColor(const QColor& color) {
    m_color = color;
    update();
}

void CircularProgress::setPhase(double phase) {
    m_phase = phase;
    update();
}

void CircularProgress::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half the stroke lies outside the path, so the inset keeps it, plus a pixel for smoothing,
    // within the widget.
    const qreal inset = m_stroke / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPen pen(m_color, m_stroke, Qt::SolidLine, Qt::RoundCap);
    if (m_value >= 0) {
        QPen track(Theme::color(Theme::colors().secondaryContainer), m_stroke);
        p.setPen(track);
        p.drawEllipse(r);
        p.setPen(pen);
        // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
        // starts at the top and the minus sign runs it clockwise: 0.25 gives -1440, a quarter
        // turn.
        p.drawArc(r, 90 * 16, -int(m_value * 360 * 16));
        return;
    }
    // A head that rotates while the arc grows and shrinks.
    const double t = m_phase;
    // The arc is 30 degrees long at phase 0, grows to 270 at 0.5 and shrinks back to 30 towards 1.
    const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(t * 2 * M_PI));
    const double start = 90 - t * 360 * 1.6;
    p.setPen(pen);
    p.drawArc(r, int(start * 16), -int(sweep * 16));
}

void CircularProgress::showEvent(QShowEvent*) {
    if (m_value < 0 && !m_timer)
        m_timer = startTimer(16);
}

void CircularProgress::hideEvent(QHideEvent*) {
    if (m_timer) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void CircularProgress::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_timer)
        return;
    // Each tick counts as 16 ms of an 1800 ms cycle, however late it arrives; fmod keeps the phase
    // below 1.
    m_phase = std::fmod(m_phase + 16.0 / 1800.0, 1.0);
    update();
}

} // namespace tk
