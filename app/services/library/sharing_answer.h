#pragma once

#include "models/folder.h"
#include "models/share.h"

#include <QJsonObject>
#include <QList>

// The folders and the shares of an answer of ApiService::getFoldersAndShares, as records. Each list is
// read on its own, so that a screen can replace one and keep the other when the second cannot be read.
namespace SharingAnswer {

// The objects under "folders"; a missing key gives none. Raises ServiceError when the value is not a
// list of objects.
QList<Folder> folders(const QJsonObject& answer);
// The same under "shares".
QList<Share> shares(const QJsonObject& answer);

} // namespace SharingAnswer
