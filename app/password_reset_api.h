#pragma once

#include "services/net/http_transport.h"
#include "services/net/response_decoder.h"
#include "services/settings.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>

// The two steps of the forgotten-password flow. It talks to the server directly, with its own headers,
// a limit on the whole exchange and its own reading of the answer: only the HTTP status decides success,
// and a refusal is raised as ServiceError with the server's message.
class PasswordResetApi {
public:
    explicit PasswordResetApi(QUrl baseUrl = Settings::serviceBaseUrl(),
                              std::chrono::milliseconds limit = std::chrono::seconds(20));

    QCoro::Task<QJsonObject> requestCode(QString email);
    QCoro::Task<QJsonObject> resetPassword(QString code, QString email, QString newPassword);

    // The answer's JSON object (empty when the body is not one) for a 2xx status; raises otherwise.
    static QJsonObject _decode(int status, const QByteArray& contentType, const QByteArray& body);

private:
    static QJsonObject decoded(int status, const ResponseDecoder::Json& json);
    QCoro::Task<QJsonObject> _post(QString name, QByteArray body);

    QUrl m_baseUrl;
    std::chrono::milliseconds m_limit;
    HttpTransport m_transport;
};
