// Document endpoints of ApiService: list, describe, upload, change category, delete, download.
#include "services/api_service.h"

using namespace Qt::StringLiterals;

#include "models/json_text.h"
#include "models/server_document.h"
#include "services/net/response_decoder.h"
#include "services/platform.h"
#include "services/service_error.h"
#include "services/store/download_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace {

constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

using JsonText::succeeded;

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
        throw ServiceError(ServiceError::Kind::File,
                           u"Impossible de lire le fichier « %1 »"_s.arg(QFileInfo(path).fileName()));
    }
    QHttpPart part;
    part.setRawHeader("Content-Disposition", QByteArray("form-data; name=\"") + name + "\"; filename=\"" +
                                                 quotedParameter(QFileInfo(path).fileName()) + '"');
    part.setRawHeader("Content-Type", "application/octet-stream");
    part.setBodyDevice(file);
    multipart->append(part);
}

// Query parameters in form encoding: UTF-8, percent-escapes, a blank written as a plus sign.
QByteArray formEncoded(const QString& name1, const QString& value1, const QString& name2,
                       const QString& value2) {
    auto component = [](const QString& text) { return QUrl::toPercentEncoding(text, " ").replace(' ', '+'); };
    return component(name1) + '=' + component(value1) + '&' + component(name2) + '=' + component(value2);
}

// Coroutines pick between values with helpers like these, not with ?: (the coroutine rule:
// docs/architecture.md, "Coroutines and GCC 12").
QJsonValue optionalText(const std::optional<QString>& text) {
    return text ? QJsonValue(*text) : QJsonValue();
}

