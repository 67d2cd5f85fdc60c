/*
 * Sends the two password reset requests and turns each answer into a JSON object or an exception.
 * The public methods only build a JSON body; _post() makes the address, sends and waits, and
 * _decode() judges the answer. An error raised there reaches whoever awaits the returned task.
 */
#include "password_reset_api.h"

using namespace Qt::StringLiterals;

#include "models/json_text.h"
#include "models/json_writer.h"
#include "services/net/response_decoder.h"
#include "services/service_error.h"

PasswordResetApi::PasswordResetApi(QUrl baseUrl, std::chrono::milliseconds limit)
    : m_baseUrl(std::move(baseUrl)), m_limit(limit) {}

QJsonObject PasswordResetApi::_decode(int status, const QByteArray& contentType, const QByteArray& body) {
    // Stays empty when the body is no JSON object, so a 2xx answer with such a body still counts
    // as success.
    QJsonObject map;
    if (const auto text = ResponseDecoder::text(contentType, body)) {
        const auto value = ResponseDecoder::parseJson(*text);
        if (value && value->isObject())
            map = value->toObject();
    }
    if (status >= 200 && status <= 299)
        return map;
    // "error_message" is tried first, then "error"; a 500 with neither gives "Erreur serveur
    // (500)".
    std::optional<QString> message = JsonText::of(map.value(QLatin1String("error_message")));
    if (!message)
        message = JsonText::of(map.value(QLatin1String("error")));
    throw ServiceError(ServiceError::Kind::Server, message.value_or(u"Erreur serveur (%1)"_s.arg(status)));
}

// The arguments are taken by value so that they live in the coroutine across the wait; this object
// has to outlive the task, which uses its transport.
QCoro::Task<QJsonObject> PasswordResetApi::_post(QString name, QByteArray body) {
    QString base = m_baseUrl.toString(QUrl::FullyEncoded);
    // A base ending in "/api//" is cut to "/api", so that joining puts one slash before the name.
    while (base.endsWith(u'/'))
        base.chop(1);
    HttpTransport::Request request;
    request.method = "POST";
    request.url = QUrl(base + u'/' + name, QUrl::StrictMode);
    request.headers =
        HttpTransport::headers("Content-Type", "application/json", "Accept", "application/json");
    request.body = std::move(body);
    request.totalLimit = m_limit;
    const HttpTransport::Answer answer = co_await m_transport.send(std::move(request));
    co_return _decode(answer.status, answer.contentType, answer.body);
}

QCoro::Task<QJsonObject> PasswordResetApi::requestCode(QString email) {
    return _post(u"auth_forgot_password.php"_s, JsonWriter::object(jsonMembers(u"email"_s, email.trimmed())));
}

QCoro::Task<QJsonObject> PasswordResetApi::resetPassword(QString code, QString email, QString newPassword) {
    // The password is sent as typed, blanks included; only the email and the code are trimmed.
    return _post(u"auth_reset_password.php"_s,
                 JsonWriter::object(jsonMembers(u"email"_s, email.trimmed(), u"code"_s, code.trimmed(),
                                                u"new_password"_s, newPassword)));
}
