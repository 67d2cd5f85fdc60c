#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <limits>

// The text of a PDF's pages, recognised where a page has no text of its own: each page's text layer is
// read (PdfTextModule); a page with fewer than `minCharacters` characters other than spaces (a scan) is
// drawn in grey (PdfGreyPages) and recognised (PdfOcrModule). Pages are recognised in parallel, each
// thread with its own MuPDF document and Tesseract, and come out in page order.
class PdfRecognition {
public:
    // A box in the page's PDF space: points, origin bottom-left, before the page's /Rotate (as a
    // searchable PDF's invisible text is placed); y0 < y1.
    struct Box {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    struct Word {
        QString text;
        Box box;
        float confidence = 0; // 0 to 100
        bool lineStart = false;
        bool paragraphStart = false;
    };
    struct Page {
        int index = 0; // from 0
        bool recognised = false;
        // The recognised text (a line feed between lines, a blank line between paragraphs), or the
        // text layer's when the page was not recognised.
        QString text;
        // Recognised pages only: the words in reading order, and the page's MediaBox.
        QList<Word> words;
        Box mediaBox;
    };
    struct Options {
        QString dataFolder; // Tesseract's language data; empty: PdfOcrModule::dataFolder()
        int threads = 0;    // 0: threadsFor's choice
        int dpi = 300;
        int minCharacters = 3;
        // The pages read, at most (the walked page tree's count bounds the one the file claims).
        int pageLimit = std::numeric_limits<int>::max();
        // The document as messages name it, when the file read is another (a repaired copy).
        QString shownPath;
    };
    struct Result {
        // In page order. After a cancel: the pages up to the first one that was not recognised.
        QList<Page> pages;
        bool cancelled = false;
    };
    // Called on the calling thread as pages are recognised: done of total pages to recognise, first
    // with 0 once the pages to recognise are known.
    using Progress = std::function<void(int done, int total)>;

    // Each thread holds a Tesseract with the French and English models (about 72 MB while it
    // recognises an A4 page at 300 dpi, see docs/pdf.md): four keep a job's memory reasonable.
    static constexpr int maxThreads = 4;

    // Throws PdfError (a module or the language data missing, a damaged document, a page that cannot
    // be drawn), PdfPasswordError for a document that needs a password, and what `progress` throws.
    // `cancel` is read before each page: once set, no page is started and the result says so.
    static Result recognise(const QString& path, const Options& options, const Progress& progress = {},
                            const std::atomic<bool>* cancel = nullptr);

    // Whether a page's text layer counts as none.
    static bool withoutText(const QString& text, int minCharacters);
    // The threads for `pages` pages: `wanted` when given, else the cores, at most maxThreads; never
    // more than the pages.
    static int threadsFor(int pages, int wanted);
};
