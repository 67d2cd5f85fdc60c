// The text recognition of pages without text (PdfRecognition, the text and recognition modules): pages
// drawn by code at 300 dpi with known French text (accents, digits, a table), scanned into a PDF beside a
// page with a real text layer; the recognised text within a small word error, the words' boxes on the
// page as drawn (upright, and turned by /Rotate on an offset MediaBox), cancelling, and the errors.
#include "pdf/pdf_error.h"
#include "pdf_fixtures.h"
#include "pdf_recognition.h"
#include "pdf_test_support.h"
#include "services/pdf_tools_service.h"

#include <QBuffer>
#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// The pages are drawn at 300 dpi: a pixel is 0.24 pt.
constexpr double pointsPerPixel = 72.0 / 300.0;
constexpr int imageWidth = 2480, imageHeight = 1754; // 595 x 421 pt
constexpr double pageWidth = imageWidth * pointsPerPixel, pageHeight = imageHeight * pointsPerPixel;

const QStringList firstParagraph{
    QStringLiteral("Relevé de compte du 15 mars 2026"),
    QStringLiteral("Le garçon a reçu sa première lettre à Noël,"),
    QStringLiteral("près de la forêt où l’été dure très longtemps."),
};
const QStringList table{
    QStringLiteral("Référence   Quantité   Prix"),
    QStringLiteral("A-1027   12   45,80"),
    QStringLiteral("B-3391   7   128,05"),
};

QFont pageFont() {
    QFont font(QStringLiteral("DejaVu Serif"));
    font.setPixelSize(50); // 12 pt at 300 dpi
    return font;
}

constexpr double left = 150, firstBaseline = 250, lineStep = 80, paragraphGap = 160;

// The page's text image, upright, and where its first word is (pixels).
QImage textImage(const QStringList& lines, const QStringList& more, QRectF* firstWord = nullptr) {
    QImage image(imageWidth, imageHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(pageFont());
    painter.setPen(Qt::black);
    double baseline = firstBaseline;
    for (const QString& line : lines) {
        painter.drawText(QPointF(left, baseline), line);
        baseline += lineStep;
    }
    baseline += paragraphGap - lineStep;
    for (const QString& line : more) {
        painter.drawText(QPointF(left, baseline), line);
        baseline += lineStep;
    }
    painter.end();
    if (firstWord)
        *firstWord = QFontMetricsF(pageFont())
                         .tightBoundingRect(lines.first().section(QLatin1Char(' '), 0, 0))
                         .translated(left, firstBaseline);
    return image;
}

QByteArray jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 92))
        qFatal("cannot write the scan");
    return bytes;
}

// A scanned page: the image drawn over the whole MediaBox, no text layer. Turned by 90°, the image is
// stored on its side, so that the page shows it upright.
PdfFixtures::Page scanned(const QImage& upright, int rotate = 0, double originX = 0, double originY = 0) {
    PdfFixtures::Page page;
    page.mark = false;
    page.rotate = rotate;
    page.originX = originX;
    page.originY = originY;
    if (rotate == 90) {
        page.width = pageHeight;
        page.height = pageWidth;
        page.scan = jpeg(upright.transformed(QTransform().rotate(-90)));
    } else {
        page.width = pageWidth;
        page.height = pageHeight;
        page.scan = jpeg(upright);
    }
    return page;
}

QStringList wordsOf(const QString& text) {
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]+"));
    QStringList words;
    for (auto it = word.globalMatch(text); it.hasNext();)
        words << it.next().captured();
    return words;
}

// Word error rate: the edits (substitutions, insertions, deletions) from the expected words to the
// recognised ones, over the expected words. Words are runs of letters and digits.
double wordErrorRate(const QString& expected, const QString& recognised) {
    const QStringList a = wordsOf(expected), b = wordsOf(recognised);
    std::vector<int> row(size_t(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j)
        row[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] =
                std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return a.isEmpty() ? 0 : double(row.back()) / double(a.size());
}

// A point of PDF space as the page shows it (points from the shown page's top-left corner).
QPointF shown(double x, double y, int rotate, double originX, double originY) {
    if (rotate == 90)
        return QPointF(y - originY, x - originX);
    return QPointF(x - originX, originY + pageHeight - y);
}

PdfRecognition::Options threads(int count) {
    PdfRecognition::Options options;
    options.threads = count;
    return options;
}

} // namespace

