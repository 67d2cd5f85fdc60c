#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <utility>

// Members of a JSON object in the order they are written. Request bodies and stored records fix the
// order of their keys, which QJsonObject (always sorted) cannot keep.
using JsonMembers = QList<std::pair<QString, QJsonValue>>;

// Compact JSON text in UTF-8: no blanks between tokens, characters outside ASCII written as
// themselves, integers as integers and other numbers with a decimal point (7.0 stays 7.0).
class JsonWriter {
public:
    static QByteArray object(const JsonMembers& members);
    static QByteArray value(const QJsonValue& value);

    static void appendMembers(QByteArray& out, const JsonMembers& members);
    static void appendValue(QByteArray& out, const QJsonValue& value);
    // Appends `text` as a JSON string literal (quotes included).
    static void appendString(QByteArray& out, QStringView text);
    // Appends UTF-8 text, taken byte for byte, as a JSON string literal (quotes included).
    static void appendUtf8String(QByteArray& out, QByteArrayView utf8);
    static void appendNumber(QByteArray& out, double number);
};
