/*
 * Counts refusals by kind under a mutex and logs outside it, so a slow log does not hold up other
 * threads.
 */
#include "refusal_log.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRefusals, "plivora.service.refusals", QtWarningMsg)

void RefusalLog::note(const QString& kind) {
    const auto now = std::chrono::steady_clock::now();
    qint64 count = 0;
    {
        const std::lock_guard lock(m_mutex);
        Kind& entry = m_kinds[kind];
        ++entry.count;
        if (entry.everTold && now - entry.told < std::chrono::minutes(1))
            return;
        // Muted calls stay counted: one line says 1, then after 40 muted refusals the next says
        // 41.
        count = entry.count;
        entry.count = 0;
        entry.told = now;
        entry.everTold = true;
    }
    qCWarning(lcRefusals).noquote() << kind << ":" << count
                                    << "refused since the last report (at most one a minute)";
}
