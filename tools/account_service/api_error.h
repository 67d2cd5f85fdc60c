/*
 * Lets request code give up by throwing one value that holds the whole refusal, with shorthands
 * for common statuses and the constructor for others such as Conflict.
 */
#pragma once

#include "http_status.h"

#include <QString>

#include <stdexcept>

// A refusal of the service: the HTTP status, a short code for programs and a French text for people.
class ApiError : public std::runtime_error {
public:
    using Status = HttpStatus;

    // The base is built first, so the code is copied for what() before the move empties it; what()
    // therefore gives the code, not the French text.
    ApiError(Status status, QString code, QString message)
        : std::runtime_error(code.toStdString()), m_status(status), m_code(std::move(code)),
          m_message(std::move(message)) {}

    Status status() const { return m_status; }
    // The reference lives only as long as this exception: copy the text to keep it after the catch
    // block.
    const QString& code() const { return m_code; }
    const QString& message() const { return m_message; }

    static ApiError badRequest(const QString& code, const QString& message) {
        return ApiError(Status::BadRequest, code, message);
    }
    static ApiError notFound(const QString& message = QStringLiteral("Élément introuvable.")) {
        return ApiError(Status::NotFound, QStringLiteral("not_found"), message);
    }
    static ApiError unauthorized(const QString& code = QStringLiteral("unauthorized"),
                                 const QString& message = QStringLiteral("Session non reconnue.")) {
        return ApiError(Status::Unauthorized, code, message);
    }
    static ApiError tooLarge() {
        return ApiError(Status::PayloadTooLarge, QStringLiteral("payload_too_large"),
                        QStringLiteral("Requête trop volumineuse."));
    }

private:
    Status m_status;
    QString m_code;
    QString m_message;
};
