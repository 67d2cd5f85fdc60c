/*
 * Writes a category as ordered JSON members and reads one back, giving each missing key a default.
 */
#include "models/scan_category.h"

#include "models/json_text.h"

JsonMembers ScanCategory::toJson() const {
    return {
        {QStringLiteral("id"), m_id},
        {QStringLiteral("name"), m_name},
        {QStringLiteral("document_count"), QJsonValue(m_documentCount)},
    };
}

ScanCategory ScanCategory::fromJson(const QJsonObject& json) {
    // The count is parsed from its text form; a missing one, or one that is no integer, becomes 0.
    const std::optional<QString> count = JsonText::of(json.value(QLatin1String("document_count")));
    return {JsonText::of(json.value(QLatin1String("id")), QStringLiteral("null")),
            JsonText::of(json.value(QLatin1String("name")), QStringLiteral("Catégorie")),
            count ? JsonText::parseInteger(*count).value_or(0) : 0};
}
