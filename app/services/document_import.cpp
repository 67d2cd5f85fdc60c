#include "services/document_import.h"

#include "models/json_text.h"
#include "services/api_service.h"
#include "services/document_store.h"
#include "services/off_thread.h"
#include "services/platform.h"
#include "services/store/download_folder.h"
#include "services/store/preferences_store.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

// What the first reading of a picked file found: whether it opens and starts as a PDF, its size and
// the SHA-256 digest of its bytes.
struct FileHead {
    bool opened = false;
    bool pdf = false;
    qint64 size = 0;
    QString digest;
};

FileHead readHead(const QString& path) {
    FileHead head;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return head;
    head.opened = true;
    head.size = file.size();
    // Its header within the first kilobyte, as PDF readers accept it.
    head.pdf = file.peek(1024).contains("%PDF-");
    if (!head.pdf)
        return head;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        head.opened = false;
    head.digest = QString::fromLatin1(hash.result().toHex());
    return head;
}

QString quoted(const QString& name) {
    return u"« "_s + name + u" »"_s;
}

// The digests of the PDFs the account imported, each with the name its document was given.
QJsonObject importedDigests(PreferencesStore& preferences, const QString& key) {
    const std::optional<QString> text = preferences.getString(key);
    return text ? QJsonDocument::fromJson(text->toUtf8()).object() : QJsonObject();
}

QString awaitingTextKey(const DocumentStore& store) {
    return store._key(QString::fromLatin1(DocumentImport::kAwaitingTextBase));
}

QStringList awaitingIds(DocumentStore& store) {
    const std::optional<QString> text = store.preferences().getString(awaitingTextKey(store));
    QStringList ids;
    if (!text)
        return ids;
    for (const QJsonValue& id : QJsonDocument::fromJson(text->toUtf8()).array())
        if (id.isString())
            ids.append(id.toString());
    return ids;
}

void storeAwaitingIds(DocumentStore& store, const QStringList& ids) {
    if (ids.isEmpty()) {
        store.preferences().remove(awaitingTextKey(store));
        return;
    }
    store.preferences().setString(
        awaitingTextKey(store),
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact)));
}

// `document` in the local library with its files, so that the merge of the server's list keeps them and
// it opens without a download. The service has it already: a local store that fails loses nothing (the
// library then downloads it when it is opened). `store` outlives the wait (awaited at once).
QCoro::Task<> keepLocally(DocumentStore& store, ScannedDocument document) {
    try {
        QCoro::Task<> saving = store.saveDocument(std::move(document));
        co_await saving;
    } catch (const std::exception&) {
    }
}

} // namespace

DocumentImport::DocumentImport(ApiService& api, DocumentStore& store, PdfJobLimits limits, QObject* parent)
    : QObject(parent), m_api(api), m_store(store), m_tools(limits) {}

DocumentImport::~DocumentImport() = default;

QString DocumentImport::documentName(const QString& path) {
    const QString name = QFileInfo(path).completeBaseName();
    return name.isEmpty() ? QFileInfo(path).fileName() : name;
}

QStringList DocumentImport::awaitingText(DocumentStore& store) {
    return awaitingIds(store);
}

QCoro::Task<bool> DocumentImport::sendRecognisedText(ApiService& api, DocumentStore& store,
                                                     ScannedDocument document, QString text) {
    ScannedDocument::Fields fields = document.fields();
    fields.ocrText = std::move(text);
    const ScannedDocument described(std::move(fields));
    const std::optional<QJsonObject> answer = co_await api.syncDocumentDetailed(described);
    if (!JsonText::succeeded(answer))
        co_return false;
    QStringList ids = awaitingIds(store);
    ids.removeAll(document.id());
    storeAwaitingIds(store, ids);
    // The local copy takes the text too, so a synchronisation before the next load does not send the
    // blank text again over it.
    QCoro::Task<> keeping = keepLocally(store, described);
    co_await keeping;
    co_return true;
}

