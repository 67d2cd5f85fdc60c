#include "scanned_document.h"

#include "json_text.h"

#include <QJsonArray>

ScannedDocument ScannedDocument::withName(QString name) const {
    Fields f = m;
    f.name = std::move(name);
    return ScannedDocument(std::move(f));
}

ScannedDocument ScannedDocument::withCategory(std::optional<QString> categoryId,
                                              std::optional<QString> categoryName) const {
    Fields f = m;
    f.categoryId = std::move(categoryId);
    f.categoryName = std::move(categoryName);
    return ScannedDocument(std::move(f));
}

namespace {
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue();
}
} // namespace

JsonMembers ScannedDocument::toJson() const {
    QJsonArray pages;
    for (const QJsonObject& page : m.remotePages)
        pages.append(page);
    return {
        {QStringLiteral("id"), m.id},
        {QStringLiteral("name"), m.name},
        {QStringLiteral("pdfPath"), m.pdfPath},
        {QStringLiteral("imagePaths"), QJsonArray::fromStringList(m.imagePaths)},
        {QStringLiteral("ocrText"), m.ocrText},
        {QStringLiteral("categoryId"), optionalText(m.categoryId)},
        {QStringLiteral("categoryName"), optionalText(m.categoryName)},
        {QStringLiteral("createdAt"), m.createdAt.toText()},
        {QStringLiteral("remoteOnly"), m.remoteOnly},
        {QStringLiteral("remotePages"), pages},
    };
}

QByteArray ScannedDocument::toJsonText() const {
    QByteArray out;
    appendJson(out);
    return out;
}

void ScannedDocument::appendJson(QByteArray& out) const {
    // The same form as toJson(), written directly: the whole library goes through here when it is saved.
    auto optional = [&out](const std::optional<QString>& text) {
        if (text)
            JsonWriter::appendString(out, *text);
        else
            out.append("null");
    };
    out.append("{\"id\":");
    JsonWriter::appendString(out, m.id);
    out.append(",\"name\":");
    JsonWriter::appendString(out, m.name);
    out.append(",\"pdfPath\":");
    JsonWriter::appendString(out, m.pdfPath);
    out.append(",\"imagePaths\":[");
    for (qsizetype i = 0; i < m.imagePaths.size(); ++i) {
        if (i)
            out.append(',');
        JsonWriter::appendString(out, m.imagePaths[i]);
    }
    out.append("],\"ocrText\":");
    JsonWriter::appendString(out, m.ocrText);
    out.append(",\"categoryId\":");
    optional(m.categoryId);
    out.append(",\"categoryName\":");
    optional(m.categoryName);
    out.append(",\"createdAt\":");
    JsonWriter::appendString(out, m.createdAt.toText());
    out.append(m.remoteOnly ? ",\"remoteOnly\":true" : ",\"remoteOnly\":false");
    out.append(",\"remotePages\":[");
    for (qsizetype i = 0; i < m.remotePages.size(); ++i) {
        if (i)
            out.append(',');
        JsonWriter::appendValue(out, m.remotePages[i]);
    }
    out.append("]}");
}

std::optional<ScannedDocument> ScannedDocument::fromJson(const QJsonObject& json) {
    const QJsonValue images = json.value(QLatin1String("imagePaths"));
    const QJsonValue pages = json.value(QLatin1String("remotePages"));
    auto listOrNull = [](const QJsonValue& v) { return v.isArray() || v.isNull() || v.isUndefined(); };
    if (!listOrNull(images) || !listOrNull(pages))
        return std::nullopt;

    Fields f;
    f.id = JsonText::of(json.value(QLatin1String("id")), QStringLiteral("null"));
    f.name = JsonText::of(json.value(QLatin1String("name")), QStringLiteral("Document"));
    f.pdfPath = JsonText::of(json.value(QLatin1String("pdfPath")), QString());
    for (const QJsonValue& image : images.toArray())
        f.imagePaths.append(JsonText::of(image, QStringLiteral("null")));
    f.ocrText = JsonText::of(json.value(QLatin1String("ocrText")), QString());
    f.categoryId = JsonText::of(json.value(QLatin1String("categoryId")));
    f.categoryName = JsonText::of(json.value(QLatin1String("categoryName")));
    f.createdAt = DateTime::parseOrNow(JsonText::of(json.value(QLatin1String("createdAt"))));
    f.remoteOnly = JsonText::isTrue(json.value(QLatin1String("remoteOnly")));
    for (const QJsonValue& page : pages.toArray()) {
        if (page.isObject())
            f.remotePages.append(page.toObject());
    }
    return ScannedDocument(std::move(f));
}
