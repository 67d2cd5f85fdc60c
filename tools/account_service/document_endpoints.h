#pragma once

#include "http_response.h"

#include <QJsonObject>
#include <QStringList>
#include <QVariant>

#include <optional>

class HttpRequest;
struct ServiceContext;

// documents (list, description, category change), document_delete, upload_document and
// document_download. A document is known by its client id within one account; its files by the
// service's own id.
class DocumentEndpoints {
public:
    explicit DocumentEndpoints(ServiceContext& context);

    HttpResponse list(const HttpRequest& request);
    HttpResponse describe(const HttpRequest& request);
    HttpResponse remove(const HttpRequest& request);
    HttpResponse upload(const HttpRequest& request);
    // What an upload may hold, for a client to refuse a file before sending it: its bytes in all
    // ("max_upload_bytes") and its pages ("max_pages").
    HttpResponse uploadLimits(const HttpRequest& request);
    HttpResponse download(const HttpRequest& request);

    // The server document objects of an account, newest first; `where` narrows them (bound values follow
    // the account id). Shared with the share pages.
    static QList<QJsonObject> documentObjects(ServiceContext& context, qint64 userId,
                                              const QString& where = {}, const QVariantList& values = {});
    // The answer with a document's stored file, the PDF (page 0) or the image of a page, read in parts
    // as it is sent; none when there is no such file.
    static std::optional<HttpResponse> fileResponse(ServiceContext& context, qint64 documentId, int page);

private:
    std::optional<qint64> documentId(qint64 userId, const QString& clientId);
    QVariant categoryFor(qint64 userId, const std::optional<QString>& categoryId);
    // The names of the stored files that a document's rows name.
    QStringList fileNames(qint64 documentId);
    QJsonObject documentObject(qint64 userId, qint64 documentId);

    ServiceContext& m_context;
};
