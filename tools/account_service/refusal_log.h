#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <mutex>

// Refusals (throttled guesses, connections over their cap) told on the service's log at most once a
// minute for each kind, with their count since: a flood of them does not become a flood of lines.
class RefusalLog {
public:
    void note(const QString& kind);

private:
    struct Kind {
        qint64 count = 0;
        std::chrono::steady_clock::time_point told;
        bool everTold = false;
    };
    std::mutex m_mutex;
    QHash<QString, Kind> m_kinds;
};
