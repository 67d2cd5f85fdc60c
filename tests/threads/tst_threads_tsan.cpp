// The parallel text extraction and the parallel page rasteriser under ThreadSanitizer: their sources
// are compiled again with -fsanitize=thread into this program (see CMakeLists.txt), which runs their
// threaded paths on documents made here. A report of the sanitizer ends the run at once with its own
// exit code (TSAN_OPTIONS of the test); wrong results fail as in any test.
#include "pdf_fixtures.h"
#include "pdf_rasterizer.h"
#include "pdf_text_extractor.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <chrono>
#include <thread>

namespace {

// Enough pages for the extractor's largest team (one worker per 8 pages, at most 8), and for the
// workers to be still at work when the middle page is handed over.
constexpr int kTextPages = 400;
// Pages of the rasteriser's documents: every worker takes several.
constexpr int kImagePages = 40;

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
    for (int i = 0; i < pages; ++i) {
        const int pageObject = 4 + 2 * i;
        kids += i == broken ? QByteArray("0 ") : QByteArray::number(pageObject) + " 0 R ";
    }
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

} // namespace

class ThreadsTsanTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_text;   // kTextPages pages of text
    QString m_textPath;  // the same on disk
    QString m_imagePath; // kImagePages small pages
    int m_run = 0;

    QString freshFolder() { return m_dir.filePath(QStringLiteral("run-%1").arg(++m_run)); }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_text = PdfFixtures::textDocument(pageTexts(kTextPages), 300, 200);
        m_textPath = PdfFixtures::save(m_dir.filePath("text.pdf"), m_text);
        m_imagePath = PdfFixtures::save(m_dir.filePath("images.pdf"),
                                        PdfFixtures::textDocument(pageTexts(kImagePages), 200, 200));
    }

    // Every page, in order, whether the sink keeps up with the workers or makes them wait, from memory
    // (one buffer read by every worker) or from the file (each worker reads it).
    void extractionHandsEveryPageInOrder_data() {
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<int>("pauseEvery");
        QTest::newRow("from memory") << false << 0;
        QTest::newRow("from the file") << true << 0;
        QTest::newRow("from the file, slow sink") << true << 5;
    }
    void extractionHandsEveryPageInOrder() {
        QFETCH(bool, fromFile);
        QFETCH(int, pauseEvery);
        Received received;
        received.pauseEvery = pauseEvery;
        const int threadsBefore = threadCount();
        const PdfTextExtractor::Status status = PdfTextExtractor::pageTexts(
            fromFile ? m_textPath : QString(), fromFile ? QByteArray() : m_text, kTextPages, receive, &received);
        QCOMPARE(status, PdfTextExtractor::Ok);
        QCOMPARE(received.texts, pageTexts(kTextPages));
        // The workers were at work (there are several wherever the machine has several cores).
        if (QThread::idealThreadCount() >= 2)
            QVERIFY2(received.threadsAtMiddle - threadsBefore >= 2,
                     qPrintable(QStringLiteral("%1 threads before, %2 during")
                                    .arg(threadsBefore)
                                    .arg(received.threadsAtMiddle)));
        QCOMPARE(threadCount(), threadsBefore);
    }

    // The sink's false stops the work at that page, while the workers hold pages after it.
    void extractionStopsWhenTheSinkSaysSo_data() {
        QTest::addColumn<int>("stopAt");
        QTest::newRow("first page") << 1;
        QTest::newRow("middle") << kTextPages / 2 + 1;
        QTest::newRow("last page") << kTextPages;
    }
    void extractionStopsWhenTheSinkSaysSo() {
        QFETCH(int, stopAt);
        Received received;
        received.stopAt = stopAt;
        const int threadsBefore = threadCount();
        QCOMPARE(PdfTextExtractor::pageTexts(m_textPath, {}, kTextPages, receive, &received),
                 PdfTextExtractor::Stopped);
        QCOMPARE(received.texts, pageTexts(stopAt));
        QCOMPARE(threadCount(), threadsBefore);
    }

    // Damaged and locked files: refused before any worker starts, or read by every worker (a table
    // rebuilt, a document decrypted by each).
    void extractionOfDamagedAndLockedFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("pages");
        QTest::newRow("not a PDF") << QByteArray("%PDF-1.4\nnothing here\n") << int(PdfTextExtractor::Damaged)
                                   << 0;
        QByteArray unreadableTable = m_text;
        unreadableTable.replace(unreadableTable.lastIndexOf("\nxref\n"), 6, "\nxerf\n");
        QTest::newRow("cross-reference table unreadable")
            << unreadableTable << int(PdfTextExtractor::Ok) << kTextPages;
        QTest::newRow("locked with a password")
            << PdfFixtures::encrypted(m_text, {"utilisateur", "proprietaire", 6}) << int(PdfTextExtractor::Locked)
            << 0;
        QTest::newRow("owner password only")
            << PdfFixtures::encrypted(m_text, {"", "proprietaire", 4}) << int(PdfTextExtractor::Ok) << kTextPages;
    }
    void extractionOfDamagedAndLockedFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, status);
        QFETCH(int, pages);
        const QString path = PdfFixtures::save(freshFolder() + "/in.pdf", bytes);
        Received received;
        QCOMPARE(int(PdfTextExtractor::pageTexts(path, {}, kTextPages, receive, &received)), status);
        QCOMPARE(received.texts, pageTexts(pages));
    }

    // Runs back to back (the second and third find the threads of the first), every page written in
    // order and heard of in order.
    void rasterisingWritesEveryPageInOrder() {
        for (int run = 0; run < 3; ++run) {
            const QString out = freshFolder();
            QList<int> heard;
            const plivora::RasterizeResult result =
                plivora::rasterizePdf(m_imagePath, 72, out, "p", 2, [&](int written, int pageCount) {
                    heard << written;
                    return pageCount == kImagePages;
                });
            QCOMPARE(result.error, QString());
            QCOMPARE(result.pageCount, kImagePages);
            QCOMPARE(result.written, pageFiles(out, 1, kImagePages));
            QCOMPARE(heard.size(), kImagePages);
            for (int i = 0; i < kImagePages; ++i)
                QCOMPARE(heard[i], i + 1);
            for (const QString& file : result.written) {
                const QImage image(file, "PNG");
                QCOMPARE(image.size(), QSize(200, 200));
            }
        }
    }

    // A run that ends early keeps the pages before the end, and nothing after it: stopped by onPage,
    // a page that cannot be drawn (found by a worker), a page that cannot be written (by the writer).
    void rasterisingStopsEarly_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("kept");
        QTest::addColumn<QString>("error");
        QTest::newRow("stopped after the first page") << "stop" << 1 << "Rendu arrêté après la page 1.";
        QTest::newRow("stopped after page 12") << "stop" << 12 << "Rendu arrêté après la page 12.";
        QTest::newRow("page 26 cannot be drawn") << "draw" << 25 << "La page 26 n’a pas pu être rendue.";
        QTest::newRow("page 20 cannot be written") << "write" << 19 << "La page 20 n’a pas pu être écrite";
    }
    void rasterisingStopsEarly() {
        QFETCH(QString, kind);
        QFETCH(int, kept);
        QFETCH(QString, error);
        const QString out = freshFolder();
        QString pdf = m_imagePath;
        if (kind == "draw")
            pdf = PdfFixtures::save(out + "-in/broken.pdf", documentWithBrokenPage(kImagePages, kept));
        if (kind == "write")
            QVERIFY(QDir().mkpath(out + "/p20.png")); // a folder holds the page's name
        const plivora::RasterizeResult result = plivora::rasterizePdf(
            pdf, 72, out, "p", 2, [&](int written, int) { return kind != "stop" || written < kept; });
        QVERIFY2(result.error.startsWith(error), qPrintable(result.error));
        QCOMPARE(result.pageCount, kImagePages);
        QCOMPARE(result.written, pageFiles(out, 1, kept));
        QStringList names;
        for (const QString& file : result.written)
            names << QFileInfo(file).fileName();
        QCOMPARE(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name), names);
    }
};

QTEST_GUILESS_MAIN(ThreadsTsanTest)
#include "tst_threads_tsan.moc"
