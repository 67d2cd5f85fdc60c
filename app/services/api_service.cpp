/*
 * Carries out the account service's session and account calls over HTTP and turns the answers into
 * JSON objects. Calls made with a session go from _request through _authorizedSend and
 * _sendWithToken to the transport; the answer comes back as an object, a failure map or an
 * exception. Sign-in and registration take the separate _publicRequest path, which needs no token.
 * The steps share the stored token and preference keys: login writes them, _refreshSession
 * replaces them and logout removes them. A session call before a token is stored sends nothing.
 */
#include "services/api_service.h"

using namespace Qt::StringLiterals;

#include "models/json_text.h"
#include "services/net/response_decoder.h"
#include "services/service_error.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"

#include <QJsonValue>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace {

const QString kJson = u"application/json"_s;

// The first of `keys` that the object holds with a value other than null.
std::optional<QJsonValue> firstPresent(const QJsonObject& object, std::initializer_list<const char*> keys) {
    // The order of `keys` is the order of preference. A missing key and a JSON null are both
    // skipped, but an empty string, 0 or false counts as present and stops the search.
    for (const char* key : keys) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isNull() && !value.isUndefined())
            return value;
    }
    return std::nullopt;
}

// The JSON object of a body, when it is one; any failure to decode counts as no object.
QJsonObject objectOrEmpty(const QByteArray& contentType, const QByteArray& body) {
    const std::optional<QString> text = ResponseDecoder::text(contentType, body);
    if (!text || text->isEmpty())
        return {};
    const std::optional<QJsonValue> value = ResponseDecoder::parseJson(*text);
    return value && value->isObject() ? value->toObject() : QJsonObject();
}

// Decodes a 2xx body: empty gives an empty object; JSON that is not valid raises. Gives the value.
QJsonValue decodeOrThrow(const HttpTransport::Answer& answer) {
    const std::optional<QString> text = ResponseDecoder::text(answer.contentType, answer.body);
    if (!text)
        throw ServiceError::unreadable();
    if (text->isEmpty())
        return QJsonObject();
    const std::optional<QJsonValue> value = ResponseDecoder::parseJson(*text);
    if (!value)
        throw ServiceError::unreadable();
    return *value;
}

// A request with a JSON body (or none), as the session's JSON operations send it.
HttpTransport::Request jsonRequest(QByteArray method, QUrl url, std::optional<QByteArray> body,
                                   std::chrono::milliseconds limit) {
    HttpTransport::Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.headers = HttpTransport::headers("Content-Type", "application/json");
    request.body = std::move(body);
    request.headLimit = limit;
    return request;
}

} // namespace

ApiService::ApiService(QUrl baseUrl, std::chrono::milliseconds requestLimit,
                       std::chrono::milliseconds sessionCheckLimit, std::chrono::milliseconds refreshLimit,
                       std::chrono::milliseconds uploadLimit, std::chrono::milliseconds downloadLimit)
    : m_baseUrl(std::move(baseUrl)), m_requestLimit(requestLimit), m_sessionCheckLimit(sessionCheckLimit),
      m_refreshLimit(refreshLimit), m_uploadLimit(uploadLimit), m_downloadLimit(downloadLimit) {}

// A store given through setPreferencesStore is held as a plain pointer and not owned, so it must
// outlive this object.
PreferencesStore& ApiService::preferences() const {
    return m_preferences ? *m_preferences : PreferencesStore::instance();
}

QUrl ApiService::_url(const QString& path) const {
    QString base = m_baseUrl.toString(QUrl::FullyEncoded);
    // All trailing slashes go before one is put back, so a base ending in "api//" with the path
    // "auth_me.php" ends in "api/auth_me.php".
    while (base.endsWith(u'/'))
        base.chop(1);
    return QUrl(base + u'/' + path, QUrl::StrictMode);
}

QCoro::Task<HttpTransport::Answer> ApiService::_sendWithToken(HttpTransport::Request request,
                                                              const QString& token) {
    HttpTransport::Headers headers = HttpTransport::headers("Authorization", "Bearer " + token.toUtf8(),
                                                            "X-Plivora-Token", token.toUtf8());
    headers += request.headers;
    request.headers = std::move(headers);
    HttpTransport::Answer answer = co_await m_transport.send(std::move(request));
    co_return answer;
}

QCoro::Task<std::optional<HttpTransport::Answer>>
ApiService::_authorizedSend(std::function<HttpTransport::Request()> build, On401 on401) {
    // The token is read from the store for each call and not cached, so a sign-in or refresh made
    // through another ApiService takes effect here at once.
    const std::optional<QString> token = co_await _token();
    if (!token || token->isEmpty())
        co_return std::nullopt;
    HttpTransport::Answer answer = co_await _sendWithToken(build(), *token);
    if (answer.status != 401 || on401 != On401::RefreshAndRetry)
        co_return answer;
    // One refresh at most: the repeated request below is not checked for a 401 again. With the
    // default limits a call that meets a 401 runs three exchanges, limited to 15, 10 and 15
    // seconds. When the refresh fails, the caller gets the first 401 answer.
    const bool refreshed = co_await _refreshSession();
    if (!refreshed)
        co_return answer;
    const std::optional<QString> fresh = co_await _token();
    if (!fresh || fresh->isEmpty())
        co_return answer;
    // `build` is called a second time because the first request was moved into the transport. It
    // must therefore be repeatable and give an equal request each time.
    HttpTransport::Answer repeated = co_await _sendWithToken(build(), *fresh);
    co_return repeated;
}

