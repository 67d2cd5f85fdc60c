/*
 * Turns a request body into a JSON object once, in the constructor, and then reads its members by
 * type on demand. A failed check leaves by throwing an ApiError, so a value that comes back has
 * already passed its type and length checks. The optional readers settle absence first and treat a
 * null member like a missing one. The text rules at the end work on plain strings and keep no
 * state.
 */
#include "json_body.h"

#include "api_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace {

ApiError missing(const QString& key) {
    return ApiError::badRequest(QStringLiteral("missing_field"),
                                QStringLiteral("Champ manquant : %1.").arg(key));
}

ApiError invalid(const QString& key) {
    return ApiError::badRequest(QStringLiteral("invalid_field"),
                                QStringLiteral("Champ invalide : %1.").arg(key));
}

} // namespace

// The size is checked before parsing, so an oversized body costs no JSON work. A blank body
// without `allowEmpty` goes on to the parser, which rejects it as invalid_json; a valid top-level
// array is rejected the same way.
JsonBody::JsonBody(const QByteArray& body, qint64 maxBytes, bool allowEmpty) {
    if (body.size() > maxBytes)
        throw ApiError::tooLarge();
    if (body.trimmed().isEmpty() && allowEmpty)
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw ApiError::badRequest(QStringLiteral("invalid_json"),
                                   QStringLiteral("Requête invalide : le corps doit être un objet JSON."));
    m_object = document.object();
}

// True for a member that is present but null, for which isNull is true as well.
bool JsonBody::has(const QString& key) const {
    return m_object.contains(key);
}

bool JsonBody::isNull(const QString& key) const {
    return !m_object.contains(key) || m_object.value(key).isNull();
}

// The limit counts UTF-16 units, as QString::size does, so a character outside the basic plane
// counts as two. An empty string is accepted.
QString JsonBody::string(const QString& key, int maxLength) const {
    if (!m_object.contains(key) || m_object.value(key).isNull())
        throw missing(key);
    const QJsonValue value = m_object.value(key);
    if (!value.isString() || value.toString().size() > maxLength)
        throw invalid(key);
    return value.toString();
}

QString JsonBody::optionalString(const QString& key, int maxLength) const {
    return nullableString(key, maxLength).value_or(QString());
}

std::optional<QString> JsonBody::nullableString(const QString& key, int maxLength) const {
    if (isNull(key))
        return std::nullopt;
    return string(key, maxLength);
}

qint64 JsonBody::integer(const QString& key) const {
    if (isNull(key))
        throw missing(key);
    // The null check above guarantees a value here: optionalInteger either returns one or throws,
    // so the dereference is sound.
    const auto value = optionalInteger(key);
    return *value;
}

std::optional<qint64> JsonBody::optionalInteger(const QString& key) const {
    if (isNull(key))
        return std::nullopt;
    const QJsonValue value = m_object.value(key);
    if (!value.isDouble())
        throw invalid(key);
    const double number = value.toDouble();
    // JSON numbers arrive as doubles, which hold every whole number exactly only up to 2^53 - 1.
    // So 3.0 gives 3, while 3.5 and 9007199254740992 are refused before the cast.
    if (!std::isfinite(number) || std::floor(number) != number || std::fabs(number) > 9007199254740991.0)
        throw invalid(key);
    return qint64(number);
}

bool JsonBody::boolean(const QString& key, bool fallback) const {
    if (isNull(key))
        return fallback;
    const QJsonValue value = m_object.value(key);
    if (!value.isBool())
        throw invalid(key);
    return value.toBool();
}

// One bad item refuses the whole list, with the array's key in the error rather than the item's
// position. An empty array is valid and gives an empty list.
QStringList JsonBody::stringArray(const QString& key, int maxItems, int maxLength) const {
    if (isNull(key))
        throw missing(key);
    const QJsonValue value = m_object.value(key);
    if (!value.isArray() || value.toArray().size() > maxItems)
        throw invalid(key);
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString() || item.toString().size() > maxLength)
            throw invalid(key);
        result.append(item.toString());
    }
    return result;
}

bool TextRules::hasControlCharacters(const QString& text, bool allowLineBreaks) {
    for (const QChar c : text) {
        if (allowLineBreaks && (c == u'\n' || c == u'\r' || c == u'\t' || c == u'\f'))
            continue;
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// Only a whole id of "." or ".." is refused for its dots: "a..b" passes, since without a separator
// it stays a single path component.
bool TextRules::isSafeClientId(const QString& id) {
    if (id.isEmpty() || id.size() > 200 || id == u"." || id == u"..")
        return false;
    if (id.contains(u'/') || id.contains(u'\\'))
        return false;
    return !hasControlCharacters(id, false);
}
