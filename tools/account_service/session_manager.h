#pragma once

#include <QString>
#include <QVariantList>

#include <optional>

class Clock;
class Database;
class HttpRequest;

// Sessions: opaque random tokens, stored only as their SHA-256 digest. A token is accepted until its
// expiry; until the end of its refresh window it can be exchanged for a new one. After the exchange the
// old token still works for a short grace, and exchanging it again within the grace gives the same new
// token (the program's requests refresh each on their own). No refresh goes beyond the session's
// lifetime, counted from its sign-in. The tokens of one sign-in form a chain (each exchanged one points
// at its successor): signing out ends all of it.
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

    SessionManager(Database& database, Lifetimes lifetimes, const Clock& clock);

    Issued issue(qint64 userId);
    // The signed-in user of a request (token in "Authorization: Bearer" or "X-Plivora-Token"); 401 otherwise.
    User authenticate(const HttpRequest& request);

    // The same check made by the statement that serves the request, in its round trip (a database
    // server answers each statement after one). `with` begins that statement with two tables: `me`,
    // the session of the request's token with its user (session_id, expires_at, user_id, email,
    // display_name; one row, or none for an unknown token), and `mine`, that user's id while the token
    // has not expired (else no row), on which the statement selects what it reads. Its values are the
    // statement's first ones. 401 at once for a token that cannot be one.
    struct Folded {
        QString with;
        QVariantList values;
        qint64 at = 0; // the moment the token is checked at
    };
    Folded fold(const HttpRequest& request) const;
    // What the statement read of `me`, none when it had no row.
    struct SessionRow {
        qint64 sessionId = 0;
        qint64 expiresAt = 0;
        qint64 userId = 0;
        QString email;
        QString displayName;
    };
    // The user of a folded check, or the refusal that `authenticate` would give.
    static User userOf(const std::optional<SessionRow>& row, qint64 at);
    Issued refresh(const HttpRequest& request);
    // Signing out with a token of a session, even expired (within its refresh window or not): the whole
    // chain of that sign-in ends, the tokens it replaced and the ones that replaced it. 401 for a token
    // that names no session.
    void signOut(const HttpRequest& request);
    void revoke(qint64 sessionId);
    void revokeAll(qint64 userId, qint64 keepSessionId = 0);
    // Removes the sessions past their refresh window.
    void prune();

    static QString tokenOf(const HttpRequest& request);

private:
    Issued issueSince(qint64 userId, qint64 signedInAt);

    qint64 now() const;

    Database& m_database;
    Lifetimes m_lifetimes;
    const Clock& m_clock;
};
