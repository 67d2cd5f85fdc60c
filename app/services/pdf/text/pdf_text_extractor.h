#pragma once

#include <QByteArray>
#include <QStringList>

// The plain text of a PDF's pages with Poppler, in reading order (words in lines, lines in blocks,
// as a reader selects them), not the layout mode that pads columns with spaces. It lives in the
// module plivora_pdf_text, loaded on first use (PdfTextModule), so that the processes that never
// extract text load neither Poppler nor Qt Gui.
class PdfTextExtractor {
public:
    enum Status { Ok = 0, Damaged = 1, Locked = 2, OutOfMemory = 3 };

    // Told of the pages done and the pages in all, from any of the extracting threads, one at a time.
    using Progress = void (*)(void* context, int done, int total);

    // The text of every page, first to last; pages may be extracted in parallel.
    static Status pageTexts(const QByteArray& bytes, QStringList& texts, Progress progress = nullptr,
                            void* context = nullptr);
};

// The module's entry point, resolved by name.
extern "C" Q_DECL_EXPORT int plivoraPdfPageTexts(const QByteArray* bytes, QStringList* texts);
// The same, telling `progress` of every page done.
extern "C" Q_DECL_EXPORT int plivoraPdfPageTextsWithProgress(const QByteArray* bytes, QStringList* texts,
                                                             PdfTextExtractor::Progress progress,
                                                             void* context);
