#include "auth_endpoints.h"

#include "api_error.h"
#include "database.h"
#include "http_reply.h"
#include "json_body.h"
#include "secret_hasher.h"
#include "service_context.h"
#include "session_manager.h"

#include <QDateTime>
#include <QFile>
#include <QHttpServerRequest>
#include <QJsonObject>

namespace {

constexpr int kMaxEmail = 254;
constexpr int kMaxPassword = 1024;
constexpr int kMaxName = 100;
constexpr int kResetAttempts = 5;

const QString kCodeSent = QStringLiteral("Si le compte existe, un code a été envoyé par email.");

qint64 now() {
    return QDateTime::currentMSecsSinceEpoch();
}

// The small addition of the sign-in screen: two operands from 1 to 9 and their sum.
void checkCaptcha(const JsonBody& body) {
    const qint64 a = body.integer(QStringLiteral("captcha_a"));
    const qint64 b = body.integer(QStringLiteral("captcha_b"));
    const qint64 answer = body.integer(QStringLiteral("captcha_answer"));
    if (a < 1 || a > 9 || b < 1 || b > 9 || a + b != answer)
        throw ApiError::badRequest(QStringLiteral("captcha_invalid"),
                                   QStringLiteral("Réponse incorrecte au calcul."));
}

ApiError weakPassword() {
    return ApiError::badRequest(QStringLiteral("weak_password"),
                                QStringLiteral("Le mot de passe doit contenir au moins 8 caractères."));
}

QJsonObject sessionAnswer(const SessionManager::Issued& issued) {
    return QJsonObject{{QStringLiteral("ok"), true},
                       {QStringLiteral("token"), issued.token},
                       {QStringLiteral("email"), issued.user.email},
                       {QStringLiteral("display_name"), issued.user.displayName},
                       {QStringLiteral("expires_in"), issued.expiresIn}};
}

} // namespace

AuthEndpoints::AuthEndpoints(ServiceContext& context) : m_context(context) {}

QString AuthEndpoints::normalizedEmail(const QString& email) {
    return email.trimmed().toLower();
}

bool AuthEndpoints::isAcceptableEmail(const QString& email) {
    const qsizetype at = email.indexOf(u'@');
    if (email.size() > kMaxEmail || at <= 0 || at != email.lastIndexOf(u'@') || at == email.size() - 1)
        return false;
    for (const QChar c : email) {
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

bool AuthEndpoints::isAcceptablePassword(const QString& password) {
    // Counted in UTF-16 code units, as the program counts them.
    return password.size() >= 8 && password.size() <= kMaxPassword;
}

QHttpServerResponse AuthEndpoints::login(const QHttpServerRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString email = normalizedEmail(body.string(QStringLiteral("email"), kMaxEmail + 64));
    const QString password = body.string(QStringLiteral("password"), kMaxPassword);
    checkCaptcha(body);

    QSqlQuery user = m_context.database.run(
        QStringLiteral("SELECT id, password_hash FROM users WHERE email = ?"), {email});
    const bool known = user.next();
    const bool verified = known ? SecretHasher::verifyPassword(user.value(1).toString(), password)
                                : (SecretHasher::verifyNothing(password), false);
    if (!verified)
        throw ApiError(ApiError::Status::Unauthorized, QStringLiteral("invalid_credentials"),
                       QStringLiteral("Email ou mot de passe incorrect."));
    return HttpReply::json(sessionAnswer(m_context.sessions.issue(user.value(0).toLongLong())));
}

QHttpServerResponse AuthEndpoints::registerAccount(const QHttpServerRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString email = normalizedEmail(body.string(QStringLiteral("email"), kMaxEmail + 64));
    const QString password = body.string(QStringLiteral("password"), kMaxPassword);
    const QString name = body.string(QStringLiteral("display_name"), kMaxName + 64).trimmed();
    checkCaptcha(body);
    if (!isAcceptableEmail(email))
        throw ApiError::badRequest(QStringLiteral("invalid_email"),
                                   QStringLiteral("Adresse email invalide."));
    if (!isAcceptablePassword(password))
        throw weakPassword();
    if (name.isEmpty() || name.size() > kMaxName || TextRules::hasControlCharacters(name, false))
        throw ApiError::badRequest(QStringLiteral("invalid_name"), QStringLiteral("Indique ton nom."));

    if (m_context.database.scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email}).isValid())
        throw ApiError(ApiError::Status::Conflict, QStringLiteral("email_taken"),
                       QStringLiteral("Un compte existe déjà avec cette adresse email."));
    m_context.database.insert(
        QStringLiteral(
            "INSERT INTO users (email, display_name, password_hash, created_at) VALUES (?, ?, ?, ?)"),
        {email, name, SecretHasher::hashPassword(password), now()});
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("email"), email},
                                       {QStringLiteral("display_name"), name},
                                       {QStringLiteral("message"), QStringLiteral("Compte créé.")}},
                           HttpReply::Status::Created);
}

