#include "auth_endpoints.h"

#include "api_error.h"
#include "clock.h"
#include "database.h"
#include "email_address.h"
#include "http_reply.h"
#include "http_request.h"
#include "json_body.h"
#include "refusal_log.h"
#include "secret_hasher.h"
#include "service_context.h"
#include "session_manager.h"
#include "throttle.h"

#include <QDateTime>
#include <QFile>
#include <QJsonObject>

namespace {

constexpr int kMaxEmail = 254;
constexpr int kMaxPassword = 1024;
constexpr int kMaxName = 100;
constexpr int kResetAttempts = 5; // wrong tries of one code
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
// Wrong passwords: a few free, then closed for a time that doubles, per account and client address
// together and per client address. Per account alone (from any address, which anyone can make fail)
// the answers are only slowed, so that the owner still signs in.
constexpr Throttle::Rule kSignInPerPair{5, kHour, kMinute, kHour};
constexpr Throttle::Rule kSignInPerAddress{20, kHour, kMinute, kHour};
constexpr Throttle::Rule kSignInPerAccount{5, kHour, 250, 4000};
// Wrong reset codes per account, whatever the code: 10 an hour.
constexpr Throttle::Rule kResetTries{10, kHour, kHour, kHour};
constexpr int kCodesPerHour = 5;
constexpr qint64 kCodeReplaceAfterMs = kMinute; // a pending code stays at least this long
constexpr int kCodeRequestsPerAddressPerHour = 30;
constexpr int kRegistrationsPerAddressPerHour = 20;
constexpr qint64 kResetLogMaxBytes = 1024 * 1024;

const QString kCodeSent = QStringLiteral("Si le compte existe, un code a été envoyé par email.");

ApiError tooManyTries(qint64 waitMs) {
    return ApiError(ApiError::Status::TooManyRequests, QStringLiteral("too_many_attempts"),
                    Throttle::waitMessage(waitMs));
}

QString addressOf(const HttpRequest& request) {
    return request.remoteAddress().toString();
}

// Appends a line to the log of codes, which keeps its last megabyte or two: full, it becomes ".1".
void appendToLog(const QString& path, const QString& line) {
    QFile log(path);
    if (log.size() > kResetLogMaxBytes) {
        QFile::remove(path + QStringLiteral(".1"));
        QFile::rename(path, path + QStringLiteral(".1"));
    }
    if (log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        log.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        log.write((QDateTime::currentDateTimeUtc().toString(Qt::ISODate) + u' ' + line + u'\n').toUtf8());
    }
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
    return EmailAddress::key(email);
}

bool AuthEndpoints::isAcceptableEmail(const QString& email) {
    return EmailAddress::isAcceptable(email);
}

bool AuthEndpoints::isAcceptablePassword(const QString& password) {
    // Counted in UTF-16 code units, as the program counts them.
    return password.size() >= 8 && password.size() <= kMaxPassword;
}

HttpResponse AuthEndpoints::login(const HttpRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString typed = body.string(QStringLiteral("email"), kMaxEmail + 64);
    const QString email = normalizedEmail(typed);
    const QString password = body.string(QStringLiteral("password"), kMaxPassword);
    checkCaptcha(body);

    // Counted by address as typed, so that an unknown account is throttled like a known one.
    const QString accountKey = QStringLiteral("sign-in account\n") + email;
    const QString pairKey = accountKey + u'\n' + addressOf(request);
    const QString addressKey = QStringLiteral("sign-in address\n") + addressOf(request);
    const qint64 wait = qMax(m_context.throttle.waitFor(pairKey), m_context.throttle.waitFor(addressKey));
    if (wait > 0) {
        m_context.refusals.note(QStringLiteral("sign-in throttled"));
        throw tooManyTries(wait);
    }
    const qint64 slowdown = m_context.throttle.slowdownFor(accountKey, kSignInPerAccount);

    Database::Rows user =
        m_context.database.run(QStringLiteral("SELECT id, password_hash FROM users WHERE id = ?"),
                               {EmailAddress::userId(m_context.database, typed)});
    const bool known = user.next();
    const qint64 userId = known ? user.value(0).toLongLong() : 0;
    const QString storedHash = known ? user.value(1).toString() : QString();
    user.finish();
    const bool verified = known ? SecretHasher::verifyPassword(storedHash, password)
                                : (SecretHasher::verifyNothing(password), false);
    if (!verified) {
        m_context.throttle.fail(pairKey, kSignInPerPair);
        m_context.throttle.fail(accountKey, kSignInPerAccount);
        m_context.throttle.fail(addressKey, kSignInPerAddress);
        HttpResponse refusal =
            HttpReply::error(HttpReply::Status::Unauthorized, QStringLiteral("invalid_credentials"),
                             QStringLiteral("Email ou mot de passe incorrect."));
        refusal.setDelayMs(slowdown);
        return refusal;
    }
    m_context.throttle.clear(pairKey);
    m_context.throttle.clear(accountKey);
    HttpResponse answer = HttpReply::json(sessionAnswer(m_context.sessions.issue(userId)));
    answer.setDelayMs(slowdown);
    return answer;
}

HttpResponse AuthEndpoints::registerAccount(const HttpRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString typed = body.string(QStringLiteral("email"), kMaxEmail + 64);
    const QString email = normalizedEmail(typed);
    const QString password = body.string(QStringLiteral("password"), kMaxPassword);
    const QString name = body.string(QStringLiteral("display_name"), kMaxName + 64).trimmed();
    checkCaptcha(body);
    if (!isAcceptableEmail(typed))
        throw ApiError::badRequest(QStringLiteral("invalid_email"),
                                   QStringLiteral("Adresse email invalide."));
    if (!isAcceptablePassword(password))
        throw weakPassword();
    if (name.isEmpty() || name.size() > kMaxName || TextRules::hasControlCharacters(name, false))
        throw ApiError::badRequest(QStringLiteral("invalid_name"), QStringLiteral("Indique ton nom."));

    if (EmailAddress::userId(m_context.database, typed).isValid())
        throw ApiError(ApiError::Status::Conflict, QStringLiteral("email_taken"),
                       QStringLiteral("Un compte existe déjà avec cette adresse email."));
    if (!m_context.throttle.take(QStringLiteral("register address\n") + addressOf(request),
                                 kRegistrationsPerAddressPerHour, kHour))
        throw ApiError(ApiError::Status::TooManyRequests, QStringLiteral("too_many_accounts"),
                       QStringLiteral("Trop de comptes créés depuis cette adresse. Réessayez plus tard."));
    const QString hash = SecretHasher::hashPassword(password);
    try {
        m_context.database.insert(
            QStringLiteral(
                "INSERT INTO users (email, email_key, display_name, password_hash, created_at) VALUES "
                "(?, ?, ?, ?, ?)"),
            {email, email, name, hash, m_context.clock.nowMs()});
    } catch (const std::runtime_error&) {
        // The same address registered at the same moment by another request.
        if (EmailAddress::userId(m_context.database, typed).isValid())
            throw ApiError(ApiError::Status::Conflict, QStringLiteral("email_taken"),
                           QStringLiteral("Un compte existe déjà avec cette adresse email."));
        throw;
    }
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("email"), email},
                                       {QStringLiteral("display_name"), name},
                                       {QStringLiteral("message"), QStringLiteral("Compte créé.")}},
                           HttpReply::Status::Created);
}

