#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The JSON object of a request, with typed readers that refuse what the client never sends: a member
// of the wrong type or a text beyond its limit is a 400 with the member's name, never a guess.
class JsonBody {
public:
    // Parses the request body; an empty body is an empty object only when `allowEmpty`.
    JsonBody(const QByteArray& body, qint64 maxBytes, bool allowEmpty = false);

    bool has(const QString& key) const;
    bool isNull(const QString& key) const;

    QString string(const QString& key, int maxLength) const;         // required string
    QString optionalString(const QString& key, int maxLength) const; // missing or null gives ""
    std::optional<QString> nullableString(const QString& key, int maxLength) const; // null gives none
    qint64 integer(const QString& key) const;                                       // required whole number
    std::optional<qint64> optionalInteger(const QString& key) const;
    bool boolean(const QString& key, bool fallback) const; // missing gives fallback
    QStringList stringArray(const QString& key, int maxItems, int maxLength) const;

    const QJsonObject& object() const { return m_object; }

private:
    QJsonObject m_object;
};

// Checks shared by the endpoints for texts that come from outside.
namespace TextRules {
bool hasControlCharacters(const QString& text, bool allowLineBreaks);
// A document's client id names a folder on the client: refuse what could lead out of it.
bool isSafeClientId(const QString& id);
} // namespace TextRules