QHttpServerResponse AuthEndpoints::me(const QHttpServerRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    const QJsonObject account{{QStringLiteral("email"), user.email},
                              {QStringLiteral("display_name"), user.displayName}};
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("email"), user.email},
                                       {QStringLiteral("display_name"), user.displayName},
                                       {QStringLiteral("user"), account}});
}

QHttpServerResponse AuthEndpoints::refresh(const QHttpServerRequest& request) {
    return HttpReply::json(sessionAnswer(m_context.sessions.refresh(request)));
}

QHttpServerResponse AuthEndpoints::logout(const QHttpServerRequest& request) {
    m_context.sessions.revoke(m_context.sessions.authenticate(request).sessionId);
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}});
}

QHttpServerResponse AuthEndpoints::changePassword(const QHttpServerRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString current = body.string(QStringLiteral("current_password"), kMaxPassword);
    const QString replacement = body.string(QStringLiteral("new_password"), kMaxPassword);
    if (!isAcceptablePassword(replacement))
        throw weakPassword();
    const QString stored =
        m_context.database.scalar(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {user.id})
            .toString();
    if (!SecretHasher::verifyPassword(stored, current))
        throw ApiError(ApiError::Status::Forbidden, QStringLiteral("wrong_password"),
                       QStringLiteral("Mot de passe actuel incorrect."));
    Database::Transaction transaction(m_context.database);
    m_context.database.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                           {SecretHasher::hashPassword(replacement), user.id});
    // The other devices signed in with the old password must sign in again.
    m_context.sessions.revokeAll(user.id, user.sessionId);
    transaction.commit();
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("message"), QStringLiteral("Mot de passe modifié.")}});
}

QHttpServerResponse AuthEndpoints::forgotPassword(const QHttpServerRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString email = normalizedEmail(body.string(QStringLiteral("email"), kMaxEmail + 64));
    const QVariant userId =
        m_context.database.scalar(QStringLiteral("SELECT id FROM users WHERE email = ?"), {email});
    if (userId.isValid()) {
        const QString code = SecretHasher::randomDigits(6);
        const qint64 expiresAt = now() + m_context.options.resetCodeLifetimeSeconds * 1000;
        m_context.database.run(
            QStringLiteral("INSERT INTO reset_codes (user_id, code_hash, expires_at, attempts) "
                           "VALUES (?, ?, ?, 0) ON CONFLICT(user_id) DO UPDATE SET "
                           "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
                           "attempts = 0"),
            {userId, SecretHasher::digest(code), expiresAt});
        // No mail server here: the code goes to whoever runs the service, on its console and in its log.
        const QString line =
            QStringLiteral("Code de réinitialisation pour %1 : %2 (valable jusqu’à %3)")
                .arg(email, code,
                     QDateTime::fromMSecsSinceEpoch(expiresAt).toString(QStringLiteral("HH:mm:ss")));
        m_context.announce(line);
        QFile log(m_context.resetLogPath);
        if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            log.write((QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u' ' + line + u'\n').toUtf8());
        }
    }
    // The same answer whether the account exists or not.
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("message"), kCodeSent}});
}

QHttpServerResponse AuthEndpoints::resetPassword(const QHttpServerRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString email = normalizedEmail(body.string(QStringLiteral("email"), kMaxEmail + 64));
    const QString code = body.string(QStringLiteral("code"), 64).trimmed();
    const QString replacement = body.string(QStringLiteral("new_password"), kMaxPassword);
    if (!isAcceptablePassword(replacement))
        throw weakPassword();

    const ApiError invalidCode =
        ApiError::badRequest(QStringLiteral("invalid_code"), QStringLiteral("Code invalide ou expiré."));
    QSqlQuery row = m_context.database.run(
        QStringLiteral("SELECT r.user_id, r.code_hash, r.expires_at, r.attempts FROM reset_codes r "
                       "JOIN users u ON u.id = r.user_id WHERE u.email = ?"),
        {email});
    if (!row.next())
        throw invalidCode;
    const qint64 userId = row.value(0).toLongLong();
    if (now() >= row.value(2).toLongLong() || row.value(3).toInt() >= kResetAttempts) {
        m_context.database.run(QStringLiteral("DELETE FROM reset_codes WHERE user_id = ?"), {userId});
        throw invalidCode;
    }
    if (!SecretHasher::sameDigest(row.value(1).toString(), SecretHasher::digest(code))) {
        m_context.database.run(
            QStringLiteral("UPDATE reset_codes SET attempts = attempts + 1 WHERE user_id = ?"), {userId});
        throw invalidCode;
    }
    Database::Transaction transaction(m_context.database);
    m_context.database.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                           {SecretHasher::hashPassword(replacement), userId});
    m_context.database.run(QStringLiteral("DELETE FROM reset_codes WHERE user_id = ?"), {userId});
    m_context.sessions.revokeAll(userId);
    transaction.commit();
    return HttpReply::json(
        QJsonObject{{QStringLiteral("ok"), true},
                    {QStringLiteral("message"), QStringLiteral("Mot de passe réinitialisé.")}});
}
