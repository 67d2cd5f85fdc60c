/*
 * Keeps one database row per digested key and uses it in two ways. fail() counts failures and sets
 * a blocking time, which waitFor() reads and clear() removes; take() counts events in a window
 * whose end sits in the same blocked_until column. The two read the columns differently, so a key
 * must serve only one of them. slowdownFor() derives a delay from the failure count without
 * writing anything.
 */
#include "throttle.h"

#include "clock.h"
#include "database.h"
#include "secret_hasher.h"

#include <stdexcept>

namespace {

constexpr qint64 kForgetAfterMs = 24 * 60 * 60 * 1000;

QString stored(const QString& key) {
    return SecretHasher::digest(key);
}

} // namespace

Throttle::Throttle(Database& database, const Clock& clock) : m_database(database), m_clock(clock) {}

qint64 Throttle::now() const {
    return m_clock.nowMs();
}

qint64 Throttle::waitFor(const QString& key) {
    const QVariant until =
        m_database.scalar(QStringLiteral("SELECT blocked_until FROM throttle WHERE key = ?"), {stored(key)});
    return until.isValid() ? qMax<qint64>(0, until.toLongLong() - now()) : 0;
}

qint64 Throttle::slowdownFor(const QString& key, const Rule& rule) {
    Database::Rows row =
        m_database.run(QStringLiteral("SELECT count, updated_at FROM throttle WHERE key = ?"), {stored(key)});
    // A count whose last failure is older than the window is ignored here, even though its row
    // stays until fail() restarts it or prune() deletes it.
    if (!row.next() || row.value(1).toLongLong() < now() - rule.windowMs)
        return 0;
    const qint64 count = row.value(0).toLongLong();
    if (count < rule.freeFailures)
        return 0;
    // With 100 free failures, a first delay of 250 and a maximum of 2000, a count of 99 gives 0,
    // 100 gives 250, 102 gives 1000 and 103 onwards 2000. The cap of 30 keeps the shift in range
    // for very large counts.
    const int doublings = int(qMin<qint64>(count - rule.freeFailures, 30));
    return qMin(rule.maxDelayMs, rule.firstDelayMs << doublings);
}

void Throttle::fail(const QString& key, const Rule& rule) {
    const qint64 at = now();
    Database::Transaction transaction(m_database);
    // One statement inserts or increments and returns the new count, so simultaneous failures are
    // each counted. After a window without failure the count restarts at 1.
    const qint64 count =
        m_database
            .scalar(QStringLiteral("INSERT INTO throttle (key, count, updated_at) VALUES (?, 1, ?) "
                                   "ON CONFLICT(key) DO UPDATE SET count = CASE WHEN throttle.updated_at < ? "
                                   "THEN 1 ELSE throttle.count + 1 END, updated_at = excluded.updated_at "
                                   "RETURNING count"),
                    {stored(key), at, at - rule.windowMs})
            .toLongLong();
    // The failure that reaches freeFailures already blocks: with 10 free failures, a first delay
    // of 10 minutes and a maximum of 60, the tenth closes the key for 10 minutes, the eleventh for
    // 20 and the thirteenth for 60.
    if (count >= rule.freeFailures) {
        const int doublings = int(qMin<qint64>(count - rule.freeFailures, 30));
        const qint64 delay = qMin(rule.maxDelayMs, rule.firstDelayMs << doublings);
        m_database.run(QStringLiteral("UPDATE throttle SET blocked_until = ? WHERE key = ?"),
                       {at + delay, stored(key)});
    }
    transaction.commit();
}

void Throttle::clear(const QString& key) {
    m_database.run(QStringLiteral("DELETE FROM throttle WHERE key = ?"), {stored(key)});
}

bool Throttle::take(const QString& key, int limit, qint64 windowMs) {
    const qint64 at = now();
    Database::Transaction transaction(m_database);
    // The key's row exists (an empty one, if new) and stays locked until the count is written: two
    // processes taking at once count one after the other.
    m_database.run(QStringLiteral("INSERT INTO throttle (key, count, updated_at, blocked_until) "
                                  "VALUES (?, 0, ?, 0) ON CONFLICT(key) DO NOTHING"),
                   {stored(key), at});
    Database::Rows row = m_database.run(
        QStringLiteral("SELECT count, blocked_until FROM throttle WHERE key = ?") + m_database.forUpdate(),
        {stored(key)});
    if (!row.next())
        throw std::runtime_error("a counter row went missing");
    // For counted events, blocked_until is the end of the window that began with the first one.
    const bool current = row.value(1).toLongLong() > at;
    const qint64 count = current ? row.value(0).toLongLong() : 0;
    // The window is fixed, not sliding: with 60000 ms, a first event at 1000 sets the end to
    // 61000, and an event at 61000 starts a new window.
    const qint64 windowEnd = current ? row.value(1).toLongLong() : at + windowMs;
    row.finish();
    if (count >= limit)
        return false;
    m_database.run(
        QStringLiteral("UPDATE throttle SET count = ?, updated_at = ?, blocked_until = ? WHERE key = ?"),
        {count + 1, at, windowEnd, stored(key)});
    transaction.commit();
    return true;
}

void Throttle::prune() {
    const qint64 at = now();
    // Both conditions must hold, so an old row survives while its block or window is still
    // running.
    m_database.run(QStringLiteral("DELETE FROM throttle WHERE updated_at < ? AND blocked_until < ?"),
                   {at - kForgetAfterMs, at});
}

QString Throttle::waitMessage(qint64 waitMs) {
    // Rounds up, so that nobody is told to come back too early: 60001 ms gives 2 minutes, and 0
    // still gives 1.
    const qint64 minutes = qMax<qint64>(1, (waitMs + 59999) / 60000);
    return minutes == 1 ? QStringLiteral("Trop de tentatives. Réessayez dans 1 minute.")
                        : QStringLiteral("Trop de tentatives. Réessayez dans %1 minutes.").arg(minutes);
}