QString DocumentImport::digestsKey() const {
    return m_store._key(QString::fromLatin1(kImportedBase));
}

void DocumentImport::cancel() {
    m_cancelled = true;
    m_tools.cancel();
    if (m_render)
        m_render->stop();
}

QCoro::Task<QList<DocumentImport::Outcome>> DocumentImport::run(QStringList paths) {
    QList<Outcome> outcomes;
    if (!m_maxUploadBytes) {
        // The service's own limits, or the usual one when it does not tell.
        std::optional<ApiService::UploadLimits> limits;
        try {
            limits = co_await m_api.uploadLimits();
        } catch (const std::exception&) {
        }
        m_maxUploadBytes = limits ? limits->bytes : kDefaultMaxUploadBytes;
        m_maxPages = limits ? limits->pages : 0;
    }
    const int files = int(paths.size());
    for (int i = 0; i < files; ++i) {
        if (m_cancelled) {
            Outcome skipped;
            skipped.path = paths[i];
            skipped.cancelled = true;
            outcomes.append(skipped);
            continue;
        }
        // Awaited into a variable of its own: not inside a call's arguments.
        Outcome one = co_await importOne(paths[i], i + 1, files);
        outcomes.append(std::move(one));
    }
    co_return outcomes;
}

QCoro::Task<DocumentImport::Outcome> DocumentImport::importOne(QString path, int file, int files) {
    Outcome outcome;
    outcome.path = path;
    const QString shown = quoted(QFileInfo(path).fileName());
    emit progressed(file, files, 0, 0);

    auto read = [path] { return readHead(path); };
    const FileHead head = co_await onWorker(std::move(read));
    if (!head.opened) {
        outcome.error = shown + u" n’a pas pu être lu."_s;
        co_return outcome;
    }
    if (!head.pdf) {
        outcome.error = shown + u" n’est pas un PDF."_s;
        co_return outcome;
    }
    const QJsonObject imported = importedDigests(m_store.preferences(), digestsKey());
    if (imported.contains(head.digest)) {
        outcome.error = u"Ce PDF est déjà dans la bibliothèque : « "_s +
                        imported.value(head.digest).toString() + u" »."_s;
        co_return outcome;
    }
    const QString tooLarge =
        shown + u" est trop volumineux pour le service (%1 Mo au plus, pages comprises)."_s.arg(
                    maxUploadBytes() / (1024 * 1024));
    if (head.size > maxUploadBytes()) {
        outcome.error = tooLarge;
        co_return outcome;
    }

    // The page count first: a locked or damaged file is told before its text is read.
    QString text;
    QString failure;
    bool cancelled = false;
    try {
        const int pages = co_await m_tools.getPageCount(path);
        if (pages <= 0) {
            failure = shown + u" est endommagé : il n’a aucune page lisible."_s;
        } else if (m_maxPages > 0 && pages > m_maxPages) {
            // Told before its pages are drawn, which would take minutes for nothing.
            failure = shown + u" a trop de pages pour le service (%1 au plus)."_s.arg(m_maxPages);
        } else {
            emit progressed(file, files, 0, pages);
            text = co_await m_tools.extractTextLayer(path);
        }
    } catch (const PdfCancelledError&) {
        cancelled = true;
    } catch (const PdfPasswordError&) {
        failure = shown + u" est protégé par un mot de passe : retirez-le d’abord avec les outils PDF."_s;
    } catch (const PdfError& error) {
        failure = shown + u" est endommagé : "_s + error.message();
    }
    // Never co_return from a handler: the frame's state is left only after the handler has ended.
    if (!failure.isEmpty()) {
        outcome.error = failure;
        co_return outcome;
    }
    if (cancelled) {
        outcome.cancelled = true;
        co_return outcome;
    }
    if (m_cancelled) {
        outcome.cancelled = true;
        co_return outcome;
    }

    // The document's folder as a download makes it, removed again unless the document is sent.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    std::optional<QString> folder;
    try {
        folder = DownloadFolder::make(documents, id);
    } catch (const std::exception&) {
    }
    if (!folder) {
        outcome.error = shown + u" n’a pas pu être copié dans les documents."_s;
        co_return outcome;
    }
    const QString directory = *folder;
    const auto removeFolder = [directory] { QDir(directory).removeRecursively(); };
    const QString pdfPath = directory + u"/document.pdf"_s;
    auto copy = [path, pdfPath] { return QFile::copy(path, pdfPath); };
    const bool pdfCopied = co_await onWorker(std::move(copy));
    if (!pdfCopied) {
        removeFolder();
        outcome.error = shown + u" n’a pas pu être copié dans les documents."_s;
        co_return outcome;
    }

    ScannedDocument::Fields fields;
    fields.id = id;
    fields.name = documentName(path);
    fields.pdfPath = pdfPath;
    fields.ocrText = text;
    fields.createdAt = DateTime::now();
    RenderProgress render;
    m_render = &render;
    connect(&render, &RenderProgress::pageWritten, this,
            [this, file, files](int written, int pages) { emit progressed(file, files, written, pages); });
    std::optional<ScannedDocument> drawn;
    try {
        ScannedDocument copied(std::move(fields));
        drawn = co_await ApiService::renderPages(std::move(copied), &render);
    } catch (const std::exception&) {
    }
    m_render = nullptr;
    if (m_cancelled) {
        removeFolder();
        outcome.cancelled = true;
        co_return outcome;
    }
    if (!drawn || drawn->imagePaths().isEmpty() || !drawn->remotePages().isEmpty()) {
        removeFolder();
        outcome.error =
            shown + u" est endommagé : "_s +
            (render.failure().isEmpty() ? u"ses pages n’ont pas pu être affichées."_s : render.failure());
        co_return outcome;
    }
    // The upload holds the PDF and every page image: refused here rather than after sending it.
    const QStringList images = drawn->imagePaths();
    auto measure = [pdfPath, images] {
        qint64 bytes = QFileInfo(pdfPath).size();
        for (const QString& image : images)
            bytes += QFileInfo(image).size();
        return bytes;
    };
    const qint64 uploadBytes = co_await onWorker(std::move(measure));
    if (uploadBytes > maxUploadBytes()) {
        removeFolder();
        outcome.error = tooLarge;
        co_return outcome;
    }

    std::optional<QString> category;
    try {
        category = co_await m_store.getDefaultCategoryId();
    } catch (const std::exception&) {
    }
    ScannedDocument::Fields ready = drawn->fields();
    ready.categoryId = category;
    const ScannedDocument document(std::move(ready));
    if (m_cancelled) {
        removeFolder();
        outcome.cancelled = true;
        co_return outcome;
    }

    // The description, then the files, each read for the server's own refusal text.
    std::optional<QString> refusal;
    try {
        QCoro::Task<std::optional<QString>> sending = m_api.sendDocument(document);
        refusal = co_await sending;
    } catch (const std::exception& error) {
        refusal = QString::fromUtf8(error.what());
    }
    if (refusal) {
        removeFolder();
        outcome.error = shown + u" n’a pas été envoyé : "_s + *refusal;
        co_return outcome;
    }

    QJsonObject digests = importedDigests(m_store.preferences(), digestsKey());
    digests.insert(head.digest, document.name());
    m_store.preferences().setString(digestsKey(),
                                    QString::fromUtf8(QJsonDocument(digests).toJson(QJsonDocument::Compact)));
    if (document.ocrText().trimmed().isEmpty()) {
        // A scan: its text is read on this computer once it is in the library, then sent.
        QStringList awaiting = awaitingIds(m_store);
        awaiting.append(document.id());
        storeAwaitingIds(m_store, awaiting);
    }
    QCoro::Task<> keeping = keepLocally(m_store, document);
    co_await keeping;
    outcome.document = document;
    co_return outcome;
}
