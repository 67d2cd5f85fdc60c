#pragma once

#include <QHttpServerResponse>
#include <QJsonObject>

// The answers of the service: JSON with `ok` and, on failure, `error`, `error_message` and `message`
// (the client reads the message under either name depending on the status); plain HTML for the website.
class HttpReply {
public:
    using Status = QHttpServerResponse::StatusCode;

    static QHttpServerResponse json(const QJsonObject& body, Status status = Status::Ok);
    static QHttpServerResponse error(Status status, const QString& code, const QString& message);
    static QHttpServerResponse html(const QString& page, Status status = Status::Ok);
    static QHttpServerResponse bytes(const QByteArray& mimeType, const QByteArray& data);
    static QByteArray rawError(Status status, const QString& code, const QString& message);
    static QString statusText(Status status);
};
