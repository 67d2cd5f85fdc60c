#pragma once

#include "pdf_recognition.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The text operations on a document whose pages are known: each page's text in order, joined, to a
// text file or to a Word-compatible package, the text of pages without a text layer (scans)
// recognised on this computer (PdfRecognition) where the recogniser and its language data are found. Nothing
// here opens the document with qpdf: the engine calls these once its own checks passed (PdfEngine::text and
// the others), and the worker calls them directly for a file that the text module vouches for as it stands
// (vouchedFor), so that such a job never loads qpdf.
class PdfTextJobs {
public:
    struct Document {
        QString path;        // the document, as messages name it
        QString readPath;    // the file that the text module reads (a repaired copy, say)
        QByteArray bytes;    // read instead of readPath when not empty
        long long pages = 0; // from the walked page tree
    };

    // The document at `path` when it looks like a PDF and the text module walks its page tree as
    // it stands (see PdfTextModule::plainPageTreePages); nullopt otherwise, the engine's checks and
    // repairs then being needed. Never throws.
    static std::optional<Document> vouchedFor(const QString& path);

    // Told of every page handed over (done, total); empty by default. Set before the work starts.
    static void setProgress(std::function<void(int done, int total)> pages);
    // Told of the pages without text recognised (done of total, first with 0 once total is known).
    static void setRecognitionProgress(std::function<void(int done, int total)> pages);

    // Each page's text, recognised where the page has none of its own, with the recognised words.
    // Throws PdfError when the recogniser or its language data is missing and a page needs it.
    static QList<PdfRecognition::Page> recognisedPages(const Document& document);

    // The pages' texts joined by "\r\n" (read first as they stand; read again with the recognised
    // pages when some have no text, the recogniser is there and `recognise` is true).
    static QString text(const Document& document, bool recognise = true);
    // The same text, written to `outputPath` (UTF-8) only once every page is read; returns the path.
    static QString saveText(const Document& document, const QString& outputPath);
    // The same text as a Word-compatible package at `outputPath`; returns the path.
    static QString saveWordCompatible(const Document& document, const QString& outputPath);
};
