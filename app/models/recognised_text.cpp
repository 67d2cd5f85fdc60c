/*
 * Turns a set of recognised texts into one JSON object keyed by document id, and reads it back.
 * encode() calls toJson() for each entry and decode() calls fromJson() for each member, so the key
 * names in those two must agree.
 */
#include "models/recognised_text.h"

#include "models/json_text.h"
#include "models/stored_limits.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

QJsonObject RecognisedText::toJson() const {
    return QJsonObject{{QStringLiteral("text"), text},
                       {QStringLiteral("finished"), finished},
                       {QStringLiteral("failures"), failures}};
}

RecognisedText RecognisedText::fromJson(const QJsonObject& json) {
    RecognisedText entry;
    entry.text = StoredLimits::documentText(json.value(QLatin1String("text")).toString());
    entry.finished = json.value(QLatin1String("finished")).toBool();
    // The count is forced into 0 to 1000: -3 becomes 0, 5000 becomes 1000, and a value that is not
    // a whole number becomes 0 through toInt().
    entry.failures = std::clamp(json.value(QLatin1String("failures")).toInt(), 0, 1000);
    return entry;
}

QByteArray RecognisedText::encode(const QHash<QString, RecognisedText>& entries) {
    // QJsonObject sorts its keys, so equal sets give equal text whatever the order of the hash.
    QJsonObject object;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        object.insert(it.key(), it->toJson());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QHash<QString, RecognisedText> RecognisedText::decode(const QString& text) {
    QHash<QString, RecognisedText> entries;
    if (text.isEmpty())
        return entries;
    QJsonParseError error;
    const QJsonDocument document = JsonText::parse(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return entries;
    const QJsonObject object = document.object();
    // A member that is not an object, or has an empty id, is skipped without losing the others.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (it->isObject() && !it.key().isEmpty())
            entries.insert(it.key(), fromJson(it->toObject()));
    return entries;
}
