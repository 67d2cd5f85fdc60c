// Document endpoints of ApiService: list, describe, upload, change category, delete, download.
#include "services/api_service.h"

using namespace Qt::StringLiterals;

#include "models/json_text.h"
#include "models/server_document.h"
#include "services/net/head_keeping_sink.h"
#include "services/net/response_decoder.h"
#include "services/off_thread.h"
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

#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcNet)

namespace {

constexpr qint64 kMaxDownloadBytes = 1024LL * 1024 * 1024;

using JsonText::succeeded;

// Whether a body starts as a PDF: its header within the first kilobyte, as PDF readers accept it.
bool startsAsPdf(const QByteArray& head) {
    return head.contains("%PDF-");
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

// CRC-32 of PNG chunks (the polynomial of zlib).
quint32 pngCrc(const char* data, qsizetype size, quint32 crc = 0xffffffffu) {
    for (qsizetype i = 0; i < size; ++i) {
        crc ^= quint8(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc;
}

quint32 bigEndian32(const char* data) {
    return quint32(quint8(data[0])) << 24 | quint32(quint8(data[1])) << 16 | quint32(quint8(data[2])) << 8 |
           quint32(quint8(data[3]));
}

// Whether `path` is a whole PNG file: its signature, an image header of a non-empty image, image data,
// the end chunk last, and every chunk's checksum right. A page cut short or damaged on the disk fails;
// the pixels are not decoded (the rasteriser's encoder made them).
bool isWholePng(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 512LL * 1024 * 1024)
        return false;
    const QByteArray bytes = file.readAll();
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return false;
    qsizetype at = signature.size();
    bool first = true;
    bool hasData = false;
    while (bytes.size() - at >= 12) {
        const quint32 length = bigEndian32(bytes.constData() + at);
        if (length > quint32(bytes.size() - at - 12))
            return false;
        const char* type = bytes.constData() + at + 4;
        const QByteArrayView name(type, 4);
        if (pngCrc(type, 4 + qsizetype(length)) ^ 0xffffffffu ^ bigEndian32(type + 4 + length))
            return false;
        if (first &&
            (name != "IHDR" || length != 13 || bigEndian32(type + 4) == 0 || bigEndian32(type + 8) == 0))
            return false;
        first = false;
        hasData = hasData || name == "IDAT";
        at += 12 + qsizetype(length);
        if (name == "IEND")
            return hasData && at == bytes.size();
    }
    return false;
}

// The page images of a document that a new rendering keeps: from the first page on, those at the
// rasteriser's own names in `directory` that are whole PNG files. The first one missing or damaged
// ends them: the rendering starts again at its page.
QStringList keptPageImages(const QStringList& images, const QString& directory) {
    QStringList kept;
    for (qsizetype i = 0; i < images.size(); ++i) {
        const QString expected =
            QDir(directory).filePath(u"page-"_s + QString::number(i + 1).rightJustified(3, u'0') + u".png"_s);
        if (QFileInfo(images[i]).absoluteFilePath() != QFileInfo(expected).absoluteFilePath() ||
            !isWholePng(expected))
            break;
        kept << images[i];
    }
    return kept;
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

QCoro::Task<std::optional<ApiService::UploadLimits>> ApiService::uploadLimits() {
    const std::optional<QJsonObject> answer = co_await _request(u"GET"_s, u"upload_document.php"_s);
    if (!succeeded(answer))
        co_return std::nullopt;
    const QJsonValue bytes = answer->value(QLatin1String("max_upload_bytes"));
    if (!bytes.isDouble() || bytes.toDouble() < 1)
        co_return std::nullopt;
    UploadLimits limits;
    limits.bytes = bytes.toInteger();
    const QJsonValue pages = answer->value(QLatin1String("max_pages"));
    if (pages.isDouble() && pages.toDouble() >= 1 && pages.toDouble() <= std::numeric_limits<int>::max())
        limits.pages = pages.toInt();
    co_return limits;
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

QCoro::Task<std::optional<QString>> ApiService::sendDocument(ScannedDocument document) {
    const std::optional<QJsonObject> description = co_await syncDocumentDetailed(document);
    if (!description)
        co_return u"Serveur/API inaccessible ou session non reconnue."_s;
    if (!succeeded(description))
        co_return messageOf(*description).value_or(u"Erreur serveur"_s);
    const std::optional<QJsonObject> upload = co_await uploadDocumentFiles(document);
    if (succeeded(upload))
        co_return std::nullopt;
    std::optional<QString> message;
    if (upload)
        message = messageOf(*upload);
    co_return message.value_or(u"Upload des fichiers impossible"_s);
}

QCoro::Task<QJsonObject> ApiService::syncDocuments(QList<ScannedDocument> documents) {
    int synced = 0;
    bool failed = false;
    QJsonValue error;
    for (const ScannedDocument& document : documents) {
        const std::optional<QString> refusal = co_await sendDocument(document);
        if (refusal) {
            failed = true;
            error = *refusal;
        } else {
            ++synced;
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
    HeadKeepingSink sink(&file, 1024);
    const bool downloaded = co_await _downloadAuthorizedTo(url, &sink);
    if (!downloaded || file.pos() == 0) {
        file.cancelWriting();
        co_return std::nullopt;
    }
    if (!startsAsPdf(sink.head())) {
        // An error page or anything else than a PDF is not kept under the PDF's name.
        file.cancelWriting();
        throw ServiceError(ServiceError::Kind::BadResponse, u"Le serveur n’a pas envoyé de PDF."_s);
    }
    if (!file.commit())
        throw ServiceError(ServiceError::Kind::File, u"Enregistrement du PDF impossible"_s);

    if (progress && (!follower || follower->isStopped())) {
        // A follower that went away or stopped during the download wants no page.
        ScannedDocument::Fields f = ServerDocument::fromJson(serverDocument).fields();
        f.pdfPath = pdfPath;
        co_return ScannedDocument(std::move(f));
    }
    ScannedDocument::Fields f = ServerDocument::fromJson(serverDocument).fields();
    f.pdfPath = pdfPath;
    const std::optional<QList<QJsonObject>> serverPages = ServerDocument::pages(serverDocument);
    f.remotePages = serverPages.value_or(QList<QJsonObject>());
    std::optional<ScannedDocument> rendered =
        co_await renderPages(ScannedDocument(std::move(f)), follower.data());
    if (!rendered) {
        // The PDF came but cannot be read: the document is kept without pages, so that its next
        // opening downloads it again.
        ScannedDocument::Fields kept = ServerDocument::fromJson(serverDocument).fields();
        kept.pdfPath = pdfPath;
        co_return ScannedDocument(std::move(kept));
    }
    co_return rendered;
}

bool ApiService::hasMissingPages(const ScannedDocument& document) {
    return !document.remoteOnly() && !document.imagePaths().isEmpty() &&
           document.imagePaths().size() < document.remotePages().size() && !document.pdfPath().isEmpty() &&
           QFileInfo(document.pdfPath()).isFile();
}

QCoro::Task<std::optional<ScannedDocument>> ApiService::renderPages(ScannedDocument document,
                                                                    RenderProgress* progress) {
    const QPointer<RenderProgress> follower(progress);
    const QString pdfPath = document.pdfPath();
    const QString directory = QFileInfo(pdfPath).absolutePath();
    // The PDF's page count as the rasteriser tells it, kept here: the follower may go away meanwhile
    // (its screen closed), and what it heard must still be stored.
    auto pdfPageCount = std::make_shared<int>(progress ? progress->pageCount() : 0);
    if (progress)
        QObject::connect(progress, &RenderProgress::pageWritten, progress,
                         [pdfPageCount](int, int pageCount) { *pdfPageCount = pageCount; });
    // The images already there are kept up to the first one missing or damaged; the drawing starts at
    // its page (after a new download the document has none, and every page is drawn).
    const QStringList earlier = document.imagePaths();
    auto keep = [earlier, directory] { return keptPageImages(earlier, directory); };
    QStringList images = co_await onWorker(std::move(keep));
    const int firstPage = int(images.size()) + 1;
    QStringList drawn;
    QString failure;
    // A follower that went away or stopped during the check wants no page: the kept ones are the result.
    const bool wanted = !progress || (follower && !follower->isStopped());
    try {
        if (wanted)
            drawn = co_await Platform::instance().rasterizePdf(pdfPath, 72, directory, u"page-"_s, 3,
                                                               follower.data(), firstPage);
    } catch (const std::exception& error) {
        qCDebug(lcNet) << "page rendering failed:" << error.what();
        failure = QString::fromUtf8(error.what());
    }
    images += drawn;
    const bool stopped = progress && (!follower || follower->isStopped());
    const int pdfPages = *pdfPageCount;
    // A PDF that gives no page and no page count cannot be read (the images kept do not change that).
    if (drawn.isEmpty() && pdfPages <= 0 && !stopped) {
        if (follower)
            follower->setFailure(
                failure.isEmpty() ? u"Le PDF du document est illisible : aucune page n’a pu être affichée."_s
                                  : u"Les pages du document n’ont pas pu être affichées : "_s + failure);
        co_return std::nullopt;
    }
    if (follower && !stopped && pdfPages > images.size())
        follower->setFailure(u"La page %1 du document n’a pas pu être affichée."_s.arg(images.size() + 1));
    ScannedDocument::Fields f = document.fields();
    f.imagePaths = images;
    f.remoteOnly = false;
    // Pages missing from the images (a rendering stopped or failed there) stay listed, so that the
    // next opening draws them from the PDF instead of downloading it again.
    QList<QJsonObject> pages = f.remotePages;
    for (qint64 number = pages.size() + 1; number <= pdfPages; ++number)
        pages.append(
            QJsonObject{{u"page_number"_s, number}, {u"extension"_s, u"jpg"_s}, {u"remote_only"_s, true}});
    f.remotePages = images.size() < pages.size() ? pages : QList<QJsonObject>();
    co_return ScannedDocument(std::move(f));
}
