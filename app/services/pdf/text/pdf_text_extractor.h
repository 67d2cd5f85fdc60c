#pragma once

#include <QByteArray>
#include <QString>

// The plain text of a PDF's pages with MuPDF's structured text, in reading order (characters in
// lines, lines in blocks, as the page draws them), a space between words and a line feed at the end
// of each line. It lives in the module plivora_pdf_text, loaded on first use (PdfTextModule), so that
// the processes that never extract text never load MuPDF.
class PdfTextExtractor {
public:
    enum Status { Ok = 0, Damaged = 1, Locked = 2, OutOfMemory = 3, Stopped = 4 };
    // Receives each page's text, first to last, on the calling thread; false stops the work.
    using PageSink = bool (*)(void* context, const QString* text);

    // The text of the first `pageLimit` pages (fewer when the document has fewer), read from the
    // file at `path`, or from `bytes` when it is not empty. Pages are extracted in parallel, one
    // MuPDF context and document per thread, and handed to `sink` in order as they are done; at
    // most two pages per thread wait to be handed over.
    static Status pageTexts(const QString& path, const QByteArray& bytes, int pageLimit, PageSink sink,
                            void* context);
};

// The module's entry points, resolved by name. plivoraPdfTextPrepare readies what the first
// extraction needs; it may run while the caller opens the document.
extern "C" Q_DECL_EXPORT void plivoraPdfTextPrepare();
// The pages that the page tree of the PDF at `path` holds, walked from its root, or -1 when the
// file or its tree is anything but plain (then walked by the caller, with its own checks).
extern "C" Q_DECL_EXPORT long long plivoraPdfPlainPageTreePages(const QString* path);
extern "C" Q_DECL_EXPORT int plivoraPdfPageTextsInOrder(const QString* path, const QByteArray* bytes,
                                                        int pageLimit, PdfTextExtractor::PageSink sink,
                                                        void* context);
