#pragma once

#include <QString>

#include <optional>

// The folder of a downloaded document under server_documents/ in the user's documents folder, named
// after the document's client id. An id that would name another folder ("", ".", "..", a path
// separator, a NUL) gets none. An id that is a safe folder name on every system we run on is the name
// as it stands ("facture#12" included), so a document keeps its folder from one download to the
// next; any other id (a control or format character, one of < > : " | ? *, a name Windows reserves
// such as "CON" or "lpt1.txt", a leading blank, a trailing dot or blank, a spelling that is not
// normalised, more than 100 characters) is replaced by "document-" and a digest of the id.
namespace DownloadFolder {

// The folder name of `clientId`, or nothing when the id would name another folder.
std::optional<QString> nameFor(const QString& clientId);

// Makes the folder of `clientId` under `root` + "/server_documents" and gives its path, checked once
// made to lie under that folder after every link is resolved. Nothing when the id gets no name;
// raises ServiceError (File) when the folder cannot be made or leads out of server_documents/.
std::optional<QString> make(const QString& root, const QString& clientId);

} // namespace DownloadFolder
