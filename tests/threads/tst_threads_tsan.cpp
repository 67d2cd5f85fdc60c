// The parallel text extraction and the parallel page rasteriser under ThreadSanitizer: their sources
// are compiled again with -fsanitize=thread into this program (see CMakeLists.txt), which runs their
// threaded paths on documents made here. A report of the sanitizer ends the run at once with its own
// exit code (TSAN_OPTIONS of the test); a wrong result is printed and the program exits with 1.
//
// A plain program rather than a Qt Test one: Qt Test's watchdog is a QThread, and Qt joins its threads
// through its own futex-based locks, which the sanitizer does not follow (it took the watchdog's end for
// a race). Here every thread is one of the code under test.
#include "pdf_fixtures.h"
#include "pdf_rasterizer.h"
#include "pdf_text_extractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <source_location>
#include <thread>

namespace {

// Enough pages for the extractor's largest team (one worker per 8 pages, at most 8), and for the
// workers to be still at work when the middle page is handed over.
constexpr int kTextPages = 400;
// Pages of the rasteriser's documents: every worker takes several.
constexpr int kImagePages = 40;

int g_failures = 0;
QString g_case; // the case that runs, named in failures

void expect(bool ok, const QString& what, std::source_location where = std::source_location::current()) {
    if (ok)
        return;
    ++g_failures;
    std::fprintf(stderr, "FAIL %s (line %u): %s\n", qPrintable(g_case), unsigned(where.line()),
                 qPrintable(what));
}

// Lists compared item by item: the first difference is named.
void expectList(const QStringList& actual, const QStringList& expected, const QString& what,
                std::source_location where = std::source_location::current()) {
    if (actual == expected)
        return;
    qsizetype i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        ++i;
    const auto at = [i](const QStringList& list) {
        return i < list.size() ? list[i] : QStringLiteral("(none)");
    };
    expect(false,
           QStringLiteral("%1: %2 items, %3 expected; item %4 is \"%5\", \"%6\" expected")
               .arg(what)
               .arg(actual.size())
               .arg(expected.size())
               .arg(i)
               .arg(at(actual), at(expected)),
           where);
}

QString pageText(int index) {
    return QStringLiteral("Page %1 du registre\nligne %2 suite").arg(index + 1).arg(index * 7);
}

QStringList pageTexts(int pages) {
    QStringList texts;
    for (int i = 0; i < pages; ++i)
        texts << pageText(i);
    return texts;
}

int threadCount() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// What the extractor's sink received.
struct Received {
    QStringList texts;
    int stopAt = 0;     // the sink answers false on this page (from 1); 0: never
    int pauseEvery = 0; // a pause of a millisecond every so many pages: the workers fill their slots
    int threadsAtMiddle = 0;
};

bool receive(void* context, const QString* text) {
    auto* received = static_cast<Received*>(context);
    received->texts << *text;
    const int count = int(received->texts.size());
    if (received->pauseEvery > 0 && count % received->pauseEvery == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (count == kTextPages / 2)
        received->threadsAtMiddle = threadCount();
    return count != received->stopAt;
}

// A document of `pages` pages ("Page N", Helvetica) written by hand, whose page tree holds a number in
// place of page `broken` (from 0): the page is counted, but no reader can load it.
QByteArray documentWithBrokenPage(int pages, int broken) {
    QList<QByteArray> objects;
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += i == broken ? QByteArray("0 ") : QByteArray::number(4 + 2 * i) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    objects << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    for (int i = 0; i < pages; ++i) {
        const QByteArray content = "BT /F1 12 Tf 20 100 Td (Page " + QByteArray::number(i + 1) + ") Tj ET";
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 3 0 R "
                   ">> >> /Contents " +
                       QByteArray::number(5 + 2 * i) + " 0 R >>";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
                       "\nendstream";
    }
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (int i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

QStringList pageFiles(const QString& directory, int from, int to) {
    QStringList files;
    for (int page = from; page <= to; ++page)
        files << QDir(directory).filePath(QStringLiteral("p%1.png").arg(page, 2, 10, QLatin1Char('0')));
    return files;
}

class Run {
public:
    Run() {
        if (!m_dir.isValid())
            qFatal("no temporary folder: %s", qPrintable(m_dir.errorString()));
        m_text = PdfFixtures::textDocument(pageTexts(kTextPages), 300, 200);
        m_textPath = PdfFixtures::save(m_dir.filePath("text.pdf"), m_text);
        m_imagePath = PdfFixtures::save(m_dir.filePath("images.pdf"),
                                        PdfFixtures::textDocument(pageTexts(kImagePages), 200, 200));
    }

    // Every page, in order, whether the sink keeps up with the workers or makes them wait, from memory
    // (one buffer read by every worker) or from the file (each worker reads it).
    void extractionHandsEveryPageInOrder() {
        const struct {
            const char* name;
            bool fromFile;
            int pauseEvery;
        } cases[] = {
            {"from memory", false, 0}, {"from the file", true, 0}, {"from the file, slow sink", true, 5}};
        for (const auto& c : cases) {
            g_case = QStringLiteral("extraction, %1").arg(c.name);
            Received received;
            received.pauseEvery = c.pauseEvery;
            const int threadsBefore = threadCount();
            const PdfTextExtractor::Status status = PdfTextExtractor::pageTexts(
                c.fromFile ? m_textPath : QString(), c.fromFile ? QByteArray() : m_text, kTextPages, receive,
                &received);
            expect(status == PdfTextExtractor::Ok, QStringLiteral("status %1").arg(status));
            expectList(received.texts, pageTexts(kTextPages), "texts");
            // The workers were at work (there are several wherever the machine has several cores), and
            // are gone.
            if (QThread::idealThreadCount() >= 2)
                expect(received.threadsAtMiddle - threadsBefore >= 2,
                       QStringLiteral("%1 threads before, %2 during")
                           .arg(threadsBefore)
                           .arg(received.threadsAtMiddle));
            expect(threadCount() == threadsBefore, "threads left running");
        }
    }

    // The sink's false stops the work at that page, while the workers hold pages after it.
    void extractionStopsWhenTheSinkSaysSo() {
        for (const int stopAt : {1, kTextPages / 2 + 1, kTextPages}) {
            g_case = QStringLiteral("extraction stopped at page %1").arg(stopAt);
            Received received;
            received.stopAt = stopAt;
            const int threadsBefore = threadCount();
            const PdfTextExtractor::Status status =
                PdfTextExtractor::pageTexts(m_textPath, {}, kTextPages, receive, &received);
            expect(status == PdfTextExtractor::Stopped, QStringLiteral("status %1").arg(status));
            expectList(received.texts, pageTexts(stopAt), "texts");
            expect(threadCount() == threadsBefore, "threads left running");
        }
    }

    // Damaged and locked files: refused before any worker starts, or read by every worker (a table
    // rebuilt, a document decrypted by each).
    void extractionOfDamagedAndLockedFiles() {
        QByteArray unreadableTable = m_text;
        unreadableTable.replace(unreadableTable.lastIndexOf("\nxref\n"), 6, "\nxerf\n");
        const struct {
            const char* name;
            QByteArray bytes;
            PdfTextExtractor::Status status;
            int pages;
        } cases[] = {
            {"not a PDF", "%PDF-1.4\nnothing here\n", PdfTextExtractor::Damaged, 0},
            {"cross-reference table unreadable", unreadableTable, PdfTextExtractor::Ok, kTextPages},
            {"locked with a password", PdfFixtures::encrypted(m_text, {"utilisateur", "proprietaire", 6}),
             PdfTextExtractor::Locked, 0},
            {"owner password only", PdfFixtures::encrypted(m_text, {"", "proprietaire", 4}),
             PdfTextExtractor::Ok, kTextPages},
        };
        for (const auto& c : cases) {
            g_case = QStringLiteral("extraction, %1").arg(c.name);
            const QString path = PdfFixtures::save(freshFolder() + "/in.pdf", c.bytes);
            Received received;
            const PdfTextExtractor::Status status =
                PdfTextExtractor::pageTexts(path, {}, kTextPages, receive, &received);
            expect(status == c.status, QStringLiteral("status %1, %2 expected").arg(status).arg(c.status));
            expectList(received.texts, pageTexts(c.pages), "texts");
        }
    }

    // Runs back to back, every page written in order and heard of in order.
    void rasterisingWritesEveryPageInOrder() {
        for (int run = 1; run <= 3; ++run) {
            g_case = QStringLiteral("rasterising, run %1").arg(run);
            const QString out = freshFolder();
            QStringList heard;
            const plivora::RasterizeResult result =
                plivora::rasterizePdf(m_imagePath, 72, out, "p", 2, [&](int written, int pageCount) {
                    heard << QStringLiteral("%1/%2").arg(written).arg(pageCount);
                    return true;
                });
            expect(result.error.isEmpty(), result.error);
            expect(result.pageCount == kImagePages, QStringLiteral("page count %1").arg(result.pageCount));
            expectList(result.written, pageFiles(out, 1, kImagePages), "files");
            QStringList expectedHeard;
            for (int page = 1; page <= kImagePages; ++page)
                expectedHeard << QStringLiteral("%1/%2").arg(page).arg(kImagePages);
            expectList(heard, expectedHeard, "onPage");
            for (const QString& file : result.written)
                expect(QImage(file, "PNG").size() == QSize(200, 200), file + " is not a 200 x 200 PNG");
        }
    }

    // A run that ends early keeps the pages before the end, and nothing after it: stopped by onPage,
    // a page that cannot be drawn (found by a worker), a page that cannot be written (by the writer).
    void rasterisingStopsEarly() {
        enum Kind { Stop, Draw, Write };
        const struct {
            const char* name;
            Kind kind;
            int kept;
            QString error;
        } cases[] = {
            {"stopped after the first page", Stop, 1, "Rendu arrêté après la page 1."},
            {"stopped after page 12", Stop, 12, "Rendu arrêté après la page 12."},
            {"page 26 cannot be drawn", Draw, 25, "La page 26 n’a pas pu être rendue."},
            {"page 20 cannot be written", Write, 19, "La page 20 n’a pas pu être écrite"},
        };
        for (const auto& c : cases) {
            g_case = QStringLiteral("rasterising, %1").arg(c.name);
            const QString out = freshFolder();
            QString pdf = m_imagePath;
            if (c.kind == Draw)
                pdf = PdfFixtures::save(out + "-in/broken.pdf", documentWithBrokenPage(kImagePages, c.kept));
            if (c.kind == Write)
                QDir().mkpath(out + "/p20.png"); // a folder holds the page's name
            const plivora::RasterizeResult result = plivora::rasterizePdf(
                pdf, 72, out, "p", 2, [&](int written, int) { return c.kind != Stop || written < c.kept; });
            expect(result.error.startsWith(c.error), result.error);
            expect(result.pageCount == kImagePages, QStringLiteral("page count %1").arg(result.pageCount));
            expectList(result.written, pageFiles(out, 1, c.kept), "files");
            QStringList names;
            for (const QString& file : result.written)
                names << QFileInfo(file).fileName();
            expectList(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), names, "files on disk");
        }
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_text;   // kTextPages pages of text
    QString m_textPath;  // the same on disk
    QString m_imagePath; // kImagePages small pages
    int m_folders = 0;

    QString freshFolder() { return m_dir.filePath(QStringLiteral("run-%1").arg(++m_folders)); }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The sanitizer starts a thread of its own with the process's first thread: started here, so that
    // the threads counted in the cases are the workers only.
    std::thread([] {}).join();
    Run run;
    run.extractionHandsEveryPageInOrder();
    run.extractionStopsWhenTheSinkSaysSo();
    run.extractionOfDamagedAndLockedFiles();
    run.rasterisingWritesEveryPageInOrder();
    run.rasterisingStopsEarly();
    std::printf("%s\n", g_failures ? "tst_threads_tsan: FAILED" : "tst_threads_tsan: every case passed");
    return g_failures ? 1 : 0;
}
