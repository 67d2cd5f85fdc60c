#pragma once

#include "http_response.h"

#include <QJsonObject>

// The answers of the service: JSON with `ok` and, on failure, `error`, `error_message` and `message`
// (the client reads the message under either name depending on the status); plain HTML for the website.
class HttpReply {
public:
    using Status = HttpStatus;

    static HttpResponse json(const QJsonObject& body, Status status = Status::Ok);
    static HttpResponse error(Status status, const QString& code, const QString& message);
    static HttpResponse html(const QString& page, Status status = Status::Ok);
    static HttpResponse bytes(const QByteArray& mimeType, const QByteArray& data);
    // The same, with the body read in parts as it is sent.
    static HttpResponse stream(const QByteArray& mimeType, std::shared_ptr<HttpBodySource> source);
};
