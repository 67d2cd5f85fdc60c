#pragma once

#include <QString>

class Clock;
class Database;

// Counters of failures and events by key (an account, a client address, a link), kept in the database
// so that a restart forgets nothing and two services on one data folder count together. Keys are
// stored as digests.
class Throttle {
public:
    // After `freeFailures` failures, each further one closes the key for a delay that doubles from
    // `firstDelayMs` up to `maxDelayMs`; the count starts again after `windowMs` without failure.
    struct Rule {
        int freeFailures;
        qint64 windowMs;
        qint64 firstDelayMs;
        qint64 maxDelayMs;
    };

    Throttle(Database& database, const Clock& clock);

    // Milliseconds before the key may be tried again; 0 when it may be tried now.
    qint64 waitFor(const QString& key);
    // How long an answer for the key is held back under `rule`: nothing for its free failures within
    // the window, then the rule's delay doubling with each further one. For what others can make fail
    // (an account, a shared link): it slows guesses without shutting out the owner.
    qint64 slowdownFor(const QString& key, const Rule& rule);
    void fail(const QString& key, const Rule& rule);
    void clear(const QString& key);
    // Counts one event when fewer than `limit` were counted in the last `windowMs`; false otherwise.
    bool take(const QString& key, int limit, qint64 windowMs);
    // Forgets keys unused for a day.
    void prune();

    // "Trop de tentatives. Réessayez dans 5 minutes."
    static QString waitMessage(qint64 waitMs);

private:
    qint64 now() const;

    Database& m_database;
    const Clock& m_clock;
};
