#pragma once

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf/pdf_signature_placement.h"
#include "services/pdf_cancelled_error.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

// How far one PDF job may go before it is ended with an error: its time (a fixed part, a part per
// input page, for at most `maxPages` pages, and a part per page whose text is recognised) and its
// memory peak.
struct PdfJobLimits {
    std::chrono::milliseconds base{30000};
    std::chrono::milliseconds perPage{100};
    qint64 memoryBytes = qint64(2) << 30;
    qint64 maxPages = 10000;
    std::chrono::milliseconds perRecognisedPage{20000};
};

// What the running job has done: `done` pages of `total` (0 when not known yet), or while `writing`,
// `done` percent of the output written, or while `recognising`, `done` of the `total` pages without
// text recognised.
struct PdfJobProgress {
    int done = 0;
    int total = 0;
    bool writing = false;
    bool recognising = false;
};

// One page's text: recognised on this computer when the page has no text of its own, else its text.
struct PdfPageText {
    int index = 0; // from 0
    bool recognised = false;
    QString text;
};

// The local PDF tools: merge, split, lock, unlock, count, text, plain-text and Word-compatible
// export, watermark and signature stamping. Every operation runs in a worker process of its own
// (plivora-pdf-worker), so that a PDF that crashes or hangs the PDF libraries or exhausts the memory
// ends that operation with a PdfError ("Le fichier PDF n’a pas pu être traité : ...") and leaves the
// program running. Each completes once with its result or with a PdfError (a PdfPasswordError when a
// password is missing or wrong, a PdfCancelledError after cancel()). Outputs appear only when
// complete: they are written to a temporary file that is flushed and then renamed over the target;
// a job that ends abnormally leaves no output of its own.
class PdfToolsService {
public:
    explicit PdfToolsService(PdfJobLimits limits = {});

    // Told of the progress of every job of this service, on the calling thread.
    void setProgressHandler(std::function<void(const PdfJobProgress&)> handler) const;
    // Ends the running jobs of this service at once; each fails with a PdfCancelledError.
    void cancel() const;
    // The text of the failures of a worker: "Le fichier PDF n’a pas pu être traité : " + reason.
    static QString failureMessage(const QString& reason);

    // Pages of every input, inputs in list order, each page at its source size. "Aucun PDF
    // sélectionné." for an empty list.
    QCoro::Task<QString> mergePdfs(QStringList inputPaths, QString outputPath) const;
    // One file per page, outputFolder/page_001.pdf..., created with its parents; the list of the
    // files written, first page first. Pages written before a failure stay.
    QCoro::Task<QStringList> splitPdf(QString inputPath, QString outputFolder) const;
    // The same password as user and owner password, AES-256, no permission granted.
    QCoro::Task<QString> protectPdf(QString inputPath, QString outputPath, QString password) const;
    // Opens with `password` and writes a copy that opens without one.
    QCoro::Task<QString> removePassword(QString inputPath, QString outputPath, QString password) const;
    QCoro::Task<int> getPageCount(QString path) const;
    // Page texts in page order, joined by "\r\n".
    QCoro::Task<QString> extractText(QString path) const;
    // The pages' own text only, in the same form: pages without text give an empty text, never a
    // recognised one (fast on a scan).
    QCoro::Task<QString> extractTextLayer(QString path) const;

    // The text of extractText in UTF-8 without a byte order mark.
    QCoro::Task<QString> saveText(QString inputPath, QString outputPath) const;
    // A minimal Office Open XML word-processing document holding one paragraph per line of text.
    QCoro::Task<QString> saveWordCompatible(QString inputPath, QString outputPath) const;

    // One translucent line of Helvetica text at half the height of every page.
    // Each page's text, recognised where the page has none of its own (a scan), in page order.
    QCoro::Task<QList<PdfPageText>> recognisePages(QString path) const;
    // A copy of the input at `outputPath` whose pages without text carry an invisible layer of their
    // recognised text (the pages drawn as they are); returns the path.
    QCoro::Task<QString> makeSearchable(QString inputPath, QString outputPath) const;
    QCoro::Task<QString> addWatermark(QString inputPath, QString outputPath, QString text) const;
    // The PNG drawn in the box of each placement; placements outside the document are skipped.
    QCoro::Task<QString> addVisualSignatures(QString inputPath, QString outputPath,
                                             QList<PdfSignaturePlacement> placements,
                                             QByteArray pngBytes) const;

    // A job of the worker's own tests ("test-abort", "test-hang", "test-allocate", "test-text-hang"):
    // the worker's limits and failures without a PDF that hangs the libraries.
    QCoro::Task<QJsonValue> _runTestJob(QJsonObject job) const;

private:
    struct State;
    QCoro::Task<QJsonValue> _job(QJsonObject job, QStringList inputs, QString output, bool folder) const;

    std::shared_ptr<State> m_state;
};
