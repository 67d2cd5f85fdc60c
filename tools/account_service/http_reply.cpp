/*
 * Builds the service's answers, each marked as not to be stored by caches. JSON answers and errors
 * share one path, so that they carry the same headers. A streamed answer starts as a byte answer
 * without data and is then given its source.
 */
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

HttpResponse HttpReply::json(const QJsonObject& body, Status status) {
    HttpResponse response(QByteArrayLiteral("application/json"),
                          QJsonDocument(body).toJson(QJsonDocument::Compact), status);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    return response;
}

HttpResponse HttpReply::error(Status status, const QString& code, const QString& message) {
    return json(errorBody(code, message), status);
}

HttpResponse HttpReply::html(const QString& page, Status status) {
    HttpResponse response(QByteArrayLiteral("text/html; charset=utf-8"), page.toUtf8(), status);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    // Everything is blocked by default, scripts and images included. A page may use inline styles
    // and send forms to its own origin; any other resource needs its own directive here.
    response.setHeader(
        QByteArrayLiteral("Content-Security-Policy"),
        QByteArrayLiteral("default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"));
    return response;
}

HttpResponse HttpReply::stream(const QByteArray& mimeType, std::shared_ptr<HttpBodySource> source) {
    // Going through bytes() gives both kinds of download the same headers; the empty data is
    // ignored once a source is set.
    HttpResponse response = bytes(mimeType, QByteArray());
    response.setSource(std::move(source));
    return response;
}

HttpResponse HttpReply::bytes(const QByteArray& mimeType, const QByteArray& data) {
    HttpResponse response(mimeType, data);
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    // Keeps a browser from guessing another type than the one given, for instance treating a
    // stored file as HTML.
    response.setHeader(QByteArrayLiteral("X-Content-Type-Options"), QByteArrayLiteral("nosniff"));
    return response;
}