class TestPdfRecognition : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void recognisesPagesWithoutText();
    void cancelStopsBetweenPages();
    void errors_data();
    void errors();
    void throughTheWorker();
    void timeLimitCountsRecognisedPages_data();
    void timeLimitCountsRecognisedPages();

private:
    QTemporaryDir m_dir;
    QString m_document;
    QRectF m_firstWord;
};

void TestPdfRecognition::initTestCase() {
    QVERIFY(m_dir.isValid());
    const QImage page = textImage(firstParagraph, table, &m_firstWord);
    PdfFixtures::Page layer;
    layer.text = QStringLiteral("Texte déjà présent sur la page");
    m_document = PdfFixtures::save(m_dir.filePath(QStringLiteral("scans.pdf")),
                                   PdfFixtures::document({scanned(page), layer, scanned(page, 90, 100, 50)}));
}

void TestPdfRecognition::recognisesPagesWithoutText() {
    QList<QPair<int, int>> progress;
    const PdfRecognition::Result result =
        PdfRecognition::recognise(m_document, threads(0), [&](int done, int total) {
            progress.append({done, total});
        });
    QVERIFY(!result.cancelled);
    QCOMPARE(result.pages.size(), 3);
    // Of the two pages to recognise, rising to both (two pages done together are told once).
    QVERIFY(!progress.isEmpty() && progress.last() == qMakePair(2, 2));
    for (qsizetype i = 1; i < progress.size(); ++i)
        QVERIFY(progress[i].first > progress[i - 1].first && progress[i].second == 2);

    // The page with a text layer keeps its text, unrecognised.
    QVERIFY(!result.pages[1].recognised);
    QCOMPARE(result.pages[1].text, QStringLiteral("Texte déjà présent sur la page"));
    QVERIFY(result.pages[1].words.isEmpty());

    const QString expected = firstParagraph.join('\n') + QStringLiteral("\n\n") + table.join('\n');
    for (const int index : {0, 2}) {
        const PdfRecognition::Page& page = result.pages[index];
        const int rotate = index == 2 ? 90 : 0;
        const double originX = index == 2 ? 100 : 0, originY = index == 2 ? 50 : 0;
        QVERIFY(page.recognised);
        QCOMPARE(page.index, index);
        const double wer = wordErrorRate(expected, page.text);
        QVERIFY2(
            wer <= 0.06,
            qPrintable(
                QStringLiteral("page %1: word error %2 in:\n%3").arg(index + 1).arg(wer).arg(page.text)));
        // Lines and paragraphs as drawn: the text's paragraph break comes after the first paragraph.
        QVERIFY2(page.text.contains(QStringLiteral("\n\n")), qPrintable(page.text));
        QVERIFY(page.text.section(QStringLiteral("\n\n"), 0, 0).count('\n') == firstParagraph.size() - 1);

        const PdfRecognition::Box media = page.mediaBox;
        QCOMPARE(media.x0, originX);
        QCOMPARE(media.y0, originY);
        QVERIFY(!page.words.isEmpty());
        QVERIFY(page.words.first().lineStart && page.words.first().paragraphStart);
        double previousLine = -1;
        for (const PdfRecognition::Word& word : page.words) {
            QVERIFY2(word.box.x0 >= media.x0 - 0.5 && word.box.x1 <= media.x1 + 0.5 &&
                         word.box.y0 >= media.y0 - 0.5 && word.box.y1 <= media.y1 + 0.5 &&
                         word.box.x0 < word.box.x1 && word.box.y0 < word.box.y1,
                     qPrintable(word.text));
            // Reading order: each line below the one before, as the page shows them.
            if (word.lineStart) {
                const double top = std::min(shown(word.box.x0, word.box.y0, rotate, originX, originY).y(),
                                            shown(word.box.x1, word.box.y1, rotate, originX, originY).y());
                QVERIFY2(top > previousLine, qPrintable(word.text));
                previousLine = top;
            }
        }
        // The first word where it was drawn: its box holds the middle of the drawn word.
        const PdfRecognition::Box first = page.words.first().box;
        const QPointF drawn = m_firstWord.center() * pointsPerPixel;
        const QPointF topLeft = shown(first.x0, first.y0, rotate, originX, originY),
                      bottomRight = shown(first.x1, first.y1, rotate, originX, originY);
        const QRectF box = QRectF(topLeft, bottomRight).normalized();
        QVERIFY2(box.contains(drawn), qPrintable(QStringLiteral("page %1: %2 at %3,%4 %5x%6, drawn at %7,%8")
                                                     .arg(index + 1)
                                                     .arg(page.words.first().text)
                                                     .arg(box.x())
                                                     .arg(box.y())
                                                     .arg(box.width())
                                                     .arg(box.height())
                                                     .arg(drawn.x())
                                                     .arg(drawn.y())));
        QVERIFY(std::abs(box.height() - m_firstWord.height() * pointsPerPixel) < 4);
    }
}

