#pragma once

#include <QtGlobal>

#include <atomic>

// The service's time, in milliseconds since the epoch: the system's, plus an offset that only a test
// moves (a token's expiry is then seen without waiting for it). Shared by every thread.
class Clock {
public:
    qint64 nowMs() const;
    // Moves this clock forward (never back: what expired stays expired).
    void advance(qint64 milliseconds);

private:
    std::atomic<qint64> m_offsetMs{0};
};
