/*
 * Turns one JSON document from the server into a library record, keeping nothing between calls.
 * The merge reads the pages first, so an unreadable list raises before the disk is looked at. It
 * then checks which local paths still exist, settles the category against the known ones and fills
 * the record's fields. The local record may be null and is only read.
 */
#include "services/library/server_document.h"

#include "models/json_text.h"
#include "services/service_error.h"

#include <QFileInfo>
#include <QJsonArray>

#include <optional>

namespace {

// A server that announces more pages than this sends garbage: the merge stops there.
constexpr qint64 kMaxGeneratedPages = 100000;

struct ResolvedCategory {
    std::optional<QString> id;
    std::optional<QString> name;
};

// An id match wins over a name match, and either one returns the known category's own spelling,
// not the server's. With a known category "Factures", the server name " factures " resolves to its
// id and to "Factures".
ResolvedCategory resolveCategory(const QJsonObject& document, const QList<ScanCategory>& known) {
    const std::optional<QString> serverId = JsonText::of(document.value(QLatin1String("category_id")));
    const std::optional<QString> serverName = JsonText::of(document.value(QLatin1String("category_name")));
    if (serverId && !serverId->isEmpty())
        for (const ScanCategory& category : known)
            if (category.id() == *serverId)
                return {category.id(), category.name()};
    if (serverName && !serverName->trimmed().isEmpty()) {
        const QString wanted = serverName->trimmed().toLower();
        for (const ScanCategory& category : known)
            if (category.name().trimmed().toLower() == wanted)
                return {category.id(), category.name()};
    }
    // An id that matched nothing is dropped here, so a record never carries a category id absent
    // from `known`.
    return {std::nullopt, serverName};
}

// True for an empty list, which is why the caller tests for emptiness first.
bool allFilesExist(const QStringList& paths) {
    bool all = true;
    for (const QString& path : paths)
        all = QFileInfo::exists(path) && all;
    return all;
}

} // namespace

QList<QJsonObject> ServerDocument::pages(const QJsonObject& document) {
    QList<QJsonObject> pages;
    const QJsonValue listed = document.value(QLatin1String("pages"));
    if (!listed.isUndefined() && !listed.isNull()) {
        if (!listed.isArray())
            throw ServiceError(ServiceError::Kind::BadResponse,
                               QStringLiteral("Pages du document illisibles"));
        for (const QJsonValue& page : listed.toArray())
            if (page.isObject())
                pages.append(page.toObject());
    }
    // A list that is empty, or holds no object at all, falls through to the page count just as a
    // missing one does.
    if (!pages.isEmpty())
        return pages;
    const QJsonValue count = document.value(QLatin1String("page_count"));
    qint64 pageCount = 0;
    if (!count.isUndefined() && !count.isNull()) {
        if (!count.isDouble())
            throw ServiceError(ServiceError::Kind::BadResponse, QStringLiteral("Nombre de pages illisible"));
        const double value = count.toDouble();
        if (value > double(kMaxGeneratedPages))
            throw ServiceError(ServiceError::Kind::BadResponse, QStringLiteral("Nombre de pages illisible"));
        // The fraction is cut off, so 2.7 gives two pages; zero or a small negative count gives
        // none, as the loop starts at 1.
        pageCount = qint64(value);
    }
    for (qint64 number = 1; number <= pageCount; ++number) {
        QJsonObject page;
        page.insert(QStringLiteral("page_number"), number);
        page.insert(QStringLiteral("extension"), QStringLiteral("jpg"));
        page.insert(QStringLiteral("remote_only"), true);
        pages.append(page);
    }
    return pages;
}

ScannedDocument ServerDocument::merged(const QString& clientId, const QJsonObject& server,
                                       const ScannedDocument* existing, const QList<ScanCategory>& known) {
    QList<QJsonObject> remotePages = pages(server);
    const bool localPdf =
        existing && !existing->pdfPath().isEmpty() && QFileInfo::exists(existing->pdfPath());
    // Images count as a whole: if one of three files is gone, the record keeps none of the three
    // paths.
    const bool localImages =
        existing && !existing->imagePaths().isEmpty() && allFilesExist(existing->imagePaths());
    const ResolvedCategory category = resolveCategory(server, known);
    ScannedDocument::Fields fields;
    fields.id = clientId;
    fields.name = JsonText::of(server.value(QLatin1String("title")), QStringLiteral("Document"));
    fields.pdfPath = localPdf ? existing->pdfPath() : QString();
    fields.imagePaths = localImages ? existing->imagePaths() : QStringList();
    fields.ocrText = JsonText::of(server.value(QLatin1String("ocr_text")), QString());
    fields.categoryId = category.id;
    fields.categoryName = category.name;
    fields.createdAt = DateTime::parseOrNow(JsonText::of(server.value(QLatin1String("created_at"))));
    // One usable local form, PDF or images, is enough for the document not to be remote only.
    fields.remoteOnly = !localPdf && !localImages;
    fields.remotePages = std::move(remotePages);
    return ScannedDocument(std::move(fields));
}
