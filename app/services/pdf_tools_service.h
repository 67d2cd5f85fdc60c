#pragma once

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf/pdf_signature_placement.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

// The local PDF tools: merge, split, lock, unlock, count, text, plain-text and Word-compatible
// export, watermark and signature stamping. Stateless; every operation reads its inputs, does its
// work on the Qt thread pool and completes once with its result or with a PdfError (a
// PdfPasswordError when a password is missing or wrong). Outputs appear only when complete:
// they are written to a temporary file that is flushed and then renamed over the target.
class PdfToolsService {
public:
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

    // The text of extractText in UTF-8 without a byte order mark.
    QCoro::Task<QString> saveText(QString inputPath, QString outputPath) const;
    // A minimal Office Open XML word-processing document holding one paragraph per line of text.
    QCoro::Task<QString> saveWordCompatible(QString inputPath, QString outputPath) const;
    // & < > " ' replaced by their entities, the ampersand first; nothing else is touched.
    static QString _escapeXml(const QString& line);

    // One translucent line of Helvetica text at half the height of every page.
    QCoro::Task<QString> addWatermark(QString inputPath, QString outputPath, QString text) const;
    // The PNG drawn in the box of each placement; placements outside the document are skipped.
    QCoro::Task<QString> addVisualSignatures(QString inputPath, QString outputPath,
                                             QList<PdfSignaturePlacement> placements,
                                             QByteArray pngBytes) const;
};
