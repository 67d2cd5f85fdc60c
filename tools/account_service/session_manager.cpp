#include "session_manager.h"

#include "api_error.h"
#include "database.h"
#include "secret_hasher.h"

#include <QDateTime>
#include <QHttpServerRequest>

namespace {

constexpr qsizetype kMaxTokenLength = 512;

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

SessionManager::SessionManager(Database& database, qint64 tokenLifetimeMs, qint64 refreshLifetimeMs)
    : m_database(database), m_tokenLifetimeMs(tokenLifetimeMs), m_refreshLifetimeMs(refreshLifetimeMs) {}

QString SessionManager::tokenOf(const QHttpServerRequest& request) {
    const QByteArray authorization = request.value(QByteArrayLiteral("Authorization")).trimmed();
    if (authorization.size() > 7 && authorization.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(authorization.mid(7).trimmed());
    return QString::fromLatin1(request.value(QByteArrayLiteral("X-Plivora-Token")).trimmed());
}

SessionManager::Issued SessionManager::issue(qint64 userId) {
    const qint64 issuedAt = now();
    // Sessions past their refresh window can never be used again.
    m_database.run(QStringLiteral("DELETE FROM sessions WHERE refresh_until < ?"), {issuedAt});
    const QString token = SecretHasher::randomToken();
    const qint64 sessionId = m_database.insert(
        QStringLiteral("INSERT INTO sessions (user_id, token_hash, created_at, expires_at, refresh_until) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {userId, SecretHasher::digest(token), issuedAt, issuedAt + m_tokenLifetimeMs,
         issuedAt + qMax(m_refreshLifetimeMs, m_tokenLifetimeMs)});
    QSqlQuery user =
        m_database.run(QStringLiteral("SELECT email, display_name FROM users WHERE id = ?"), {userId});
    if (!user.next())
        throw ApiError::unauthorized();
    return Issued{token, User{userId, sessionId, user.value(0).toString(), user.value(1).toString()},
                  m_tokenLifetimeMs / 1000};
}

SessionManager::User SessionManager::sessionFor(const QString& token, bool forRefresh) {
    if (token.isEmpty() || token.size() > kMaxTokenLength)
        throw ApiError::unauthorized();
    QSqlQuery query = m_database.run(
        QStringLiteral("SELECT s.id, s.expires_at, s.refresh_until, u.id, u.email, u.display_name "
                       "FROM sessions s JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?"),
        {SecretHasher::digest(token)});
    if (!query.next())
        throw ApiError::unauthorized();
    const qint64 limit = forRefresh ? query.value(2).toLongLong() : query.value(1).toLongLong();
    if (now() >= limit)
        throw ApiError::unauthorized(QStringLiteral("token_expired"), QStringLiteral("Session expirée."));
    return User{query.value(3).toLongLong(), query.value(0).toLongLong(), query.value(4).toString(),
                query.value(5).toString()};
}

SessionManager::User SessionManager::authenticate(const QHttpServerRequest& request) {
    return sessionFor(tokenOf(request), false);
}

SessionManager::Issued SessionManager::refresh(const QHttpServerRequest& request) {
    const User user = sessionFor(tokenOf(request), true);
    Database::Transaction transaction(m_database);
    revoke(user.sessionId);
    Issued issued = issue(user.id);
    transaction.commit();
    return issued;
}

void SessionManager::revoke(qint64 sessionId) {
    m_database.run(QStringLiteral("DELETE FROM sessions WHERE id = ?"), {sessionId});
}

void SessionManager::revokeAll(qint64 userId, qint64 keepSessionId) {
    m_database.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ? AND id <> ?"),
                   {userId, keepSessionId});
}
