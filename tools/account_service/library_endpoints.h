/*
 * Declares the handlers for an account's library: each public handler takes a whole request and
 * returns its answer, leaning on private helpers that check ids and names and build the JSON
 * objects.
 */
#pragma once

#include "http_response.h"

#include <QJsonArray>
#include <QJsonObject>

class HttpRequest;
class JsonBody;
struct ServiceContext;

// categories, folders and shares of an account.
class LibraryEndpoints {
public:
    explicit LibraryEndpoints(ServiceContext& context);

    HttpResponse categories(const HttpRequest& request);
    HttpResponse folders(const HttpRequest& request);
    HttpResponse shares(const HttpRequest& request);

    // Static, with the context passed in, so code without a LibraryEndpoints can build the same
    // share object.
    static QJsonObject shareObject(ServiceContext& context, qint64 shareId);

private:
    QJsonObject categoryObject(qint64 userId, qint64 categoryId);
    QJsonObject folderObject(qint64 userId, qint64 folderId);
    QJsonArray shareObjects(qint64 userId);
    qint64 ownId(const JsonBody& body, const QString& key, const QString& table, qint64 userId,
                 const QString& notFound);
    QString cleanName(const JsonBody& body, int maxLength, const QString& emptyMessage);

    // Held by reference, so the context must outlive this object.
    ServiceContext& m_context;
};
