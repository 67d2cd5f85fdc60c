#pragma once

#include "models/scan_category.h"
#include "models/scanned_document.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// How one element of the server's document list becomes a record of the library.
namespace ServerDocument {

// The pages of a server document: its "pages" objects, or entries generated from "page_count" (each
// with "page_number", "extension" "jpg" and "remote_only" true). Raises ServiceError for a "pages" that
// is not an array and for a "page_count" that is not a number or is beyond any real document.
QList<QJsonObject> pages(const QJsonObject& document);

// The record of server document `server` (client id `clientId`) merged with the local record of the
// same id, if any: the server's values win for the name, the extracted text, the category and the
// creation date; the local record gives only the paths of its files that still exist. The category is
// found among `known` by id, else by name (case and surrounding blanks ignored), else it is the
// server's name without an id. Raises as `pages` does.
ScannedDocument merged(const QString& clientId, const QJsonObject& server, const ScannedDocument* existing,
                       const QList<ScanCategory>& known);

} // namespace ServerDocument
