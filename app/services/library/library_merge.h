#pragma once

#include "models/scanned_document.h"

#include <QJsonObject>

class CategoryRules;

// How one element of the server's document list becomes a record of the library.
namespace LibraryMerge {

// The record of server document `server` (read by ServerDocument) merged with the local record of
// the same id, if any: the server's values win for the name, the extracted text, the category and the
// creation date; the local record gives only the paths of its files that still exist. The category is
// the one that `known` finds for the server's id and name; when there is none, the server's name
// without an id. Raises ServiceError for pages that cannot be read.
ScannedDocument merged(const QJsonObject& server, const ScannedDocument* existing,
                       const CategoryRules& known);

} // namespace LibraryMerge