// The answer's JSON object, read off the UI thread when the body is large.
QCoro::Task<std::optional<QJsonObject>> jsonObjectOf(HttpTransport::Answer answer) {
    const ResponseDecoder::Json json =
        co_await ResponseDecoder::jsonOf(answer.contentType, std::move(answer.body));
    if (!json.hasValue() || !json.value.isObject())
        co_return std::nullopt;
    co_return json.value.toObject();
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> ApiService::serverDocuments() {
    return _request(u"GET"_s, u"documents.php"_s);
}

QCoro::Task<std::optional<QJsonObject>> ApiService::syncDocumentDetailed(ScannedDocument document) {
    std::optional<JsonMembers> body = ServerDocument::description(document);
    std::optional<QJsonObject> result = co_await _request(u"POST"_s, u"documents.php"_s, std::move(body));
    co_return result;
}

QCoro::Task<std::optional<QJsonObject>> ApiService::uploadDocumentFiles(ScannedDocument document) {
    // The parts are made once the token is known to be there, and the upload is not repeated on 401.
    const auto build = [this, document] {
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
        request.url = _url(u"upload_document.php"_s);
        request.multipart = multipart;
        request.headLimit = m_uploadLimit;
        return request;
    };
    std::optional<HttpTransport::Answer> answer = co_await _authorizedSend(build, On401::Keep);
    if (!answer)
        co_return std::nullopt;
    const int status = answer->status;
    const std::optional<QJsonObject> object = co_await jsonObjectOf(std::move(*answer));
    if (object)
        co_return *object;
    co_return jsonObject(
        jsonMembers(u"ok"_s, false, u"error"_s, u"invalid_server_response"_s, u"http_status"_s, status));
}

QCoro::Task<bool> ApiService::saveDocument(ScannedDocument document) {
    const std::optional<QJsonObject> described = co_await syncDocumentDetailed(document);
    if (!succeeded(described))
        co_return false;
    const std::optional<QJsonObject> uploaded = co_await uploadDocumentFiles(document);
    co_return succeeded(uploaded);
}

QCoro::Task<QJsonObject> ApiService::syncDocuments(QList<ScannedDocument> documents) {
    int synced = 0;
    bool failed = false;
    QJsonValue error;
    for (const ScannedDocument& document : documents) {
        const std::optional<QJsonObject> description = co_await syncDocumentDetailed(document);
        if (!description) {
            failed = true;
            error = u"Serveur/API inaccessible ou session non reconnue."_s;
        } else if (!succeeded(description)) {
            failed = true;
            error = messageOf(*description).value_or(u"Erreur serveur"_s);
        } else {
            const std::optional<QJsonObject> upload = co_await uploadDocumentFiles(document);
            if (succeeded(upload)) {
                ++synced;
            } else {
                failed = true;
                std::optional<QString> message;
                if (upload)
                    message = messageOf(*upload);
                error = message.value_or(u"Upload des fichiers impossible"_s);
            }
        }
    }
    co_return jsonObject(jsonMembers(u"ok"_s, !failed, u"synced"_s, synced, u"total"_s, int(documents.size()),
                                     u"error"_s, error));
}

QCoro::Task<bool> ApiService::updateDocumentCategory(std::optional<QString> categoryId, QString documentId) {
    const QJsonValue category = optionalText(categoryId);
    std::optional<JsonMembers> body =
        jsonMembers(u"category_only"_s, true, u"client_id"_s, documentId, u"category_id"_s, category);
    const std::optional<QJsonObject> result =
        co_await _request(u"POST"_s, u"documents.php"_s, std::move(body));
    co_return succeeded(result);
}

QCoro::Task<> ApiService::deleteDocument(QString documentId) {
    std::optional<JsonMembers> body = jsonMembers(u"client_id"_s, documentId);
    const std::optional<QJsonObject> ignored =
        co_await _request(u"DELETE"_s, u"document_delete.php"_s, std::move(body));
    Q_UNUSED(ignored);
}

QCoro::Task<bool> ApiService::_downloadAuthorizedTo(QUrl url, QIODevice* sink) {
    // Only a 2xx body reaches the sink, so a refused first try leaves nothing in it.
    const auto build = [this, url, sink] {
        HttpTransport::Request request;
        request.method = "GET";
        request.url = url;
        request.headLimit = m_downloadLimit;
        request.maxBodyBytes = kMaxDownloadBytes;
        request.sink = sink;
        return request;
    };
    const std::optional<HttpTransport::Answer> answer = co_await _authorizedSend(build);
    co_return answer && answer->status >= 200 && answer->status <= 299;
}

QCoro::Task<std::optional<QByteArray>> ApiService::_downloadAuthorized(QUrl url) {
    const auto build = [this, url] {
        HttpTransport::Request request;
        request.method = "GET";
        request.url = url;
        request.headLimit = m_downloadLimit;
        request.maxBodyBytes = kMaxDownloadBytes;
        return request;
    };
    std::optional<HttpTransport::Answer> answer = co_await _authorizedSend(build);
    if (!answer || answer->status < 200 || answer->status > 299)
        co_return std::nullopt;
    co_return std::move(answer->body);
}

QCoro::Task<std::optional<ScannedDocument>> ApiService::downloadServerDocument(QJsonObject serverDocument,
                                                                               RenderProgress* progress) {
    // The follower may go away while the PDF arrives (its screen closed).
    const QPointer<RenderProgress> follower(progress);
    const QString clientId = ServerDocument::clientId(serverDocument);
    if (clientId.isEmpty())
        co_return std::nullopt;
    // Pages that are neither a list nor missing (null included) make the document unreadable.
    if (!ServerDocument::hasReadablePages(serverDocument))
        throw ServiceError::unreadable();
    // The id names the document's folder under server_documents/ (or a digest of it does).
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const std::optional<QString> folder = DownloadFolder::make(documents, clientId);
    if (!folder)
        co_return std::nullopt;
    const QString directory = *folder;

    QUrl url = _url(u"document_download.php"_s);
    url.setQuery(QString::fromLatin1(formEncoded(u"client_id"_s, clientId, u"kind"_s, u"pdf"_s)),
                 QUrl::StrictMode);
    // The PDF goes to the disk as it arrives, through a temporary file: a download that fails or is cut
    // leaves any earlier document.pdf as it was, never a half file under its name.
    const QString pdfPath = directory + u"/document.pdf"_s;
    QSaveFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly))
        throw ServiceError(ServiceError::Kind::File, u"Enregistrement du PDF impossible"_s);
    const bool downloaded = co_await _downloadAuthorizedTo(url, &file);
    if (!downloaded || file.pos() == 0) {
        file.cancelWriting();
        co_return std::nullopt;
    }
    if (!file.commit())
        throw ServiceError(ServiceError::Kind::File, u"Enregistrement du PDF impossible"_s);

    QStringList images;
    try {
        // A follower that went away or stopped during the download wants no page: the rendering ends
        // before its first one.
        if (progress && (!follower || follower->isStopped()))
            throw ServiceError(ServiceError::Kind::File, u"Rendu arrêté"_s);
        images = co_await Platform::instance().rasterizePdf(pdfPath, 72, directory, u"page-"_s, 3,
                                                            follower.data());
    } catch (const std::exception& error) {
        // The pages are a convenience: the document is there without them.
        qCDebug(lcNet) << "page rendering failed:" << error.what();
    }

    ScannedDocument::Fields f = ServerDocument::fromJson(serverDocument).fields();
    f.pdfPath = pdfPath;
    f.imagePaths = images;
    co_return ScannedDocument(std::move(f));
}
