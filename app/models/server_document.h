#pragma once

#include "models/json_writer.h"
#include "models/scanned_document.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The server's form of a document ("client_id", "title", "ocr_text", "category_id", "category_name",
// "created_at", "page_count", "pages") read into a ScannedDocument and written from one. The library's
// merge, the download and the document screen all go through here.
namespace ServerDocument {

// What makes the pages of a server document unreadable.
enum class PagesFault { None, Pages, PageCount };

// The text form of "client_id", empty when missing: a document without one is no document.
QString clientId(const QJsonObject& server);
// "pages" is a list or missing (null is neither).
bool hasReadablePages(const QJsonObject& server);
// The objects of "pages", in order (other elements are left out); when there are none, entries made
// from "page_count" (its fraction dropped; missing or null gives none), each with "page_number" (from
// 1), "extension" "jpg" and "remote_only" true. Nothing, with `fault` said, for a "pages" that is not a
// list, or a "page_count" that is not a number or is beyond any real document.
std::optional<QList<QJsonObject>> pages(const QJsonObject& server, PagesFault* fault = nullptr);

// The record of the server's values: `id` the client id, `name` "title" (else "Document"), `ocrText`
// "ocr_text" (else empty), `categoryId` and `categoryName` the text forms of "category_id" and
// "category_name" (else absent), `createdAt` "created_at" (else, or when it does not read, now). No
// files, not remote-only, no pages: the merge and the download add theirs.
ScannedDocument fromJson(const QJsonObject& server);

// The server document object of a record, as the download reads it: "client_id", "title", "ocr_text",
// "category_id" and "category_name" (null when absent), "created_at", "page_count" (the number of the
// server's pages) and "pages" (the server's pages).
QJsonObject toJson(const ScannedDocument& document);

// The description of a record that the client sends, keys in this order: "client_id", "title",
// "page_count" (the number of local page images), "ocr_text", "category_id" (null when absent).
JsonMembers description(const ScannedDocument& document);

} // namespace ServerDocument
