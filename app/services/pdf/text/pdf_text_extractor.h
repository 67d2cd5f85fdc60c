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

    // The text of every page, first to last; pages may be extracted in parallel.
    static Status pageTexts(const QByteArray& bytes, QStringList& texts);
};

// The module's entry point, resolved by name.
extern "C" Q_DECL_EXPORT int plivoraPdfPageTexts(const QByteArray* bytes, QStringList* texts);
