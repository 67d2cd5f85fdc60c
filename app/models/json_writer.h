#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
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
    // With `embedded`, every value is written as it reads inside a JSON string literal (each quote and
    // backslash escaped once more): the history's text goes into the preferences file this way in one
    // pass, without making the plain text first.
    static void appendValue(QByteArray& out, const QJsonValue& value, bool embedded = false);
    // Appends `text` as a JSON string literal (quotes included).
    static void appendString(QByteArray& out, QStringView text, bool embedded = false);
    // Appends the ASCII JSON `syntax` (braces, keys, literals), escaped once more when `embedded`.
    static void appendSyntax(QByteArray& out, const char* syntax, bool embedded);
    // Appends UTF-8 text, taken byte for byte, as a JSON string literal (quotes included).
    static void appendUtf8String(QByteArray& out, QByteArrayView utf8);
    static void appendNumber(QByteArray& out, double number);
};

namespace JsonBuild {
inline void add(JsonMembers&) {}
template <typename Key, typename Value, typename... Rest>
void add(JsonMembers& members, Key&& key, Value&& value, Rest&&... rest) {
    members.append(std::pair<QString, QJsonValue>(QString(std::forward<Key>(key)),
                                                  QJsonValue(std::forward<Value>(value))));
    add(members, std::forward<Rest>(rest)...);
}
} // namespace JsonBuild

// Members from alternating keys and values: jsonMembers(u"id"_s, id, u"name"_s, name). Coroutines build
// their bodies this way: a braced list inside a co_await expression does not compile with GCC 12
// (docs/architecture.md, "Coroutines and GCC 12").
template <typename... Args> JsonMembers jsonMembers(Args&&... args) {
    static_assert(sizeof...(Args) % 2 == 0, "keys and values come in pairs");
    JsonMembers members;
    members.reserve(sizeof...(Args) / 2);
    JsonBuild::add(members, std::forward<Args>(args)...);
    return members;
}

// The members as a QJsonObject (whose keys are sorted; for result maps, where order does not matter).
inline QJsonObject jsonObject(const JsonMembers& members) {
    QJsonObject object;
    for (const auto& [key, value] : members)
        object.insert(key, value);
    return object;
}
