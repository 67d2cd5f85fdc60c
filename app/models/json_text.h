#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The text form of JSON values as the records and the API client read them: a string unchanged, an
// integer as its decimal digits, any other number as its shortest decimal text with a point, a boolean
// as "true" or "false"; null (or a missing key) has no text form.
namespace JsonText {

std::optional<QString> of(const QJsonValue& value);
// Parses a JSON text keeping what Qt's reader loses of a number: a number written with a fraction or
// an exponent whose value is whole (7.0, 1e2: Qt keeps no difference from 7 and 100) and an integer
// beyond 64 bits come out as a marked string that `of`, `number` and JsonWriter read as that number.
QJsonDocument parse(const QByteArray& json, QJsonParseError* error = nullptr);
// The value of a JSON number (marked or not); nothing for any other value.
std::optional<double> number(const QJsonValue& value);
// The number text behind a marked string, or nothing.
std::optional<QString> numberLexeme(const QJsonValue& value);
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
