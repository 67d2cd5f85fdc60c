#pragma once

#include <QByteArray>
#include <QCoroTask>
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

    // A body read as JSON: its text (text()), then its value (parseJson()) when the text is not empty.
    struct Json {
        enum class Outcome { Value, EmptyText, NotText, NotJson };
        Outcome outcome = Outcome::EmptyText;
        QJsonValue value; // for Value
        bool hasValue() const { return outcome == Outcome::Value; }
    };
    static Json json(const QByteArray& contentType, const QByteArray& body);
    // Bodies from this size on are read on a worker thread: the UI thread never waits on the parse of
    // a large answer (a long library, a field of megabytes).
    static constexpr qsizetype kOffThreadBytes = 128 * 1024;
    // json(), on a worker thread for a large body.
    static QCoro::Task<Json> jsonOf(QByteArray contentType, QByteArray body);
};
