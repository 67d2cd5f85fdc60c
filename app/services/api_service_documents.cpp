// Document endpoints of ApiService: list, describe, upload, change category, delete, download.
#include "api_service.h"

#include "models/json_text.h"
#include "platform.h"
#include "response_decoder.h"
#include "service_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QStandardPaths>

Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace {

constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

bool succeeded(const std::optional<QJsonObject>& result) {
    return result && JsonText::isTrue(result->value(QLatin1String("ok")));
}

// The text of the first of "error_message" and "error" that the map holds, if any.
std::optional<QString> messageOf(const QJsonObject& map) {
    if (auto message = JsonText::of(map.value(QLatin1String("error_message"))))
        return message;
    return JsonText::of(map.value(QLatin1String("error")));
}

// A file name inside a quoted header parameter: quotes and line breaks cannot appear as themselves.
QByteArray quotedParameter(const QString& value) {
    QByteArray bytes = value.toUtf8();
    bytes.replace("\r", "%0D").replace("\n", "%0A").replace("\"", "%22");
    return bytes;
}

void addTextField(QHttpMultiPart* multipart, const char* name, const QString& value) {
    QHttpPart part;
    part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + '"');
    const QByteArray bytes = value.toUtf8();
    if (bytes.size() != value.size()) // not plain ASCII
        part.setRawHeader("Content-Type", "text/plain; charset=utf-8");
    part.setBody(bytes);
    multipart->append(part);
}

void addFilePart(QHttpMultiPart* multipart, const char* name, const QString& path) {
    auto* file = new QFile(path, multipart);
    if (!file->open(QIODevice::ReadOnly)) {
        delete multipart;
        throw ServiceError(
            ServiceError::Kind::File,
            QStringLiteral("Impossible de lire le fichier « %1 »").arg(QFileInfo(path).fileName()));
    }
    QHttpPart part;
    part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + "\"; filename=\"" +
                                                 quotedParameter(QFileInfo(path).fileName()) + '"');
    part.setRawHeader("Content-Type", "application/octet-stream");
    part.setBodyDevice(file);
    multipart->append(part);
}

