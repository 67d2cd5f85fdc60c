#pragma once

#include <QString>

class Database;
class HttpRequest;

// Sessions: opaque random tokens, stored only as their SHA-256 digest. A token is accepted until its
// expiry; until the end of its refresh window it can be exchanged for a new one. After the exchange the
// old token still works for a short grace, and exchanging it again within the grace gives the same new
// token (the program's requests refresh each on their own). No refresh goes beyond the session's
// lifetime, counted from its sign-in.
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

    struct Lifetimes {
        qint64 tokenMs;
        qint64 refreshMs;
        qint64 graceMs;
        qint64 sessionMs;
    };

    SessionManager(Database& database, Lifetimes lifetimes);

    Issued issue(qint64 userId);
    // The signed-in user of a request (token in "Authorization: Bearer" or "X-Plivora-Token"); 401 otherwise.
    User authenticate(const HttpRequest& request);
    Issued refresh(const HttpRequest& request);
    void revoke(qint64 sessionId);
    void revokeAll(qint64 userId, qint64 keepSessionId = 0);

    static QString tokenOf(const HttpRequest& request);

private:
    Issued issueSince(qint64 userId, qint64 signedInAt);

    Database& m_database;
    Lifetimes m_lifetimes;
};
