#pragma once

#include <QByteArray>
#include <QString>

#include <qpdf/QPDF.hh>

#include <functional>
#include <memory>
#include <optional>

class PdfFileInput;

// One input document: the qpdf document opened from its file, which it reads as needed while it is
// open (one file handle). Only a cut file that needed a trailer is held in memory, repaired.
class PdfSource {
public:
    // Throws PdfError for a missing, unreadable or non-PDF file or an unrecoverable one, and
    // PdfPasswordError when the password is needed (none given) or wrong.
    static std::unique_ptr<PdfSource> open(const QString& path, const std::optional<QString>& password = {});
    // The same checks, but the document reads from the file lazily, while it stays open, instead
    // of from a copy in memory: for merges, whose memory then stays flat however large the inputs.
    static std::unique_ptr<PdfSource> openFromFile(const QString& path);
    // open() for another reader of a document already opened and checked (a split's helpers): its
    // page tree, found sound, is not checked again (the library walks it when its pages are
    // asked), nor told to the hook.
    static std::unique_ptr<PdfSource> openAgain(const QString& path);
    // open() for what needs only the pages that the tree holds (the page count, the text). The tree
    // of a file that the library opened without a warning is walked by `plainWalk` (the text
    // module's, whose parser takes a fraction of the library's time and memory), which returns -1
    // for a tree that it does not vouch for: that one, or the tree of a repaired file, is walked and
    // checked as by open(). `*pages` gets the pages that the tree holds; the document's page list is
    // left unloaded when `plainWalk` answered.
    using PlainWalk = std::function<long long(const QString& path)>;
    static std::unique_ptr<PdfSource> openForPages(const QString& path, const PlainWalk& plainWalk,
                                                   long long* pages);
    // The pages that the tree of the PDF at `path` holds, with the errors of open(). A file that
    // `plainWalk` vouches for is not opened by the library at all (its opening and its walk were
    // most of a page count's time); any other is opened and walked as by open().
    static long long countPages(const QString& path, const PlainWalk& plainWalk);
    // Told of every document opened (but by openAgain), with the pages of its walked page tree:
    // the worker's time limit grows with them. Set before the work starts; empty by default.
    static void setOpenedHook(std::function<void(long long pages)> hook);
    // The name that the library knows the document at `path` by (in its errors).
    static std::string inputName(const QString& path);
    // Deeper page trees are refused as damaged (real ones are a few levels deep).
    static constexpr int maxPageTreeDepth = 256;
    // A page object may stand this often in the page tree (each time the library makes a copy of
    // it: a page repeated 50,000 times became 50,000 pages to split).
    static constexpr int maxPageRepeats = 100;
    // Walks the page tree without recursion; throws Damaged for a tree deeper than
    // maxPageTreeDepth, one that reaches a node twice or a page more than maxPageRepeats times.
    // Returns the pages that the tree holds (repeats counted), whatever its /Count claims.
    struct Damaged {};
    static long long checkPageTree(QPDF& pdf);
    // The pages that the file's page tree root claims (its /Count, 0 when it cannot be opened
    // cheaply), from 0 to `cap`; never a time limit.
    static long long claimedPages(const QString& path, long long cap);
    // The object that a repair takes as the catalog: the last "N G obj" whose dictionary says
    // /Type /Catalog (number -1 when there is none). Linear in the size of the bytes.
    struct CatalogHeader {
        long long number = -1;
        long long generation = 0;
    };
    static CatalogHeader lastCatalog(const QByteArray& bytes);
    // For a file cut short after its last complete object (a download that stopped in the
    // cross-reference table or the trailer): the bytes with a trailer naming the file's catalog,
    // which lets the recovery find every object. Empty when the file is not cut that way.
    static QByteArray withTrailerForCutFile(const QByteArray& bytes);

    // Frees the parsed document (pdf() is no longer valid); the file (or the repaired bytes) stays
    // open for the streams copied from it, which read from it when their copy is written.
    void releaseObjects() { m_pdf.reset(); }

    // Closes the source's file and lets the source go: destroyed at once, or, in a process that
    // ends after its job (setKeptUntilExit), left to the system at the exit. A document of
    // thousands of pages is hundreds of thousands of objects, and freeing them one by one took
    // 7 % of a merge. `document` (a document written from the source's, which its copied streams
    // read through) goes the same way, before it.
    static void close(std::unique_ptr<PdfSource> source);
    static void close(std::unique_ptr<QPDF> document);
    static void setKeptUntilExit(bool kept);

    QPDF& pdf() { return *m_pdf; }
    const QByteArray& bytes() const { return m_bytes; }
    const QString& path() const { return m_path; }

private:
    PdfSource() = default;
    static std::unique_ptr<PdfSource> open(const QString& path, const std::optional<QString>& password,
                                           bool again, const PlainWalk* plainWalk = nullptr,
                                           long long* pages = nullptr);

    QString m_path;
    QByteArray m_bytes;
    std::shared_ptr<PdfFileInput> m_input; // the file read, when it is read from the file
    std::unique_ptr<QPDF> m_pdf;
};
