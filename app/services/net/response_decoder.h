#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <optional>

// How the client reads the text of an answer: the body decoded by the charset of its Content-Type,
// then parsed as JSON.
class ResponseDecoder {
public:
    enum class Charset { Utf8, Latin1, Ascii };

    // UTF-8 for application/json without a charset parameter; the named charset when it names UTF-8,
    // ISO-8859-1 or US-ASCII (under any of their registered names); ISO-8859-1 otherwise.
    static Charset charsetFor(const QByteArray& contentType);
    // The text, or nothing when the bytes are malformed for the charset.
    static std::optional<QString> text(const QByteArray& contentType, const QByteArray& body);
    // Any JSON value (an object, an array or a bare scalar), or nothing when `text` is not JSON.
    static std::optional<QJsonValue> parseJson(const QString& text);
};