void TestPdfRecognition::cancelStopsBetweenPages() {
    const QImage page = textImage({QStringLiteral("Page à reconnaître, numéro 42")}, {});
    const QString path = PdfFixtures::save(
        m_dir.filePath(QStringLiteral("four.pdf")),
        PdfFixtures::document({scanned(page), scanned(page), scanned(page), scanned(page), scanned(page)}));
    std::atomic<bool> cancel = false;
    QList<int> done;
    const PdfRecognition::Result result = PdfRecognition::recognise(
        path, threads(1),
        [&](int pages, int) {
            done << pages;
            if (pages > 0)
                cancel = true;
        },
        &cancel);
    QVERIFY(result.cancelled);
    // The page under way when the flag was set ends; no page starts after it (a busy machine may let
    // one more through before the flag is set: never all five).
    QVERIFY2(!result.pages.isEmpty() && result.pages.size() < 5,
             qPrintable(QString::number(result.pages.size())));
    QCOMPARE(done.last(), result.pages.size());
    for (const PdfRecognition::Page& recognised : result.pages)
        QVERIFY(recognised.recognised && recognised.text.contains(QStringLiteral("42")));
}

void TestPdfRecognition::errors_data() {
    QTest::addColumn<QString>("folder");      // "empty", "french only", "" (the default)
    QTest::addColumn<QString>("environment"); // PLIVORA_TESSDATA: "empty", or none
    QTest::addColumn<bool>("hugePage");
    QTest::addColumn<QString>("message");
    const QString noFrench =
        QStringLiteral("Les données de langue de la reconnaissance du texte (français) sont "
                       "introuvables.");
    QTest::newRow("no language data") << "empty"
                                      << "" << false << noFrench;
    QTest::newRow("no English data") << "french only"
                                     << "" << false
                                     << "Les données de langue de la reconnaissance du texte (anglais) sont "
                                        "introuvables.";
    QTest::newRow("PLIVORA_TESSDATA without data") << ""
                                                   << "empty" << false << noFrench;
    // 2,000 x 2,000 pt at 300 dpi: 69 million pixels.
    QTest::newRow("page past the pixel cap") << ""
                                             << "" << true << "La page 1 n’a pas pu être rendue.";
}

void TestPdfRecognition::errors() {
    QFETCH(QString, folder);
    QFETCH(QString, environment);
    QFETCH(bool, hugePage);
    QFETCH(QString, message);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    if (folder == QLatin1String("french only")) {
        QVERIFY(QFile::link(QStringLiteral(PLIVORA_TESSDATA_DIR "/fra.traineddata"),
                            data.filePath(QStringLiteral("fra.traineddata"))));
    }
    PdfRecognition::Options options;
    if (!folder.isEmpty())
        options.dataFolder = data.path();
    const QByteArray saved = qgetenv("PLIVORA_TESSDATA");
    if (!environment.isEmpty())
        qputenv("PLIVORA_TESSDATA", data.path().toLocal8Bit());
    QString path = m_document;
    if (hugePage) {
        PdfFixtures::Page page;
        page.width = page.height = 2000;
        path = PdfFixtures::save(m_dir.filePath(QStringLiteral("huge.pdf")), PdfFixtures::document({page}));
    }
    QString error;
    try {
        PdfRecognition::recognise(path, options);
    } catch (const PdfError& e) {
        error = e.message();
    }
    if (saved.isNull())
        qunsetenv("PLIVORA_TESSDATA");
    else
        qputenv("PLIVORA_TESSDATA", saved);
    QCOMPARE(error, message);
}

