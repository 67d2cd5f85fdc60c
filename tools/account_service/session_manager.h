#pragma once

#include <QString>

class Database;
class QHttpServerRequest;

// Sessions: opaque random tokens, stored only as their SHA-256 digest. A token is accepted until its
// expiry; until the end of its refresh window it can be exchanged once for a new one, and the old
// token dies in the exchange.
class SessionManager {
public:
    struct User {
        qint64 id = 0;
        qint64 sessionId = 0;
        QString email;
        QString displayName;
    };
    struct Issued {
        QString token;
        User user;
        qint64 expiresIn = 0; // seconds
    };

    SessionManager(Database& database, qint64 tokenLifetimeMs, qint64 refreshLifetimeMs);

    Issued issue(qint64 userId);
    // The signed-in user of a request (token in "Authorization: Bearer" or "X-Plivora-Token"); 401 otherwise.
    User authenticate(const QHttpServerRequest& request);
    Issued refresh(const QHttpServerRequest& request);
    void revoke(qint64 sessionId);
    void revokeAll(qint64 userId, qint64 keepSessionId = 0);

    static QString tokenOf(const QHttpServerRequest& request);

private:
    User sessionFor(const QString& token, bool forRefresh);

    Database& m_database;
    qint64 m_tokenLifetimeMs;
    qint64 m_refreshLifetimeMs;
};