QCoro::Task<std::optional<QString>> ApiService::_token() {
    return CredentialStore::read(QString::fromLatin1(kTokenKey));
}

// Tells only whether a non-empty token is stored; the server is not asked, so an expired token
// still gives true. checkSession is the one that asks.
QCoro::Task<bool> ApiService::isAuthenticated() {
    const std::optional<QString> token = co_await _token();
    co_return token && !token->isEmpty();
}

QCoro::Task<std::optional<bool>> ApiService::checkSession() {
    const auto build = [this] { return jsonRequest("GET", _url(u"auth_me.php"_s), {}, m_sessionCheckLimit); };
    try {
        // Keep makes a 401 the final answer, so this check neither refreshes nor replaces the
        // token.
        const std::optional<HttpTransport::Answer> answer = co_await _authorizedSend(build, On401::Keep);
        if (!answer || answer->status == 401)
            co_return false;
        if (answer->status == 200)
            co_return true;
    } catch (const std::exception& error) {
        qCDebug(lcNet) << "session check failed:" << error.what();
    }
    // Nothing means undecided: a time-out, a transport failure or a status such as 500 says
    // nothing about the session, so callers can tell it from a refused one (false).
    co_return std::nullopt;
}

// Only these four keys are filled; other members of the server's object are dropped. A 502 with an
// HTML body gives "http_error" and "HTTP 502", as objectOrEmpty finds no object in it.
QJsonObject ApiService::_failureMap(int status, const QByteArray& contentType, const QByteArray& body) {
    const QJsonObject object = objectOrEmpty(contentType, body);
    QJsonObject map;
    map.insert(u"ok"_s, false);
    map.insert(u"http_status"_s, status);
    if (status == 401) {
        map.insert(u"error"_s, firstPresent(object, {"error"}).value_or(QJsonValue(u"unauthorized"_s)));
        map.insert(u"error_message"_s, firstPresent(object, {"error_message", "message", "error"})
                                           .value_or(QJsonValue(u"Session non reconnue"_s)));
    } else {
        map.insert(u"error"_s, firstPresent(object, {"error"}).value_or(QJsonValue(u"http_error"_s)));
        // Here "message" comes before "error_message", the reverse of the 401 case, and "error" is
        // not used as a text. A 413 with {"error":"quota","message":"Full"} gives "quota" and
        // "Full".
        map.insert(u"error_message"_s, firstPresent(object, {"message", "error_message"})
                                           .value_or(QJsonValue(u"HTTP %1"_s.arg(status))));
    }
    return map;
}

QCoro::Task<std::optional<QJsonObject>> ApiService::_request(QString method, QString path,
                                                             std::optional<JsonMembers> body) {
    std::optional<QByteArray> bytes;
    if (body)
        bytes = JsonWriter::object(*body);
    // The address and body bytes are captured by value, so a repeat after a refresh sends the same
    // content. `this` is captured as a pointer: the ApiService must live until the task ends.
    const auto build = [this, verb = method.toUtf8(), url = _url(path), bytes] {
        return jsonRequest(verb, url, bytes, m_requestLimit);
    };
    const std::optional<HttpTransport::Answer> sent = co_await _authorizedSend(build);
    if (!sent)
        co_return std::nullopt;
    const HttpTransport::Answer& answer = *sent;
    // Tested before decoding, so that an error page that is not JSON becomes a failure map and
    // does not raise.
    if (answer.status < 200 || answer.status > 299)
        co_return _failureMap(answer.status, answer.contentType, answer.body);
    const QJsonValue value = decodeOrThrow(answer);
    if (!value.isObject())
        throw ServiceError::unreadable();
    co_return value.toObject();
}

QCoro::Task<std::optional<QJsonObject>> ApiService::_publicRequest(QString path, JsonMembers body) {
    HttpTransport::Request request;
    request.method = "POST";
    request.url = _url(path);
    request.headers = HttpTransport::headers("Content-Type", "application/json");
    request.body = JsonWriter::object(body);
    request.headLimit = m_requestLimit;
    // The status is not looked at: a refusal with a JSON object reaches the caller as the server
    // wrote it, without _failureMap. An unreadable body raises, and JSON other than an object
    // gives nothing.
    const HttpTransport::Answer answer = co_await m_transport.send(std::move(request));
    const QJsonValue value = decodeOrThrow(answer);
    if (!value.isObject())
        co_return std::nullopt;
    co_return value.toObject();
}

