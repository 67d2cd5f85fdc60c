/*
 * Turns one server document into a library record, starting from the server's fields and
 * overriding the category, file paths and page list. Unreadable pages raise before anything else
 * is done, so no partial record comes out. Local files are tested on disk here, so a call costs
 * file access.
 */
#include "services/library/library_merge.h"

#include "models/server_document.h"
#include "services/library/category_rules.h"
#include "services/service_error.h"

#include <QFileInfo>

namespace {

// An empty list gives true, so the caller tests for emptiness first.
bool allFilesExist(const QStringList& paths) {
    bool all = true;
    for (const QString& path : paths)
        all = QFileInfo::exists(path) && all;
    return all;
}

} // namespace

ScannedDocument LibraryMerge::merged(const QJsonObject& server, const ScannedDocument* existing,
                                     const CategoryRules& known) {
    ServerDocument::PagesFault fault = ServerDocument::PagesFault::None;
    std::optional<QList<QJsonObject>> remotePages = ServerDocument::pages(server, &fault);
    if (!remotePages)
        throw ServiceError(ServiceError::Kind::BadResponse,
                           fault == ServerDocument::PagesFault::Pages
                               ? QStringLiteral("Pages du document illisibles")
                               : QStringLiteral("Nombre de pages illisible"));
    const bool localPdf =
        existing && !existing->pdfPath().isEmpty() && QFileInfo::exists(existing->pdfPath());
    // All or nothing: if one of three images is gone, none of the paths is kept.
    const bool localImages =
        existing && !existing->imagePaths().isEmpty() && allFilesExist(existing->imagePaths());
    ScannedDocument::Fields fields = ServerDocument::fromJson(server).fields();
    if (const ScanCategory* category = known.find(fields.categoryId, fields.categoryName)) {
        // Id and name are both taken from the matched category, so a match by name alone also
        // gains an id.
        fields.categoryId = category->id();
        fields.categoryName = category->name();
    } else {
        fields.categoryId.reset();
    }
    fields.pdfPath = localPdf ? existing->pdfPath() : QString();
    fields.imagePaths = localImages ? existing->imagePaths() : QStringList();
    fields.remoteOnly = !localPdf && !localImages;
    fields.remotePages = std::move(*remotePages);
    return ScannedDocument(std::move(fields));
}