HttpResponse AuthEndpoints::me(const HttpRequest& request) {
    const SessionManager::User user = m_context.sessions.authenticate(request);
    const QJsonObject account{{QStringLiteral("email"), user.email},
                              {QStringLiteral("display_name"), user.displayName}};
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("email"), user.email},
                                       {QStringLiteral("display_name"), user.displayName},
                                       {QStringLiteral("user"), account}});
}

HttpResponse AuthEndpoints::refresh(const HttpRequest& request) {
    return HttpReply::json(sessionAnswer(m_context.sessions.refresh(request)));
}

HttpResponse AuthEndpoints::logout(const HttpRequest& request) {
    m_context.sessions.signOut(request);
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}});
}

HttpResponse AuthEndpoints::changePassword(const HttpRequest& request) {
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
    // Hashed before the write lock is taken: it takes a tenth of a second.
    const QString hash = SecretHasher::hashPassword(replacement);
    Database::Transaction transaction(m_context.database);
    m_context.database.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"),
                           {hash, user.id});
    // The other devices signed in with the old password must sign in again.
    m_context.sessions.revokeAll(user.id, user.sessionId);
    transaction.commit();
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true},
                                       {QStringLiteral("message"), QStringLiteral("Mot de passe modifié.")}});
}

HttpResponse AuthEndpoints::forgotPassword(const HttpRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString typed = body.string(QStringLiteral("email"), kMaxEmail + 64);
    const QString email = normalizedEmail(typed);
    if (!m_context.throttle.take(QStringLiteral("code request address\n") + addressOf(request),
                                 kCodeRequestsPerAddressPerHour, kHour))
        throw tooManyTries(kHour);
    // The same steps whether the account exists or not, and the same answer (its time is evened out
    // by the dispatch): nothing tells whether an address has an account.
    const QString code = SecretHasher::randomDigits(6);
    const QString codeDigest = SecretHasher::keyedDigest(code);
    const qint64 at = m_context.clock.nowMs();
    const qint64 expiresAt = at + m_context.options.resetCodeLifetimeSeconds * 1000;
    const QVariant userId = EmailAddress::userId(m_context.database, typed);
    // Under the account's lock: two requests at once (on two processes) do not both find no pending
    // code and both make one.
    Database::Transaction transaction(m_context.database);
    if (userId.isValid())
        transaction.lockAccount(userId.toLongLong());
    const QVariant pendingSince = m_context.database.scalar(
        QStringLiteral("SELECT created_at FROM reset_codes WHERE user_id = ? AND expires_at > ?"),
        {userId, at});
    // A pending code stays for a minute at least (nobody can cancel another's code by asking for a
    // new one), and an account gets a few codes an hour.
    const bool replaceable = !pendingSince.isValid() || at - pendingSince.toLongLong() >= kCodeReplaceAfterMs;
    const bool made =
        replaceable &&
        m_context.throttle.take(QStringLiteral("reset codes\n") + email, kCodesPerHour, kHour) &&
        userId.isValid();
    if (made)
        m_context.database.run(
            QStringLiteral("INSERT INTO reset_codes (user_id, code_hash, expires_at, attempts, created_at) "
                           "VALUES (?, ?, ?, 0, ?) ON CONFLICT(user_id) DO UPDATE SET "
                           "code_hash = excluded.code_hash, expires_at = excluded.expires_at, "
                           "attempts = 0, created_at = excluded.created_at"),
            {userId, codeDigest, expiresAt, at});
    transaction.commit();
    if (made) {
        // No mail server here: the code goes to whoever runs the service, on its console and in its log.
        const QString line =
            QStringLiteral("Code de réinitialisation pour %1 : %2 (valable jusqu’à %3)")
                .arg(email, code,
                     QDateTime::fromMSecsSinceEpoch(expiresAt).toString(QStringLiteral("HH:mm:ss")));
        m_context.announce(line);
        appendToLog(m_context.resetLogPath, line);
    }
    return HttpReply::json(QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("message"), kCodeSent}});
}

