#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The text form of JSON values as the records and the API client read them: a string unchanged, an
// integer as its decimal digits, any other number as its shortest decimal text with a point, a boolean
// as "true" or "false"; null (or a missing key) has no text form.
namespace JsonText {

std::optional<QString> of(const QJsonValue& value);
QString of(const QJsonValue& value, const QString& fallback);
// A flag counts only when it is exactly the JSON boolean true.
inline bool isTrue(const QJsonValue& value) {
    return value.isBool() && value.toBool();
}
// A result map of the server succeeded: there is one and its "ok" is exactly true.
inline bool succeeded(const std::optional<QJsonObject>& result) {
    return result && isTrue(result->value(QLatin1String("ok")));
}
// An integer read from a text: blanks at both ends, an optional sign, then decimal digits or
// hexadecimal digits after "0x". Anything else (such as "2.5" or "") gives nothing.
std::optional<qint64> parseInteger(const QString& text);

} // namespace JsonText
