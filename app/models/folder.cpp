/*
 * Builds a folder from the server's JSON object, turning each field into its text form so that an
 * id sent as a number or as a string compares alike.
 */
#include "models/folder.h"

#include "models/json_text.h"

#include <QJsonArray>

Folder Folder::fromJson(const QJsonObject& json) {
    QStringList ids;
    qsizetype count = 0;
    const QJsonValue listed = json.value(QLatin1String("category_ids"));
    if (listed.isArray()) {
        const QJsonArray array = listed.toArray();
        // Counted before filtering: ["a", "a", null] gives a count of 3 but one id.
        count = array.size();
        for (const QJsonValue& element : array) {
            const std::optional<QString> id = JsonText::of(element);
            if (id && !ids.contains(*id))
                ids.append(*id);
        }
    }
    return Folder(JsonText::of(json.value(QLatin1String("id"))),
                  JsonText::of(json.value(QLatin1String("name")), QString()), std::move(ids), count,
                  JsonText::of(json.value(QLatin1String("share_count")), QStringLiteral("0")));
}
