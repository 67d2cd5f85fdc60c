/*
 * Reads a share from the server's JSON object.
 */
#include "models/share.h"

#include "models/json_text.h"

Share Share::fromJson(const QJsonObject& json) {
    // A missing text becomes empty here; "folder_id" takes the other form of JsonText::of(), which
    // keeps absent apart from empty.
    auto text = [&json](const char* key) { return JsonText::of(json.value(QLatin1String(key)), QString()); };
    return Share(text("id"), JsonText::of(json.value(QLatin1String("folder_id"))), text("label"),
                 text("email"), JsonText::isTrue(json.value(QLatin1String("has_password"))),
                 text("share_url"));
}
