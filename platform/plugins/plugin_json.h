#pragma once
// JSON text of the method channels, read and written with Qt's JSON classes.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <string>

namespace plivora::plugins {

// The arguments of a message: a JSON object, or an empty one for anything else.
inline QJsonObject argumentsObject(const char* json) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json ? json : ""));
    return doc.isObject() ? doc.object() : QJsonObject();
}

inline std::string toJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace plivora::plugins