// The worker's verbs on the same document: each page's text, the text export with the recognised
// pages, and the searchable copy whose own text (read back without recognition) is the recognised one.
void TestPdfRecognition::throughTheWorker() {
    const PdfToolsService service;
    QList<QPair<int, int>> recognising;
    service.setProgressHandler([&](const PdfJobProgress& progress) {
        if (progress.recognising)
            recognising.append({progress.done, progress.total});
    });
    const QString expected = firstParagraph.join('\n') + QStringLiteral("\n\n") + table.join('\n');

    PDF_AWAIT(pages, service.recognisePages(m_document));
    QVERIFY(pages.value.has_value());
    QCOMPARE(pages.value->size(), 3);
    QVERIFY(pages.value->at(0).recognised && pages.value->at(2).recognised && !pages.value->at(1).recognised);
    QCOMPARE(pages.value->at(1).text, QStringLiteral("Texte déjà présent sur la page"));
    QVERIFY2(wordErrorRate(expected, pages.value->at(0).text) <= 0.06, qPrintable(pages.value->at(0).text));
    // Told first once the two pages are known, then up to both.
    QVERIFY(recognising.size() >= 2);
    QCOMPARE(recognising.first(), qMakePair(0, 2));
    QCOMPARE(recognising.last(), qMakePair(2, 2));

    // The text layers alone: the scans give nothing and nothing is recognised.
    recognising.clear();
    PDF_AWAIT(layerOnly, service.extractTextLayer(m_document));
    QVERIFY(layerOnly.value.has_value());
    QCOMPARE(layerOnly.value->trimmed(), QStringLiteral("Texte déjà présent sur la page"));
    QCOMPARE(recognising, (QList<QPair<int, int>>()));

    const QString textFile = m_dir.filePath(QStringLiteral("scans.txt"));
    PDF_AWAIT(saved, service.saveText(m_document, textFile));
    QVERIFY(saved.value.has_value());
    QFile text(textFile);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QString exported = QString::fromUtf8(text.readAll());
    QVERIFY2(
        wordErrorRate(expected + '\n' + QStringLiteral("Texte déjà présent sur la page") + '\n' + expected,
                      exported) <= 0.06,
        qPrintable(exported));

    const QString searchable = m_dir.filePath(QStringLiteral("scans_consultable.pdf"));
    PDF_AWAIT(written, service.makeSearchable(m_document, searchable));
    QVERIFY(written.value.has_value());
    recognising.clear();
    PDF_AWAIT(layer, service.extractText(searchable));
    QVERIFY(layer.value.has_value());
    QCOMPARE(recognising, (QList<QPair<int, int>>()));
    QVERIFY2(
        wordErrorRate(expected + '\n' + QStringLiteral("Texte déjà présent sur la page") + '\n' + expected,
                      *layer.value) <= 0.06,
        qPrintable(*layer.value));
    QVERIFY(qpdfCheckPasses(searchable));
}

// The two scans take a second or more to recognise: with 0.4 s for the job and nothing for the pages
// to recognise the job times out; with the usual allowance a page, it ends.
void TestPdfRecognition::timeLimitCountsRecognisedPages_data() {
    QTest::addColumn<int>("perRecognisedPageMs");
    QTest::addColumn<bool>("ends");
    QTest::newRow("nothing a page") << 0 << false;
    QTest::newRow("usual") << int(PdfJobLimits().perRecognisedPage.count()) << true;
}

void TestPdfRecognition::timeLimitCountsRecognisedPages() {
    QFETCH(int, perRecognisedPageMs);
    QFETCH(bool, ends);
    PdfJobLimits limits;
    // Nothing a page walked either: with 0.1 s a page, an unloaded machine recognised both scans
    // within the limit.
    limits.base = std::chrono::milliseconds(400);
    limits.perPage = std::chrono::milliseconds(0);
    limits.perRecognisedPage = std::chrono::milliseconds(perRecognisedPageMs);
    const PdfToolsService service(limits);
    PDF_AWAIT(pages, service.recognisePages(m_document));
    QCOMPARE(pages.value.has_value(), ends);
    if (!ends)
        QVERIFY2(pages.error.contains(QStringLiteral("délai")), qPrintable(pages.error));
}

QTEST_MAIN(TestPdfRecognition)
#include "tst_pdf_recognition.moc"
