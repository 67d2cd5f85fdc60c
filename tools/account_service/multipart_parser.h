#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// multipart/form-data (RFC 7578), as HTTP clients send file uploads. The whole body is in memory
// (the connection guard has already bounded it); parts are slices of it with their names.
class MultipartParser {
public:
    struct Part {
        QString name;
        std::optional<QString> fileName; // present for file parts
        QByteArray contentType;
        QByteArray data;
    };

    struct Limits {
        int maxParts = 4096;
        int maxHeaderBytes = 8192;
    };

    // The boundary of a Content-Type header value, or none when it is not multipart/form-data.
    static std::optional<QByteArray> boundaryOf(const QByteArray& contentType);

    // Parses the body; none (with `error` set) when it is malformed or goes beyond the limits.
    static std::optional<QList<Part>> parse(const QByteArray& body, const QByteArray& boundary,
                                            const Limits& limits, QString* error);

private:
    static QByteArray parameter(const QByteArray& headerValue, const QByteArray& name, bool* found);
};
