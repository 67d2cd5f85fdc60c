#pragma once

#include "models/scanned_document.h"
#include "services/pdf_tools_service.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class ApiService;
class DocumentStore;
class PreferencesStore;
class RenderProgress;

// Brings PDFs of this computer into the account, one file after the other. For each file: its digest
// against those already imported by the account, the page count and the text layer in the PDF worker, a
// copy under server_documents/<new client id>/document.pdf and its page images drawn there as a download
// draws them (72 dpi, page-NNN.png), the upload through ApiService::saveDocument's two steps, then the
// document kept in the local library with its files. It enters the library shown through the merge of
// the server's list, as every document does. A file that fails or is cancelled leaves no files and is not
// sent; each failure is one French line of the outcome.
//
// A scan (no text layer) is not read here, which would hold the import for seconds a page: it is sent
// without text and noted as awaiting it; the library's reading of scans (LibraryRecognition) reads it
// once it is in the library, and the home screen sends that text with its description
// (sendRecognisedText).
class DocumentImport : public QObject {
    Q_OBJECT
public:
    // The upload limit assumed when the service does not tell its own (PDF and page images together).
    static constexpr qint64 kDefaultMaxUploadBytes = qint64(64) * 1024 * 1024;
    static constexpr auto kImportedBase = "plivora_imported_pdfs_v1";
    static constexpr auto kAwaitingTextBase = "plivora_imported_awaiting_text_v1";

    struct Outcome {
        QString path;
        std::optional<ScannedDocument> document; // the document sent
        QString error;                           // why it was not, empty when sent or cancelled
        bool cancelled = false;
    };

    // `api` and `store` (the signed-in account's, for its scope and default category) outlive the import.
    DocumentImport(ApiService& api, DocumentStore& store, PdfJobLimits limits = {},
                   QObject* parent = nullptr);
    ~DocumentImport() override;

    // The upload limit; unless set, run() asks the service for it (ApiService::uploadLimits), with the
    // most pages it takes (none assumed when it does not tell).
    void setMaxUploadBytes(qint64 bytes) { m_maxUploadBytes = bytes; }
    qint64 maxUploadBytes() const { return m_maxUploadBytes.value_or(kDefaultMaxUploadBytes); }

    // Imports `paths` in order; the outcome of each, in the same order. Files after a cancel() are
    // cancelled too.
    QCoro::Task<QList<Outcome>> run(QStringList paths);
    // Ends the import: the file being prepared is not sent and its files go; the next are not started.
    void cancel();
    bool isCancelled() const { return m_cancelled; }

    // The name of the document made from `path`: its file name without its extension.
    static QString documentName(const QString& path);

    // The documents of `store`'s account that were imported without a text layer: the text read on this
    // computer (LibraryRecognition) is still to be sent with their description (sendRecognisedText).
    static QStringList awaitingText(DocumentStore& store);
    // Sends `document`'s description again with `text`; once the service has it, the document no longer
    // awaits its text. False when the service refused it or could not be reached (it stays awaiting).
    static QCoro::Task<bool> sendRecognisedText(ApiService& api, DocumentStore& store,
                                                ScannedDocument document, QString text);

signals:
    // File `file` (from 1) of `files` is being prepared: `page` of `pages` drawn (0 of 0 before the count).
    void progressed(int file, int files, int page, int pages);

private:
    QCoro::Task<Outcome> importOne(QString path, int file, int files);
    QString digestsKey() const;

    ApiService& m_api;
    DocumentStore& m_store;
    PdfToolsService m_tools;
    QPointer<RenderProgress> m_render;
    std::optional<qint64> m_maxUploadBytes;
    int m_maxPages = 0; // 0: not told
    bool m_cancelled = false;
};