// Query parameters in form encoding: UTF-8, percent-escapes, a blank written as a plus sign.
QByteArray formEncoded(const QList<std::pair<QString, QString>>& parameters) {
    QByteArray query;
    for (const auto& [name, value] : parameters) {
        if (!query.isEmpty())
            query.append('&');
        query.append(QUrl::toPercentEncoding(name, " ").replace(' ', '+'));
        query.append('=');
        query.append(QUrl::toPercentEncoding(value, " ").replace(' ', '+'));
    }
    return query;
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> ApiService::serverDocuments() {
    co_return co_await _request(QStringLiteral("GET"), QStringLiteral("documents.php"));
}

QCoro::Task<std::optional<QJsonObject>> ApiService::syncDocumentDetailed(ScannedDocument document) {
    co_return co_await _request(
        QStringLiteral("POST"), QStringLiteral("documents.php"),
        JsonMembers{{QStringLiteral("client_id"), document.id()},
                    {QStringLiteral("title"), document.name()},
                    {QStringLiteral("page_count"), QJsonValue(qint64(document.imagePaths().size()))},
                    {QStringLiteral("ocr_text"), document.ocrText()},
                    {QStringLiteral("category_id"),
                     document.categoryId() ? QJsonValue(*document.categoryId()) : QJsonValue()}});
}

QCoro::Task<std::optional<QJsonObject>> ApiService::uploadDocumentFiles(ScannedDocument document) {
    const std::optional<QString> token = co_await _token();
    if (!token || token->isEmpty())
        co_return std::nullopt;

    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    addTextField(multipart, "client_id", document.id());
    if (document.categoryId())
        addTextField(multipart, "category_id", *document.categoryId());
    if (!document.pdfPath().isEmpty())
        addFilePart(multipart, "pdf", document.pdfPath());
    for (const QString& image : document.imagePaths())
        addFilePart(multipart, "images[]", image);

    HttpTransport::Request request;
    request.method = "POST";
    request.url = _url(QStringLiteral("upload_document.php"));
    request.headers = {{"Authorization", "Bearer " + token->toUtf8()}, {"X-Plivora-Token", token->toUtf8()}};
    request.multipart = multipart;
    request.headLimit = m_uploadLimit;
    const HttpTransport::Answer answer = co_await m_transport.send(std::move(request));

    const std::optional<QString> text = ResponseDecoder::text(answer.contentType, answer.body);
    const std::optional<QJsonValue> value =
        text && !text->isEmpty() ? ResponseDecoder::parseJson(*text) : std::optional<QJsonValue>();
    if (value && value->isObject())
        co_return value->toObject();
    co_return QJsonObject{{QStringLiteral("ok"), false},
                          {QStringLiteral("error"), QStringLiteral("invalid_server_response")},
                          {QStringLiteral("http_status"), answer.status}};
}

QCoro::Task<bool> ApiService::saveDocument(ScannedDocument document) {
    if (!succeeded(co_await syncDocumentDetailed(document)))
        co_return false;
    co_return succeeded(co_await uploadDocumentFiles(document));
}

QCoro::Task<QJsonObject> ApiService::syncDocuments(QList<ScannedDocument> documents) {
    int synced = 0;
    bool failed = false;
    QJsonValue error;
    for (const ScannedDocument& document : documents) {
        const std::optional<QJsonObject> description = co_await syncDocumentDetailed(document);
        if (!description) {
            failed = true;
            error = QStringLiteral("Serveur/API inaccessible ou session non reconnue.");
        } else if (!succeeded(description)) {
            failed = true;
            error = messageOf(*description).value_or(QStringLiteral("Erreur serveur"));
        } else {
            const std::optional<QJsonObject> upload = co_await uploadDocumentFiles(document);
            if (succeeded(upload)) {
                ++synced;
            } else {
                failed = true;
                error = (upload ? messageOf(*upload) : std::nullopt)
                            .value_or(QStringLiteral("Upload des fichiers impossible"));
            }
        }
    }
    co_return QJsonObject{{QStringLiteral("ok"), !failed},
                          {QStringLiteral("synced"), synced},
                          {QStringLiteral("total"), int(documents.size())},
                          {QStringLiteral("error"), error}};
}

QCoro::Task<bool> ApiService::updateDocumentCategory(std::optional<QString> categoryId, QString documentId) {
    co_return succeeded(co_await _request(
        QStringLiteral("POST"), QStringLiteral("documents.php"),
        JsonMembers{{QStringLiteral("category_only"), true},
                    {QStringLiteral("client_id"), documentId},
                    {QStringLiteral("category_id"), categoryId ? QJsonValue(*categoryId) : QJsonValue()}}));
}

QCoro::Task<> ApiService::deleteDocument(QString documentId) {
    co_await _request(QStringLiteral("DELETE"), QStringLiteral("document_delete.php"),
                      JsonMembers{{QStringLiteral("client_id"), documentId}});
}

QCoro::Task<HttpTransport::Answer> ApiService::_sendDownload(QUrl url, QString token) {
    HttpTransport::Request request;
    request.method = "GET";
    request.url = std::move(url);
    request.headers = {{"Authorization", "Bearer " + token.toUtf8()}, {"X-Plivora-Token", token.toUtf8()}};
    request.headLimit = m_downloadLimit;
    request.maxBodyBytes = kMaxDownloadBytes;
    co_return co_await m_transport.send(std::move(request));
}

QCoro::Task<std::optional<QByteArray>> ApiService::_downloadAuthorized(QUrl url) {
    const std::optional<QString> token = co_await _token();
    if (!token || token->isEmpty())
        co_return std::nullopt;
    HttpTransport::Answer answer = co_await _sendDownload(url, *token);
    if (answer.status == 401 && co_await _refreshSession()) {
        const std::optional<QString> fresh = co_await _token();
        if (fresh && !fresh->isEmpty())
            answer = co_await _sendDownload(url, *fresh);
    }
    if (answer.status < 200 || answer.status > 299)
        co_return std::nullopt;
    co_return std::move(answer.body);
}

QCoro::Task<std::optional<ScannedDocument>> ApiService::downloadServerDocument(QJsonObject serverDocument) {
    const QString clientId = JsonText::of(serverDocument.value(QLatin1String("client_id")), QString());
    if (clientId.isEmpty())
        co_return std::nullopt;
    const QJsonValue pages = serverDocument.value(QLatin1String("pages"));
    if (!pages.isArray() && !pages.isNull() && !pages.isUndefined())
        throw ServiceError::unreadable();
    // The id names a directory: it must not lead out of server_documents/.
    if (clientId.contains(u'/') || clientId.contains(u'\\') || clientId.contains(QChar(0)) ||
        clientId == QLatin1String(".") || clientId == QLatin1String(".."))
        co_return std::nullopt;

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString directory = documents + QStringLiteral("/server_documents/") + clientId;
    if (!QDir().mkpath(directory))
        throw ServiceError(ServiceError::Kind::File,
                           QStringLiteral("Impossible de créer le dossier du document"));

    QUrl url = _url(QStringLiteral("document_download.php"));
    url.setQuery(QString::fromLatin1(formEncoded({{QStringLiteral("client_id"), clientId},
                                                  {QStringLiteral("kind"), QStringLiteral("pdf")}})),
                 QUrl::StrictMode);
    const std::optional<QByteArray> bytes = co_await _downloadAuthorized(url);
    if (!bytes || bytes->isEmpty())
        co_return std::nullopt;

    const QString pdfPath = directory + QStringLiteral("/document.pdf");
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size() || !file.commit())
        throw ServiceError(ServiceError::Kind::File, QStringLiteral("Enregistrement du PDF impossible"));

    QStringList images;
    try {
        images =
            co_await Platform::instance().rasterizePdf(pdfPath, 72, directory, QStringLiteral("page-"), 3);
    } catch (const std::exception& error) {
        // The pages are a convenience: the document is there without them.
        qCDebug(lcNet) << "page rendering failed:" << error.what();
    }

    ScannedDocument::Fields f;
    f.id = clientId;
    f.name = JsonText::of(serverDocument.value(QLatin1String("title")), QStringLiteral("Document"));
    f.pdfPath = pdfPath;
    f.imagePaths = images;
    f.ocrText = JsonText::of(serverDocument.value(QLatin1String("ocr_text")), QString());
    f.categoryId = JsonText::of(serverDocument.value(QLatin1String("category_id")));
    f.categoryName = JsonText::of(serverDocument.value(QLatin1String("category_name")));
    f.createdAt = DateTime::parseOrNow(JsonText::of(serverDocument.value(QLatin1String("created_at"))));
    co_return ScannedDocument(std::move(f));
}
