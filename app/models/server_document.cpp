/*
 * Translates between the server's document object and ScannedDocument. Reading has two separate
 * parts: fromJson() takes the plain values and never looks at the pages, while pages() yields the
 * page entries or a fault, so a caller that wants both calls both and joins them. Writing also has
 * two forms: toJson() counts and lists the server's pages, description() counts the local images
 * and lists none.
 */
#include "models/server_document.h"

#include "models/json_text.h"
#include "models/stored_limits.h"

#include <QJsonArray>

namespace {

// A server that announces more pages than this sends garbage.
constexpr qint64 kMaxGeneratedPages = 100000;

QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

std::optional<QList<QJsonObject>> unreadable(ServerDocument::PagesFault* fault,
                                             ServerDocument::PagesFault what) {
    if (fault)
        *fault = what;
    return std::nullopt;
}

} // namespace

namespace ServerDocument {

QString clientId(const QJsonObject& server) {
    return JsonText::of(server.value(QLatin1String("client_id")), QString());
}

// The value of a missing key is undefined, which passes; null, a string or an object does not.
bool hasReadablePages(const QJsonObject& server) {
    const QJsonValue listed = server.value(QLatin1String("pages"));
    return listed.isArray() || listed.isUndefined();
}

std::optional<QList<QJsonObject>> pages(const QJsonObject& server, PagesFault* fault) {
    // Reset first, so that a fault left from an earlier call is not taken for this one's.
    if (fault)
        *fault = PagesFault::None;
    if (!hasReadablePages(server))
        return unreadable(fault, PagesFault::Pages);
    QList<QJsonObject> pages;
    for (const QJsonValue& page : server.value(QLatin1String("pages")).toArray())
        if (page.isObject())
            pages.append(page.toObject());
    // Listed pages win over "page_count", which is then not even checked. A list with no object in
    // it, such as [] or [5], falls through to the count.
    if (!pages.isEmpty())
        return pages;
    const QJsonValue count = server.value(QLatin1String("page_count"));
    qint64 pageCount = 0;
    if (!count.isUndefined() && !count.isNull()) {
        const std::optional<double> number = JsonText::number(count);
        // The limit is tested on the double, because a number such as 1e300 does not fit the
        // conversion to qint64 below. 100000 passes, 100000.5 is refused, 3.7 becomes 3.
        if (!number || *number > double(kMaxGeneratedPages))
            return unreadable(fault, PagesFault::PageCount);
        pageCount = qint64(*number);
    }
    // A count of 3 gives pages 1, 2 and 3; zero or a negative count such as -2 gives an empty
    // list, which is not a fault.
    for (qint64 number = 1; number <= pageCount; ++number) {
        QJsonObject page;
        page.insert(QStringLiteral("page_number"), number);
        page.insert(QStringLiteral("extension"), QStringLiteral("jpg"));
        page.insert(QStringLiteral("remote_only"), true);
        pages.append(page);
    }
    return pages;
}

ScannedDocument fromJson(const QJsonObject& server) {
    ScannedDocument::Fields fields;
    fields.id = clientId(server);
    // Names and the text are kept to StoredLimits, so that a hostile list cannot grow the stored
    // library for good (real ones stay far below).
    fields.name =
        StoredLimits::name(JsonText::of(server.value(QLatin1String("title")), QStringLiteral("Document")));
    fields.ocrText =
        StoredLimits::documentText(JsonText::of(server.value(QLatin1String("ocr_text")), QString()));
    fields.categoryId = JsonText::of(server.value(QLatin1String("category_id")));
    // Tested before it is limited, so that an absent name stays absent instead of becoming an
    // empty one.
    if (const std::optional<QString> categoryName =
            JsonText::of(server.value(QLatin1String("category_name"))))
        fields.categoryName = StoredLimits::name(*categoryName);
    fields.createdAt = DateTime::parseOrNow(JsonText::of(server.value(QLatin1String("created_at"))));
    return ScannedDocument(std::move(fields));
}

QJsonObject toJson(const ScannedDocument& document) {
    QJsonArray pages;
    for (const QJsonObject& page : document.remotePages())
        pages.append(page);
    QJsonObject object;
    object.insert(QStringLiteral("client_id"), document.id());
    object.insert(QStringLiteral("title"), document.name());
    object.insert(QStringLiteral("ocr_text"), document.ocrText());
    object.insert(QStringLiteral("category_id"), optionalText(document.categoryId()));
    object.insert(QStringLiteral("category_name"), optionalText(document.categoryName()));
    object.insert(QStringLiteral("created_at"), document.createdAt().toText());
    // With no pages this is 0 beside an empty list, so pages() reading the object back makes up no
    // entries.
    object.insert(QStringLiteral("page_count"), qint64(document.remotePages().size()));
    object.insert(QStringLiteral("pages"), pages);
    return object;
}

JsonMembers description(const ScannedDocument& document) {
    return {
        {QStringLiteral("client_id"), document.id()},
        {QStringLiteral("title"), document.name()},
        {QStringLiteral("page_count"), QJsonValue(qint64(document.imagePaths().size()))},
        {QStringLiteral("ocr_text"), document.ocrText()},
        {QStringLiteral("category_id"), optionalText(document.categoryId())},
    };
}

} // namespace ServerDocument
