#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The text extraction module (plivora_pdf_text: MuPDF), loaded on first use and kept for the
// life of the process (PdfModule).
class PdfTextModule {
public:
    // Calls `onPage` with the text of each of the first `pageLimit` pages of the PDF at `path` (or
    // in `bytes` when not empty), first to last, as they are extracted. Throws PdfError when the
    // module cannot be loaded or the document cannot be read, PdfPasswordError when it needs a
    // password; what `onPage` throws stops the work and is thrown again.
    // `path` names the document in messages; `readPath` is the file read.
    static void pageTexts(const QString& path, const QString& readPath, const QByteArray& bytes,
                          int pageLimit, const std::function<void(const QString&)>& onPage);
    // Loads the module, so that a later pageTexts finds it ready; safe to call
    // from any thread, at the same time as pageTexts (which then waits for it). Never throws.
    static void prepare();
    // The pages of the page tree of the PDF at `path`, walked by the module from the tree's root,
    // or -1 when the module is not found or does not vouch for the file or its tree (see
    // PdfSource::openForPages). Never throws.
    static long long plainPageTreePages(const QString& path);
};
