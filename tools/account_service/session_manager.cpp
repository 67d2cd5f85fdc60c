/*
 * Issues, checks, exchanges and deletes rows of the sessions table, found by the digest of the
 * token a client presents. issue() writes the first row of a sign-in; refresh() adds a row for the
 * new token and links the old row to it through successor_id; revoke() follows those links both
 * ways. fold() and userOf() split the work of authenticate() around a statement that the caller
 * runs.
 */
#include "session_manager.h"

#include "api_error.h"
#include "clock.h"
#include "database.h"
#include "http_request.h"
#include "secret_hasher.h"

namespace {

constexpr qsizetype kMaxTokenLength = 512;

} // namespace

SessionManager::SessionManager(Database& database, Lifetimes lifetimes, const Clock& clock)
    : m_database(database), m_lifetimes(lifetimes), m_clock(clock) {}

qint64 SessionManager::now() const {
    return m_clock.nowMs();
}

QString SessionManager::tokenOf(const HttpRequest& request) {
    const QByteArray authorization = request.value(QByteArrayLiteral("Authorization")).trimmed();
    // The header is already trimmed, so "Bearer" with nothing after it has 6 characters and falls
    // through to X-Plivora-Token, as another scheme does. With neither header the result is empty,
    // which the methods here refuse.
    if (authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(authorization.mid(7).trimmed());
    return QString::fromLatin1(request.value(QByteArrayLiteral("X-Plivora-Token")).trimmed());
}

SessionManager::Issued SessionManager::issue(qint64 userId) {
    // Sessions past their refresh window can never be used again.
    prune();
    return issueSince(userId, now());
}

void SessionManager::prune() {
    // issueSince() and refresh() both keep expires_at at or before refresh_until, so this deletes
    // no token that authenticate() would still accept.
    m_database.run(QStringLiteral("DELETE FROM sessions WHERE refresh_until < ?"), {now()});
}

SessionManager::Issued SessionManager::issueSince(qint64 userId, qint64 signedInAt) {
    const qint64 issuedAt = now();
    const qint64 end = signedInAt + m_lifetimes.sessionMs;
    // With a token life of 3600 s but 1800 s left before the end of the session, the token expires
    // at that end and expiresIn is 1800.
    const qint64 expiresAt = qMin(issuedAt + m_lifetimes.tokenMs, end);
    // The window is at least as long as the token's life; otherwise prune() could delete a token
    // still accepted.
    const qint64 refreshUntil = qMin(issuedAt + qMax(m_lifetimes.refreshMs, m_lifetimes.tokenMs), end);
    const QString token = SecretHasher::randomToken();
    const qint64 sessionId = m_database.insert(
        QStringLiteral("INSERT INTO sessions (user_id, token_hash, created_at, expires_at, refresh_until, "
                       "signed_in_at) VALUES (?, ?, ?, ?, ?, ?)"),
        {userId, SecretHasher::digest(token), issuedAt, expiresAt, refreshUntil, signedInAt});
    Database::Rows user =
        m_database.run(QStringLiteral("SELECT email, display_name FROM users WHERE id = ?"), {userId});
    if (!user.next())
        throw ApiError::unauthorized();
    return Issued{token, User{userId, sessionId, user.value(0).toString(), user.value(1).toString()},
                  qMax<qint64>(0, (expiresAt - issuedAt) / 1000)};
}

SessionManager::User SessionManager::authenticate(const HttpRequest& request) {
    const QString token = tokenOf(request);
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        throw ApiError::unauthorized();
    // The expiry is read, not filtered on, so that userOf() can tell an expired token from an
    // unknown one.
    Database::Rows query = m_database.run(
        QStringLiteral("SELECT s.id, s.expires_at, u.id, u.email, u.display_name "
                       "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?"),
        {SecretHasher::digest(token)});
    std::optional<SessionRow> row;
    if (query.next())
        row = SessionRow{query.value(0).toLongLong(), query.value(1).toLongLong(),
                         query.value(2).toLongLong(), query.value(3).toString(), query.value(4).toString()};
    return userOf(row, now());
}

SessionManager::Folded SessionManager::fold(const HttpRequest& request) const {
    const QString token = tokenOf(request);
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        throw ApiError::unauthorized();
    // One moment serves both the statement and userOf(), so they agree at the boundary: when
    // expires_at equals it, `mine` is empty and userOf() refuses.
    const qint64 at = now();
    return Folded{QStringLiteral("WITH me AS (SELECT s.id AS session_id, s.expires_at, u.id AS user_id, "
                                 "u.email, u.display_name FROM sessions s JOIN users u ON u.id = s.user_id "
                                 "WHERE s.token_hash = ?), "
                                 "mine AS (SELECT user_id FROM me WHERE expires_at > ?) "),
                  {SecretHasher::digest(token), at},
                  at};
}

SessionManager::User SessionManager::userOf(const std::optional<SessionRow>& row, qint64 at) {
    if (!row)
        throw ApiError::unauthorized();
    if (at >= row->expiresAt)
        throw ApiError::unauthorized(QStringLiteral("token_expired"), QStringLiteral("Session expirée."));
    return User{row->userId, row->sessionId, row->email, row->displayName};
}

SessionManager::Issued SessionManager::refresh(const HttpRequest& request) {
    const QString token = tokenOf(request);
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        throw ApiError::unauthorized();
    const ApiError expired =
        ApiError::unauthorized(QStringLiteral("token_expired"), QStringLiteral("Session expirée."));
    // One exchange at a time, also across processes: the session's row stays locked until the
    // exchange commits, and a second exchange of the same token then reads it as the first one left it.
    Database::Transaction transaction(m_database);
    Database::Rows query = m_database.run(
        QStringLiteral("SELECT id, user_id, refresh_until, signed_in_at, successor_id, successor_box, "
                       "expires_at FROM sessions WHERE token_hash = ?") +
            m_database.forUpdate(),
        {SecretHasher::digest(token)});
    if (!query.next())
        throw ApiError::unauthorized();
    // Read after the row is locked, so time spent waiting for another exchange counts against the
    // deadlines.
    const qint64 at = now();
    const qint64 sessionId = query.value(0).toLongLong();
    const qint64 userId = query.value(1).toLongLong();
    const qint64 refreshUntil = query.value(2).toLongLong();
    const qint64 signedInAt = query.value(3).toLongLong();
    const qint64 expiresAt = query.value(6).toLongLong();
    if (!query.value(4).isNull()) {
        // Exchanged already, within the grace (refresh_until is its end): the same new token again.
        const auto successor = SecretHasher::open(query.value(5).toString(), token);
        // The box opens with the presented token, which sealed it; the row itself holds just that
        // token's digest.
        if (at >= refreshUntil || !successor)
            throw expired;
        Database::Rows next = m_database.run(
            QStringLiteral("SELECT s.id, s.expires_at, u.email, u.display_name FROM sessions s "
                           "JOIN users u ON u.id = s.user_id WHERE s.id = ? AND s.token_hash = ?"),
            {query.value(4), SecretHasher::digest(*successor)});
        if (!next.next())
            throw expired;
        // A repeated exchange writes nothing and extends nothing: 20 s after a 3600 s token was
        // issued, it returns that token with 3580 s left.
        return Issued{
            *successor,
            User{userId, next.value(0).toLongLong(), next.value(2).toString(), next.value(3).toString()},
            qMax<qint64>(0, (next.value(1).toLongLong() - at) / 1000)};
    }
    // refresh_until was capped with the session lifetime in force when the row was written; the
    // second test applies the current one, which may be shorter.
    if (at >= refreshUntil || at >= signedInAt + m_lifetimes.sessionMs)
        throw expired;
    query.finish();
    // The new row comes first because the old one needs its id as successor. Passing the original
    // sign-in time keeps refreshes from moving the session's end.
    Issued issued = issueSince(userId, signedInAt);
    const qint64 graceEnd = at + m_lifetimes.graceMs;
    // The grace can shorten the old token's life but never lengthen it: with a 60 s grace, 1800 s
    // left become 60, and 10 s left stay 10. refresh_until becomes the grace's end even if the
    // token has expired, so a client that lost the answer can ask again.
    m_database.run(QStringLiteral("UPDATE sessions SET successor_id = ?, successor_box = ?, expires_at = ?, "
                                  "refresh_until = ? WHERE id = ?"),
                   {issued.user.sessionId, SecretHasher::seal(issued.token, token), qMin(expiresAt, graceEnd),
                    graceEnd, sessionId});
    transaction.commit();
    return issued;
}

void SessionManager::signOut(const HttpRequest& request) {
    const QString token = tokenOf(request);
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        throw ApiError::unauthorized();
    // Whatever its expiry: a token that can still be exchanged is still a way into the session.
    const QVariant sessionId = m_database.scalar(
        QStringLiteral("SELECT id FROM sessions WHERE token_hash = ?"), {SecretHasher::digest(token)});
    if (!sessionId.isValid())
        throw ApiError::unauthorized();
    revoke(sessionId.toLongLong());
}

// Both walks start from the given session, hence the id bound twice. For a chain A, B, C, revoking
// B finds B and C going forward, B and A going back, and deletes all three. UNION drops ids
// already found, which ends the recursion.
void SessionManager::revoke(qint64 sessionId) {
    // The tokens it replaced (still in their grace) and those that replaced it (an exchange made
    // before the sign-out, maybe by another request of the same program).
    m_database.run(
        QStringLiteral(
            "WITH RECURSIVE "
            "later(id) AS (SELECT CAST(? AS BIGINT) UNION SELECT s.successor_id FROM sessions s "
            "JOIN later l ON s.id = l.id WHERE s.successor_id IS NOT NULL), "
            "earlier(id) AS (SELECT CAST(? AS BIGINT) UNION SELECT s.id FROM sessions s "
            "JOIN earlier e ON s.successor_id = e.id) "
            "DELETE FROM sessions WHERE id IN (SELECT id FROM later UNION SELECT id FROM earlier)"),
        {sessionId, sessionId});
}

// Spares one row, not its chain: older tokens of the kept session still in their grace are deleted
// too. The default 0 spares none, since auto-numbered ids start at 1.
void SessionManager::revokeAll(qint64 userId, qint64 keepSessionId) {
    m_database.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"),
                   {userId, keepSessionId});
}
