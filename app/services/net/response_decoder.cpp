#include "services/net/response_decoder.h"
#include "models/json_text.h"

#include "services/off_thread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QList>
#include <QStringDecoder>

namespace {

// The registered names and aliases of the three charsets that the client decodes.
bool isOneOf(const QByteArray& name, std::initializer_list<const char*> names) {
    for (const char* candidate : names) {
        if (name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

ResponseDecoder::Charset ResponseDecoder::charsetFor(const QByteArray& contentType) {
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mediaType = parts.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray parameter = parts[i].trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value;
        break;
    }
    if (!charset)
        return mediaType == "application/json" ? Charset::Utf8 : Charset::Latin1;
    if (isOneOf(*charset, {"UTF-8", "csUTF8"}))
        return Charset::Utf8;
    if (isOneOf(*charset, {"US-ASCII", "iso-ir-6", "ANSI_X3.4-1968", "ANSI_X3.4-1986", "ISO_646.irv:1991",
                           "ISO646-US", "us", "IBM367", "cp367", "csASCII"}))
        return Charset::Ascii;
    return Charset::Latin1; // ISO-8859-1 under any of its names, and every other charset
}

std::optional<QString> ResponseDecoder::text(const QByteArray& contentType, const QByteArray& body) {
    switch (charsetFor(contentType)) {
    case Charset::Latin1:
        return QString::fromLatin1(body);
    case Charset::Ascii:
        for (char c : body) {
            if (static_cast<unsigned char>(c) > 0x7F)
                return std::nullopt;
        }
        return QString::fromLatin1(body);
    case Charset::Utf8: {
        QStringDecoder decoder(QStringDecoder::Utf8);
        QString text = decoder.decode(body);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    }
    return std::nullopt;
}

std::optional<QJsonValue> ResponseDecoder::parseJson(const QString& text) {
    // Qt's parser takes only objects and arrays at the top; wrapping the text in an array lets it read
    // a bare scalar too, and a text that is one JSON value gives exactly one element.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[');
    wrapped.append(text.toUtf8());
    wrapped.append(']');
    QJsonParseError error;
    const QJsonDocument document = JsonText::parse(wrapped, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

ResponseDecoder::Json ResponseDecoder::json(const QByteArray& contentType, const QByteArray& body) {
    Json result;
    const std::optional<QString> decoded = text(contentType, body);
    if (!decoded) {
        result.outcome = Json::Outcome::NotText;
        return result;
    }
    if (decoded->isEmpty())
        return result;
    std::optional<QJsonValue> value = parseJson(*decoded);
    if (!value) {
        result.outcome = Json::Outcome::NotJson;
        return result;
    }
    result.outcome = Json::Outcome::Value;
    result.value = std::move(*value);
    return result;
}

QCoro::Task<ResponseDecoder::Json> ResponseDecoder::jsonOf(QByteArray contentType, QByteArray body) {
    if (body.size() < kOffThreadBytes)
        co_return json(contentType, body);
    // The body goes with the work, so that its bytes and their text are freed on the worker too.
    auto parse = [contentType = std::move(contentType), body = std::move(body)]() mutable {
        const QByteArray bytes = std::move(body);
        return json(contentType, bytes);
    };
    Json result = co_await onWorker(std::move(parse));
    co_return result;
}
