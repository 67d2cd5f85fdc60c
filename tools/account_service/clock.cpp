/*
 * Shifts the system's time by the sum of all advances.
 */
#include "clock.h"

#include <QDateTime>

qint64 Clock::nowMs() const {
    return QDateTime::currentMSecsSinceEpoch() + m_offsetMs.load(std::memory_order_relaxed);
}

void Clock::advance(qint64 milliseconds) {
    // Zero or less is silently ignored.
    if (milliseconds > 0)
        m_offsetMs.fetch_add(milliseconds, std::memory_order_relaxed);
}
