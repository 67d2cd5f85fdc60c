#include "http_reply.h"

#include <QJsonDocument>

namespace {

QJsonObject errorBody(const QString& code, const QString& message) {
    return QJsonObject{{QStringLiteral("ok"), false},
                       {QStringLiteral("error"), code},
                       {QStringLiteral("error_message"), message},
                       {QStringLiteral("message"), message}};
}

} // namespace

QHttpServerResponse HttpReply::json(const QJsonObject& body, Status status) {
    QHttpServerResponse response(QByteArrayLiteral("application/json"),
                                 QJsonDocument(body).toJson(QJsonDocument::Compact), status);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return response;
}

QHttpServerResponse HttpReply::error(Status status, const QString& code, const QString& message) {
    return json(errorBody(code, message), status);
}

QHttpServerResponse HttpReply::html(const QString& page, Status status) {
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), page.toUtf8(), status);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    response.setHeader(
        QByteArrayLiteral("Content-Security-Policy"),
        QByteArrayLiteral("default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"));
    return response;
}

QHttpServerResponse HttpReply::bytes(const QByteArray& mimeType, const QByteArray& data) {
    QHttpServerResponse response(mimeType, data);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    return response;
}

// A whole HTTP/1.1 answer, for the connection guard that answers before the HTTP server has the request.
QByteArray HttpReply::rawError(Status status, const QString& code, const QString& message) {
    const QByteArray body = QJsonDocument(errorBody(code, message)).toJson(QJsonDocument::Compact);
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(int(status)) + ' ' + statusText(status).toLatin1() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    return head + body;
}

QString HttpReply::statusText(Status status) {
    switch (status) {
    case Status::PayloadTooLarge:
        return QStringLiteral("Payload Too Large");
    case Status::LengthRequired:
        return QStringLiteral("Length Required");
    case Status::RequestHeaderFieldsTooLarge:
        return QStringLiteral("Request Header Fields Too Large");
    case Status::BadRequest:
        return QStringLiteral("Bad Request");
    default:
        return QStringLiteral("Error");
    }
}
