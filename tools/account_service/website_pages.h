#pragma once

#include <QHash>
#include <QHttpServerResponse>
#include <QString>

class QHttpServerRequest;
struct ServiceContext;

// The website side: the landing page, the update manifest and the public pages of shared links
// ("/s/TOKEN": the folder's documents, listed and downloadable, behind the link's password if any).
class WebsitePages {
public:
    explicit WebsitePages(ServiceContext& context);

    QHttpServerResponse landing(const QHttpServerRequest& request);
    QHttpServerResponse manifest(const QHttpServerRequest& request);
    QHttpServerResponse share(const QHttpServerRequest& request, const QString& token);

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
    struct Failures {
        int count = 0;
        qint64 windowStart = 0;
    };

    bool hasAccess(const QHttpServerRequest& request, const Share& share);
    QHttpServerResponse passwordForm(const QString& token, const QString& title, const QString& error,
                                     QHttpServerResponse::StatusCode status);
    QHttpServerResponse listing(const Share& share, const QString& token);
    QHttpServerResponse file(const Share& share, const QString& document, const QString& page);

    ServiceContext& m_context;
    QHash<QString, Access> m_access;    // by digest of the access cookie
    QHash<qint64, Failures> m_failures; // wrong passwords, by share
};
