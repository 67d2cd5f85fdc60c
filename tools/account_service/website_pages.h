#pragma once

#include "http_response.h"

#include <QHash>
#include <QMutex>
#include <QString>

class HttpRequest;
struct ServiceContext;

// The website side: the landing page, the update manifest and the public pages of shared links
// ("/s/TOKEN": the folder's documents, listed and downloadable, behind the link's password if any).
class WebsitePages {
public:
    explicit WebsitePages(ServiceContext& context);

    HttpResponse landing(const HttpRequest& request);
    HttpResponse manifest(const HttpRequest& request);
    HttpResponse share(const HttpRequest& request, const QString& token);

private:
    struct Share {
        qint64 id = 0;
        qint64 userId = 0;
        qint64 folderId = 0;
        QString folderName;
        QString label;
        QString passwordHash; // empty when the link is public
    };
    struct Access {
        qint64 shareId = 0;
        QString passwordHash;
        qint64 expiresAt = 0;
    };

    bool hasAccess(const HttpRequest& request, const Share& share);
    HttpResponse passwordForm(const QString& token, const QString& title, const QString& error,
                              HttpStatus status);
    HttpResponse listing(const Share& share, const QString& token);
    HttpResponse file(const Share& share, const QString& document, const QString& page);

    ServiceContext& m_context;
    QMutex m_accessMutex;            // the password form is checked on a hashing thread
    QHash<QString, Access> m_access; // by digest of the access cookie
};
