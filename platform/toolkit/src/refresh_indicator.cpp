/*
 * Adds pull-to-refresh to a scroll area by filtering the events of its viewport. A mouse drag or
 * upward wheel turns at the top of the content feed setPull(), which moves and fills the spinner;
 * reaching the threshold starts refresh(). While m_refreshing is set the spinner belongs to the
 * running refresh and pulls no longer alter it. Drags and wheel turns keep separate state, and a
 * timer drops a wheel pull that stops short.
 */
#include <toolkit/circular_progress.h>
#include <toolkit/refresh_indicator.h>
#include <toolkit/theme.h>

#include "logging_p.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimerEvent>
#include <QWheelEvent>

namespace tk {

namespace {
constexpr int spinnerSize = 40;
} // namespace

RefreshIndicator::RefreshIndicator(QAbstractScrollArea* area, Refresh refresh)
    : QObject(area), m_area(area), m_refresh(std::move(refresh)),
      m_spinner(new CircularProgress(spinnerSize, area)) {
    setObjectName(QStringLiteral("tkRefreshIndicator"));
    m_spinner->setStrokeWidth(3);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->hide();
    area->viewport()->installEventFilter(this);
    // The area is watched as well as its viewport, since a resize has to re-centre the spinner.
    area->installEventFilter(this);
}

// The indicator is a child of the area, which deletes it; the returned pointer need not be kept.
RefreshIndicator* RefreshIndicator::attach(QAbstractScrollArea* area, Refresh refresh) {
    return new RefreshIndicator(area, std::move(refresh));
}

RefreshIndicator* RefreshIndicator::find(QWidget* widget) {
    if (!widget)
        return nullptr;
    QList<QAbstractScrollArea*> areas;
    if (auto* area = qobject_cast<QAbstractScrollArea*>(widget))
        areas.append(area);
    areas += widget->findChildren<QAbstractScrollArea*>();
    // The widget itself is tried before its descendants. Hidden areas are skipped, so the
    // indicator found belongs to content on show.
    for (QAbstractScrollArea* area : areas)
        if (area->isVisible())
            if (auto* indicator = area->findChild<RefreshIndicator*>(QString(), Qt::FindDirectChildrenOnly))
                return indicator;
    return nullptr;
}

QCoro::Task<> RefreshIndicator::refresh() {
    if (m_refreshing || !m_refresh)
        co_return;
    // The area, and this object with it, can be destroyed during the wait. The guarded pointer is
    // tested before members are touched again.
    QPointer<RefreshIndicator> self(this);
    m_refreshing = true;
    // Puts the spinner at its lowest position even when the refresh was started from code with no
    // pull.
    m_pull = threshold;
    place();
    m_spinner->setValue(-1);
    m_spinner->show();
    m_spinner->raise();
    emit refreshingChanged(true);
    try {
        co_await m_refresh();
    } catch (const std::exception& e) {
        // The refresh reports its own failures; this only keeps the indicator consistent.
        qCWarning(lcUi) << "refresh failed:" << e.what();
    }
    if (!self)
        co_return;
    m_refreshing = false;
    m_spinner->hide();
    m_pull = 0;
    emit refreshingChanged(false);
}

bool RefreshIndicator::atTop() const {
    // An area with nothing to scroll has equal minimum and value, so it counts as being at the
    // top.
    return m_area && m_area->verticalScrollBar()->value() <= m_area->verticalScrollBar()->minimum();
}

void RefreshIndicator::setPull(double distance) {
    m_pull = qBound(0.0, distance, threshold * 1.5);
    if (m_refreshing)
        return;
    if (m_pull <= 0) {
        m_spinner->hide();
        return;
    }
    // The arc fills to at most 0.8 during a pull, however far it goes; half the threshold gives
    // 0.4.
    m_spinner->setValue(qMin(1.0, m_pull / threshold) * 0.8);
    place();
    m_spinner->show();
    m_spinner->raise();
}

void RefreshIndicator::place() {
    if (!m_area)
        return;
    const QRect viewport = m_area->viewport()->geometry();
    // The spinner moves 0.6 pixels per pixel pulled and stops at the threshold. With the viewport
    // at y 0, a pull of 50 within the threshold gives 30 - 20 + 8 = 18; a pull of 10 gives -6,
    // which is held at 4.
    const int y = viewport.top() + int(qMin<double>(m_pull, threshold) * 0.6) - spinnerSize / 2 + 8;
    m_spinner->move(viewport.center().x() - spinnerSize / 2, qMax(viewport.top() + 4, y));
}

bool RefreshIndicator::eventFilter(QObject* watched, QEvent* event) {
    if (!m_area)
        return false;
    if (watched == m_area) {
        if (event->type() == QEvent::Resize)
            place();
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_pulling = false;
            m_pressPos = mouse->position().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed || m_refreshing)
            return false;
        const int dy = mouse->position().toPoint().y() - m_pressPos.y();
        // A drag becomes a pull only past 8 pixels downwards, so clicks with a slight tremor still
        // reach the content.
        if (!m_pulling && dy > 8 && atTop())
            m_pulling = true;
        if (m_pulling) {
            setPull(dy);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        // Both values are read before the flags are reset. The release is swallowed only after a
        // pull, as its moves were; an ordinary click passes through.
        const bool pulled = m_pulling && m_pull >= threshold;
        const bool wasPulling = m_pulling;
        m_pressed = false;
        m_pulling = false;
        if (pulled)
            refresh();
        else if (!m_refreshing)
            setPull(0);
        return wasPulling;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->pixelDelta().y();
        if (m_refreshing || dy <= 0 || !atTop()) {
            // Turning the other way, or leaving the top, cancels a wheel pull that has begun.
            if (!m_refreshing && m_wheelPull > 0) {
                m_wheelPull = 0;
                setPull(0);
            }
            return false;
        }
        // Scrolling up while already at the top pulls; one notch is 120, two notches refresh.
        m_wheelPull += dy * 0.3;
        setPull(m_wheelPull);
        if (m_wheelTimer)
            killTimer(m_wheelTimer);
        // Each wheel event restarts the 400 ms wait, so the pull is dropped only after the wheel
        // has been still that long.
        m_wheelTimer = startTimer(400);
        if (m_wheelPull >= threshold) {
            m_wheelPull = 0;
            refresh();
        }
        return true;
    }
    default:
        return false;
    }
}

void RefreshIndicator::timerEvent(QTimerEvent* event) {
    if (event->timerId() != m_wheelTimer)
        return;
    killTimer(m_wheelTimer);
    m_wheelTimer = 0;
    // The wheel stopped short of a refresh: the pull springs back.
    m_wheelPull = 0;
    // During a refresh setPull(0) would clear m_pull, and the next resize would place the running
    // spinner too high.
    if (!m_refreshing)
        setPull(0);
}

} // namespace tk
