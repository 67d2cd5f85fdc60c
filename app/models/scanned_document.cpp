/*
 * Builds changed copies of a document and moves it to and from its local JSON form. Copies of a
 * record share one constant Fields, so a change copies the fields, edits the copy and wraps it in
 * a new record. The form is written in two ways, as members by toJson() and straight into a buffer
 * by appendJson(), and read by fromJson(); a key added or renamed in one has to follow in the
 * other two.
 */
#include "models/scanned_document.h"

#include "models/json_text.h"

#include <QJsonArray>

// Default records share one empty Fields, made on first use, so the accessors can dereference m
// without a null check.
ScannedDocument::ScannedDocument() {
    static const std::shared_ptr<const Fields> empty = std::make_shared<const Fields>();
    m = empty;
}

ScannedDocument ScannedDocument::withName(QString name) const {
    Fields f = *m;
    f.name = std::move(name);
    return ScannedDocument(std::move(f));
}

ScannedDocument ScannedDocument::withCategory(std::optional<QString> categoryId,
                                              std::optional<QString> categoryName) const {
    // Id and name are replaced together, so that the old name does not stay beside a new id;
    // passing nothing for both clears the category.
    Fields f = *m;
    f.categoryId = std::move(categoryId);
    f.categoryName = std::move(categoryName);
    return ScannedDocument(std::move(f));
}

namespace {
// A default QJsonValue is null, not undefined, so the key is written even without a text.
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue();
}
} // namespace

JsonMembers ScannedDocument::toJson() const {
    QJsonArray pages;
    for (const QJsonObject& page : m->remotePages)
        pages.append(page);
    return {
        {QStringLiteral("id"), m->id},
        {QStringLiteral("name"), m->name},
        {QStringLiteral("pdfPath"), m->pdfPath},
        {QStringLiteral("imagePaths"), QJsonArray::fromStringList(m->imagePaths)},
        {QStringLiteral("ocrText"), m->ocrText},
        {QStringLiteral("categoryId"), optionalText(m->categoryId)},
        {QStringLiteral("categoryName"), optionalText(m->categoryName)},
        {QStringLiteral("createdAt"), m->createdAt.toText()},
        {QStringLiteral("remoteOnly"), m->remoteOnly},
        {QStringLiteral("remotePages"), pages},
    };
}

QByteArray ScannedDocument::toJsonText() const {
    QByteArray out;
    appendJson(out);
    return out;
}

void ScannedDocument::appendJson(QByteArray& out, bool embedded) const {
    // The same form as toJson(), written directly: the whole library goes through here when it is saved.
    auto syntax = [&out, embedded](const char* text) { JsonWriter::appendSyntax(out, text, embedded); };
    auto string = [&out, embedded](const QString& text) { JsonWriter::appendString(out, text, embedded); };
    // The literal null has no quote or backslash, so it reads the same embedded or not; the same
    // goes for the commas and closing brackets appended directly.
    auto optional = [&](const std::optional<QString>& text) {
        if (text)
            string(*text);
        else
            out.append("null");
    };
    syntax("{\"id\":");
    string(m->id);
    syntax(",\"name\":");
    string(m->name);
    syntax(",\"pdfPath\":");
    string(m->pdfPath);
    syntax(",\"imagePaths\":[");
    for (qsizetype i = 0; i < m->imagePaths.size(); ++i) {
        if (i)
            out.append(',');
        string(m->imagePaths[i]);
    }
    syntax("],\"ocrText\":");
    string(m->ocrText);
    syntax(",\"categoryId\":");
    optional(m->categoryId);
    syntax(",\"categoryName\":");
    optional(m->categoryName);
    syntax(",\"createdAt\":");
    string(m->createdAt.toText());
    syntax(m->remoteOnly ? ",\"remoteOnly\":true" : ",\"remoteOnly\":false");
    syntax(",\"remotePages\":[");
    for (qsizetype i = 0; i < m->remotePages.size(); ++i) {
        if (i)
            out.append(',');
        JsonWriter::appendValue(out, m->remotePages[i], embedded);
    }
    out.append("]}");
}

std::optional<ScannedDocument> ScannedDocument::fromJson(const QJsonObject& json) {
    const QJsonValue images = json.value(QLatin1String("imagePaths"));
    const QJsonValue pages = json.value(QLatin1String("remotePages"));
    // A missing list counts as empty, since toArray() gives an empty array for it; any other type
    // refuses the whole record before a field is read.
    auto listOrNull = [](const QJsonValue& v) { return v.isArray() || v.isNull() || v.isUndefined(); };
    if (!listOrNull(images) || !listOrNull(pages))
        return std::nullopt;

    Fields f;
    f.id = JsonText::of(json.value(QLatin1String("id")), QStringLiteral("null"));
    f.name = JsonText::of(json.value(QLatin1String("name")), QStringLiteral("Document"));
    f.pdfPath = JsonText::of(json.value(QLatin1String("pdfPath")), QString());
    // Each element gives one entry, with the text "null" as the fallback, so the other paths keep
    // their positions.
    for (const QJsonValue& image : images.toArray())
        f.imagePaths.append(JsonText::of(image, QStringLiteral("null")));
    f.ocrText = JsonText::of(json.value(QLatin1String("ocrText")), QString());
    f.categoryId = JsonText::of(json.value(QLatin1String("categoryId")));
    f.categoryName = JsonText::of(json.value(QLatin1String("categoryName")));
    f.createdAt = DateTime::parseOrNow(JsonText::of(json.value(QLatin1String("createdAt"))));
    f.remoteOnly = JsonText::isTrue(json.value(QLatin1String("remoteOnly")));
    // Unlike image paths, page entries that are not objects are dropped: [{}, 5] gives one entry.
    for (const QJsonValue& page : pages.toArray()) {
        if (page.isObject())
            f.remotePages.append(page.toObject());
    }
    return ScannedDocument(std::move(f));
}