QCoro::Task<bool> ApiService::_refreshSession() {
    const auto build = [this] {
        return jsonRequest("POST", _url(u"auth_refresh.php"_s), {}, m_refreshLimit);
    };
    try {
        // Keep is essential here: with RefreshAndRetry, a 401 to the refresh itself would call
        // _refreshSession again from _authorizedSend, without end.
        const std::optional<HttpTransport::Answer> answer = co_await _authorizedSend(build, On401::Keep);
        if (!answer || answer->status != 200 || answer->body.isEmpty())
            co_return false;
        const std::optional<QString> text = ResponseDecoder::text(answer->contentType, answer->body);
        if (!text || text->isEmpty())
            co_return false;
        const std::optional<QJsonValue> value = ResponseDecoder::parseJson(*text);
        if (!value || !value->isObject())
            co_return false;
        const QJsonObject object = value->toObject();
        const std::optional<QString> newToken = JsonText::of(object.value(QLatin1String("token")));
        if (!JsonText::isTrue(object.value(QLatin1String("ok"))) || !newToken)
            co_return false;
        // The token must be stored before true is returned, because _authorizedSend reads it back
        // from the store for its repeat.
        co_await CredentialStore::write(QString::fromLatin1(kTokenKey), *newToken);
        // An email or name missing from the answer leaves the stored one as it was, unlike login,
        // which writes a fallback.
        if (const auto email = JsonText::of(object.value(QLatin1String("email"))))
            preferences().setString(QString::fromLatin1(kEmailKey), *email);
        if (const auto name = JsonText::of(object.value(QLatin1String("display_name"))))
            preferences().setString(QString::fromLatin1(kNameKey), *name);
        co_return true;
    } catch (const std::exception& error) {
        qCDebug(lcNet) << "session refresh failed:" << error.what();
    }
    co_return false;
}

QCoro::Task<> ApiService::logout() {
    try {
        // Sent first, while the token it needs is still stored. A failure is only logged, so the
        // local session is removed even when the server cannot be reached.
        co_await _request(u"POST"_s, u"auth_logout.php"_s);
    } catch (const std::exception& error) {
        qCDebug(lcNet) << "sign-out request failed:" << error.what();
    }
    co_await CredentialStore::remove(QString::fromLatin1(kTokenKey));
    PreferencesStore& store = preferences();
    store.remove(QString::fromLatin1(kEmailKey));
    store.remove(QString::fromLatin1(kNameKey));
    store.remove(QString::fromLatin1(kSessionActiveKey));
}

QCoro::Task<std::optional<QString>> ApiService::userEmail() {
    co_return preferences().getString(QString::fromLatin1(kEmailKey));
}

QCoro::Task<std::optional<QJsonObject>> ApiService::login(QString email, QString password, int captchaA,
                                                          int captchaB, int captchaAnswer) {
    const std::optional<QJsonObject> result = co_await _publicRequest(
        u"auth_login.php"_s, jsonMembers(u"email"_s, email, u"password"_s, password, u"captcha_a"_s, captchaA,
                                         u"captcha_b"_s, captchaB, u"captcha_answer"_s, captchaAnswer));
    // The session is stored only for a success that carries a token; the result goes back to the
    // caller either way, so a refusal's text can be shown.
    if (JsonText::succeeded(result)) {
        if (const auto token = JsonText::of(result->value(QLatin1String("token")))) {
            co_await CredentialStore::write(QString::fromLatin1(kTokenKey), *token);
            PreferencesStore& store = preferences();
            // Without an email in the answer the typed one is kept, and a missing name is stored
            // as empty, so both keys are overwritten and nothing of an earlier account remains.
            store.setString(QString::fromLatin1(kEmailKey),
                            JsonText::of(result->value(QLatin1String("email"))).value_or(email));
            store.setString(QString::fromLatin1(kNameKey),
                            JsonText::of(result->value(QLatin1String("display_name"))).value_or(QString()));
            store.setBool(QString::fromLatin1(kSessionActiveKey), true);
        }
    }
    co_return result;
}

QCoro::Task<std::optional<QJsonObject>> ApiService::registerAccount(QString displayName, QString email,
                                                                    QString password, int captchaA,
                                                                    int captchaB, int captchaAnswer) {
    // Stores no token: a new account has no session here until login is called.
    return _publicRequest(u"auth_register.php"_s,
                          jsonMembers(u"email"_s, email, u"password"_s, password, u"display_name"_s,
                                      displayName, u"captcha_a"_s, captchaA, u"captcha_b"_s, captchaB,
                                      u"captcha_answer"_s, captchaAnswer));
}

QCoro::Task<bool> ApiService::changePassword(QString currentPassword, QString newPassword) {
    // Goes through _request, so an expired token is refreshed first where possible. A server
    // refusal comes back as a map with "ok" false, while transport failures and unreadable answers
    // are raised to the caller.
    const std::optional<QJsonObject> result = co_await _request(
        u"POST"_s, u"auth_change_password.php"_s,
        jsonMembers(u"current_password"_s, currentPassword, u"new_password"_s, newPassword));
    co_return JsonText::succeeded(result);
}