HttpResponse AuthEndpoints::resetPassword(const HttpRequest& request) {
    const JsonBody body(request.body(), m_context.options.maxBodyBytes);
    const QString typed = body.string(QStringLiteral("email"), kMaxEmail + 64);
    const QString email = normalizedEmail(typed);
    const QString code = body.string(QStringLiteral("code"), 64).trimmed();
    const QString replacement = body.string(QStringLiteral("new_password"), kMaxPassword);
    if (!isAcceptablePassword(replacement))
        throw weakPassword();

    const ApiError invalidCode =
        ApiError::badRequest(QStringLiteral("invalid_code"), QStringLiteral("Code invalide ou expiré."));
    // Wrong tries count per account across its codes (and per address as typed, known or not).
    const QString triesKey = QStringLiteral("reset tries\n") + email;
    if (const qint64 wait = m_context.throttle.waitFor(triesKey); wait > 0)
        throw tooManyTries(wait);
    const QString codeDigest = SecretHasher::keyedDigest(code);
    // The try is counted before the code is compared, in one statement: tries sent at once (to several
    // processes) each take one of the code's tries, and none is compared once they are all taken.
    const QVariant account = EmailAddress::userId(m_context.database, typed);
    Database::Rows row = m_context.database.run(
        QStringLiteral("UPDATE reset_codes SET attempts = attempts + 1 WHERE user_id = ? AND expires_at > ? "
                       "AND attempts < ? RETURNING user_id, code_hash"),
        {account, m_context.clock.nowMs(), kResetAttempts});
    if (!row.next()) {
        // No code, or one expired or out of tries: it goes.
        m_context.database.run(
            QStringLiteral("DELETE FROM reset_codes WHERE user_id = ? AND (expires_at <= ? "
                           "OR attempts >= ?)"),
            {account, m_context.clock.nowMs(), kResetAttempts});
        m_context.throttle.fail(triesKey, kResetTries);
        throw invalidCode;
    }
    const qint64 userId = row.value(0).toLongLong();
    const QString storedDigest = row.value(1).toString();
    row.finish();
    if (!SecretHasher::sameDigest(storedDigest, codeDigest)) {
        m_context.database.run(QStringLiteral("DELETE FROM reset_codes WHERE user_id = ? AND attempts >= ?"),
                               {userId, kResetAttempts});
        m_context.throttle.fail(triesKey, kResetTries);
        throw invalidCode;
    }
    const QString hash = SecretHasher::hashPassword(replacement);
    Database::Transaction transaction(m_context.database);
    transaction.lockAccount(userId);
    // The code is used once: of two resets with it at once, only the one that removes it goes on.
    if (!m_context.database
             .scalar(QStringLiteral(
                         "DELETE FROM reset_codes WHERE user_id = ? AND code_hash = ? RETURNING user_id"),
                     {userId, storedDigest})
             .isValid())
        throw invalidCode;
    m_context.database.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"), {hash, userId});
    m_context.sessions.revokeAll(userId);
    transaction.commit();
    m_context.throttle.clear(triesKey);
    return HttpReply::json(
        QJsonObject{{QStringLiteral("ok"), true},
                    {QStringLiteral("message"), QStringLiteral("Mot de passe réinitialisé.")}});
}
