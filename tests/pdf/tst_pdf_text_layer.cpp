// The invisible text layer over scanned pages (PdfEngine::addTextLayer), read back by another
// reader: the words it extracts, where it finds them, and what stays as it was.
#include "pdf_fixtures.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_output_names.h"
#include "pdf/pdf_password_error.h"
#include "pdf_engine.h"
#include "pdf_files.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// A word as the page is shown: from the visible box's bottom-left corner, y up.
struct Shown {
    QString text;
    double left, bottom, right, top;
    // Marks the last word of a line. In frenchWords it is set on «français» and «€», the two
    // places where the extracted text is expected to break.
    bool lineEnd;
};

// The page of the fixtures that the tests stamp: 500 x 700 points, scanned.
struct Layout {
    // Clockwise quarter turns in degrees. Only 90, 180 and 270 get their own case in inUserSpace;
    // any other value is mapped as an upright page.
    int rotate = 0;
    // The origin is the page box's lower-left corner in user space. The crop is cut from the left
    // and bottom sides only, so the upper-right corner never moves with it.
    double originX = 0, originY = 0, crop = 0;
    static constexpr double width = 500, height = 700;

    PdfFixtures::Page page() const {
        PdfFixtures::Page page;
        page.width = width;
        page.height = height;
        page.rotate = rotate;
        page.originX = originX;
        page.originY = originY;
        page.cropLeft = crop;
        page.cropBottom = crop;
        page.scan = PdfFixtures::jpeg(100, 140, QColor(235, 230, 220));
        return page;
    }
    // The size of the page as shown.
    QSizeF shown() const {
        // A quarter turn swaps the sides after the crop is taken off: with rotate 90 and crop 45
        // the page shows as 655 x 455.
        const bool turned = rotate == 90 || rotate == 270;
        return turned ? QSizeF(height - crop, width - crop) : QSizeF(width - crop, height - crop);
    }
    // A shown word in the page's default user space, as the recognition gives it.
    PdfTextLayerWord inUserSpace(const Shown& word) const {
        // The corners of the visible box in user space. For the row "cropped, offset" they are
        // (65, 75) and (525, 735).
        const double llx = originX + crop, lly = originY + crop;
        const double urx = originX + width, ury = originY + height;
        // Turns a shown point back into user space, measuring from the box corner that the
        // rotation brings to the bottom left. At 90 that is the lower-right one: shown x runs up
        // the user y, and shown y runs towards smaller x. In the row "90, offset" urx is 550 and
        // lly is -20, so the corners of «Déjà», (60, 400) and (110, 418), become (150, 40) and
        // (132, 90).
        auto map = [&](double x, double y) -> std::pair<double, double> {
            switch (rotate) {
            case 90:
                return {urx - y, lly + x};
            case 180:
                return {urx - x, ury - y};
            case 270:
                return {llx + y, ury - x};
            default:
                return {llx + x, lly + y};
            }
        };
        const auto [x1, y1] = map(word.left, word.bottom);
        const auto [x2, y2] = map(word.right, word.top);
        // Rotation can exchange the corners, so they are put back in order: the x values 150 and
        // 132 above give a box from 132 to 150. A word shown 50 wide and 18 high is then 18 wide
        // and 50 high in user space.
        return {word.text,        std::min(x1, x2), std::min(y1, y2),
                std::max(x1, x2), std::max(y1, y2), word.lineEnd};
    }
};

// Two lines of French, each line's words of one height.
const QList<Shown> frenchWords = {
    {QStringLiteral("Déjà"), 60, 400, 110, 418, false},
    {QStringLiteral("l’été,"), 116, 400, 170, 418, false},
    {QStringLiteral("très"), 176, 400, 210, 418, false},
    {QStringLiteral("français"), 216, 400, 290, 418, true},
    {QStringLiteral("«"), 60, 360, 70, 374, false},
    {QStringLiteral("œuvre"), 75, 360, 130, 374, false},
    {QStringLiteral("reçue"), 135, 360, 185, 374, false},
    {QStringLiteral("»"), 190, 360, 200, 374, false},
    {QStringLiteral("12"), 205, 360, 222, 374, false},
    {QStringLiteral("€"), 226, 360, 236, 374, true},
};

QStringList linesOf(const QString& text) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // pdftotext ends each page with a form feed. It counts as white space, so trimming keeps
        // it from passing for a line of text.
        if (!line.trimmed().isEmpty())
            lines << line.trimmed();
    }
    return lines;
}

// The text of page `page` (1-based) of the PDF at `path`, as `pdftotext` extracts it.
QString extracted(const QString& path, int page = 1) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), QStringLiteral("-f"),
                   QString::number(page), QStringLiteral("-l"), QString::number(page), path,
                   QStringLiteral("-")});
    // Failure gives a text of its own rather than an empty string, or a check that a page has no
    // text would pass when the tool is absent or hangs for a minute.
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("(pdftotext failed)");
    return QString::fromUtf8(process.readAllStandardOutput());
}

std::unique_ptr<QPDF> openPdf(const QString& path, const char* password = nullptr) {
    auto pdf = std::make_unique<QPDF>();
    // Throws a QPDF exception when the file can't be read or the password doesn't open it; a null
    // password means that none is given.
    pdf->processFile(QFile::encodeName(path).constData(), password);
    return pdf;
}

// The data of every image of the document, sorted.
QList<QByteArray> imagesOf(QPDF& pdf) {
    QList<QByteArray> images;
    // Goes through the document's objects, not its pages, so an image drawn several times counts
    // once and one that no page draws still counts.
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image")) {
            // Raw data is taken before any filter is undone, so an image compressed again shows up
            // as a difference even if its pixels are the same.
            const std::shared_ptr<Buffer> data = object.getRawStreamData();
            images << QByteArray(reinterpret_cast<const char*>(data->getBuffer()),
                                 qsizetype(data->getSize()));
        }
    }
    // Rewriting a PDF may renumber its objects, so the order of the list says nothing; sorted
    // lists can be compared directly.
    std::sort(images.begin(), images.end());
    return images;
}

// The document with a small image in ASCII hex (a filter that a writer would rather decode and
// compress again) drawn in a corner of its first page.
QByteArray withHexImage(const QByteArray& document) {
    QPDF pdf;
    // QPDF reads from this memory without copying it, so the bytes must outlive the QPDF object.
    pdf.processMemoryFile("fixture", document.constData(), size_t(document.size()));
    // Twelve bytes: 2 x 2 pixels of three 8-bit components, ended by the ">" that the hex filter
    // expects.
    QPDFObjectHandle image = pdf.newStream(std::string("FF0000 00FF00 0000FF FFFFFF>"));
    QPDFObjectHandle dict = image.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(2));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(2));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    dict.replaceKey("/Filter", QPDFObjectHandle::newName("/ASCIIHexDecode"));
    QPDFObjectHandle page = pdf.getAllPages().at(0);
    // Adds to an /XObject dictionary that the first page must already have, so the document passed
    // in needs a scan there.
    page.getKey("/Resources").getKey("/XObject").replaceKey("/Hex", image);
    // The false appends the drawing after the existing content, so it lies over the scan. The q
    // and Q pair keeps the 40-point scaling from reaching whatever is added to the page later.
    page.addPageContents(pdf.newStream(std::string("q 40 0 0 40 400 600 cm /Hex Do Q\n")), false);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // Without this the writer could replace the hex data here, and the input would no longer hold
    // the case the test is for.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
    return QByteArray(reinterpret_cast<const char*>(written->getBuffer()), qsizetype(written->getSize()));
}

// The page index is 0-based, unlike the one of extracted(), and must exist. At 36 dpi a point is
// half a pixel, so a 500 x 700 page gives 250 x 350 pixels.
QImage rendered(Poppler::Document& document, int page) {
    return document.page(page)->renderToImage(36, 36);
}

} // namespace

// The tests share one temporary directory, removed with the object. Each test uses file names of
// its own, while the rows of a test overwrite the files of the row before, except in
// failuresLeaveNoOutput, which lists a folder and so needs one per row.
class TestPdfTextLayer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString file(const QString& name) const { return m_dir.filePath(name); }

private slots:
    // What the reader extracts: the lines in order with their accents, and each word where the
    // recognition found it on the page as shown, whatever the page's rotation and boxes.
    void wordsReadBack_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<double>("originX");
        QTest::addColumn<double>("originY");
        QTest::addColumn<double>("crop");
        QTest::newRow("upright") << 0 << 0.0 << 0.0 << 0.0;
        QTest::newRow("90, offset") << 90 << 50.0 << -20.0 << 0.0;
        QTest::newRow("180") << 180 << 0.0 << 0.0 << 0.0;
        QTest::newRow("270, offset") << 270 << -30.0 << 40.0 << 0.0;
        QTest::newRow("cropped, offset") << 0 << 25.0 << 35.0 << 40.0;
        QTest::newRow("cropped, 90") << 90 << 0.0 << 0.0 << 45.0;
    }
    void wordsReadBack() {
        QFETCH(int, rotate);
        QFETCH(double, originX);
        QFETCH(double, originY);
        QFETCH(double, crop);
        const Layout layout{rotate, originX, originY, crop};
        const QString in = PdfFixtures::save(file("scan.pdf"), PdfFixtures::document({layout.page()}));
        const QString out = file(PdfOutputNames::searchableFileName(QStringLiteral("scan.pdf")));
        QCOMPARE(QFileInfo(out).fileName(), QStringLiteral("scan_consultable.pdf"));
        // Page indexes are 0-based here, while extracted() counts from 1.
        PdfTextLayerPage page{0, {}};
        for (const Shown& word : frenchWords)
            page.words << layout.inUserSpace(word);
        QCOMPARE(PdfEngine::addTextLayer(in, out, {page}), out);

        std::unique_ptr<Poppler::Document> document(Poppler::Document::load(out));
        QVERIFY(document);
        std::unique_ptr<Poppler::Page> shown = document->page(0);
        // Checked before the word boxes, because their expected tops are computed from this
        // height.
        QCOMPARE(shown->pageSizeF(), layout.shown());
        QCOMPARE(linesOf(extracted(out)), QStringList({QStringLiteral("Déjà l’été, très français"),
                                                       QStringLiteral("« œuvre reçue » 12 €")}));

        const auto boxes = shown->textList();
        // A failed QCOMPARE leaves the test, so the loop below can't index past the end of boxes.
        QCOMPARE(qsizetype(boxes.size()), frenchWords.size());
        for (qsizetype i = 0; i < frenchWords.size(); ++i) {
            const Shown& word = frenchWords[i];
            QCOMPARE(boxes[i]->text(), word.text);
            const QRectF r = boxes[i]->boundingBox(); // from the shown page's top-left corner
            // Flips y, since Shown measures from the bottom and Poppler from the top: on the
            // upright page «Déjà» has its top at 700 - 418 = 282 and its bottom at 300.
            const QRectF expected(word.left, layout.shown().height() - word.top, word.right - word.left,
                                  word.top - word.bottom);
            // In points. The smallest gap between two words of a line is 4, so a box that passes
            // can't be a neighbour's.
            const double tolerance = 0.3;
            QVERIFY2(std::abs(r.left() - expected.left()) < tolerance &&
                         std::abs(r.right() - expected.right()) < tolerance &&
                         std::abs(r.top() - expected.top()) < tolerance &&
                         std::abs(r.bottom() - expected.bottom()) < tolerance,
                     qPrintable(QStringLiteral("%1 at %2,%3 %4x%5, expected %6,%7 %8x%9")
                                    .arg(word.text)
                                    .arg(r.left())
                                    .arg(r.top())
                                    .arg(r.width())
                                    .arg(r.height())
                                    .arg(expected.left())
                                    .arg(expected.top())
                                    .arg(expected.width())
                                    .arg(expected.height())));
        }
    }

    // Characters that the font's encoding lacks: composed, set by their compatibility form, or
    // replaced; the text that comes out of the reader.
    void charactersOutsideTheEncoding_data() {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("decomposed accents") << QStringLiteral("e\u0301le\u0300ve") << QStringLiteral("élève");
        QTest::newRow("quotes and dashes")
            << QStringLiteral("\u201cmot\u201d\u2013\u2026") << QStringLiteral("\u201cmot\u201d\u2013\u2026");
        QTest::newRow("capital ligature, euro") << QStringLiteral("Œ€") << QStringLiteral("Œ€");
        // One character comes back as two, so the extracted word is longer than the one given.
        QTest::newRow("fi ligature") << QStringLiteral("\ufb01n") << QStringLiteral("fin");
        QTest::newRow("no such character")
            << QStringLiteral("a\u4e2db\U0001F600c") << QStringLiteral("a?b?c");
    }
    void charactersOutsideTheEncoding() {
        QFETCH(QString, word);
        QFETCH(QString, text);
        const QString in = PdfFixtures::save(file("chars.pdf"), PdfFixtures::document({Layout().page()}));
        const QString out = file("chars-out.pdf");
        // The default layout is upright with its origin at zero, so the word's box is given in
        // user space without going through inUserSpace.
        PdfEngine::addTextLayer(in, out, {{0, {{word, 100, 400, 200, 420, true}}}});
        QCOMPARE(linesOf(extracted(out)), QStringList{text});
    }

    // The layer draws nothing; the page images keep their bytes and a page not listed stays as it
    // was, its text included.
    void pagesLookTheSame() {
        PdfFixtures::Page scanned = Layout().page();
        PdfFixtures::Page other = Layout().page();
        other.text = QStringLiteral("Page déjà lisible");
        other.scan = PdfFixtures::jpeg(120, 160, QColor(200, 210, 230));
        const QString in =
            PdfFixtures::save(file("two.pdf"), withHexImage(PdfFixtures::document({scanned, other})));
        const QString out = file("two-out.pdf");
        PdfTextLayerPage page{0, {}};
        for (const Shown& word : frenchWords)
            page.words << Layout().inUserSpace(word);
        // Index 7 is beyond this two-page document: such an entry must be passed over without an
        // error and without hindering page 0.
        PdfEngine::addTextLayer(in, out, {page, {7, {{QStringLiteral("ailleurs"), 1, 1, 20, 10, true}}}});

        std::unique_ptr<QPDF> input = openPdf(in), output = openPdf(out);
        const QList<QByteArray> images = imagesOf(*input);
        // The two scans and the hex image. The count keeps the comparison below from passing on
        // two empty lists.
        QCOMPARE(images.size(), 3);
        QCOMPARE(imagesOf(*output), images);
        std::vector<QPDFObjectHandle> before = input->getAllPages(), after = output->getAllPages();
        QCOMPARE(after.size(), size_t(2));
        // Shows that the layer was really added, so the equal renderings further down mean that it
        // is invisible and not that it is absent.
        QVERIFY(after[0].getKey("/Resources").getKey("/Font").hasKey("/PlivoraOcr"));
        // Works because this page's /Contents is a single stream; on the first page withHexImage
        // appended a second one. Only the raw lengths are compared, not the bytes.
        QCOMPARE(after[1].getKey("/Contents").getRawStreamData()->getSize(),
                 before[1].getKey("/Contents").getRawStreamData()->getSize());
        QCOMPARE(after[1].getKey("/Resources").getKey("/XObject").getKeys(),
                 before[1].getKey("/Resources").getKey("/XObject").getKeys());

        std::unique_ptr<Poppler::Document> original(Poppler::Document::load(in));
        std::unique_ptr<Poppler::Document> layered(Poppler::Document::load(out));
        QVERIFY(original && layered);
        for (int i = 0; i < 2; ++i)
            QCOMPARE(rendered(*layered, i), rendered(*original, i));
        QCOMPARE(extracted(out, 2), extracted(in, 2));
        // Needed beside the comparison above, which would also hold if pdftotext failed on both
        // files.
        QCOMPARE(linesOf(extracted(out, 2)), QStringList{QStringLiteral("Page déjà lisible")});
        // The input's first page has no text, so the two lines found in the output can only come
        // from the layer.
        QVERIFY(linesOf(extracted(in, 1)).isEmpty());
        QCOMPARE(linesOf(extracted(out, 1)).size(), 2);
    }

    // A document locked for changes only keeps its encryption; one that needs a password to open
    // is refused with the password error.
    void encryptedInputs() {
        const QByteArray plain = PdfFixtures::document({Layout().page()});
        const QList<PdfTextLayerPage> pages = {{0, {{QStringLiteral("protégé"), 100, 400, 180, 420, true}}}};
        const QString owner =
            PdfFixtures::save(file("owner.pdf"), PdfFixtures::encrypted(plain, {"", "proprio", 6}));
        const QString out = file("owner-out.pdf");
        PdfEngine::addTextLayer(owner, out, pages);
        // Opened without a password, which shows that the output still asks for none.
        std::unique_ptr<QPDF> written = openPdf(out);
        QVERIFY(written->isEncrypted());
        // /R is the revision of the security handler; the output must keep the input's and not
        // fall back to another.
        QCOMPARE(written->getTrailer().getKey("/Encrypt").getKey("/R").getIntValue(), 6LL);
        QCOMPARE(linesOf(extracted(out)), QStringList{QStringLiteral("protégé")});

        const QString user =
            PdfFixtures::save(file("user.pdf"), PdfFixtures::encrypted(plain, {"u", "o", 6}));
        try {
            PdfEngine::addTextLayer(user, file("user-out.pdf"), pages);
            // Reached only if nothing was thrown. An exception of another type isn't caught here
            // and fails the test as well.
            QFAIL("a locked document was written");
        } catch (const PdfPasswordError& e) {
            QCOMPARE(e.message(), PdfPasswordError::passwordNeededMessage());
        }
        QVERIFY(!QFile::exists(file("user-out.pdf")));
    }

    // A damaged input or an output that cannot be written fails with the engine's message, and
    // nothing is left where the output would be.
    void failuresLeaveNoOutput_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("outputName");
        QTest::addColumn<QString>("message");
        const QByteArray good = PdfFixtures::document({Layout().page()});
        QTest::newRow("damaged") << QByteArray("%PDF-1.4\n1 0 obj << /Type /Catalog >>\nendobj\n%%EOF\n")
                                 << QStringLiteral("out.pdf")
                                 << QStringLiteral(
                                        "Le PDF «\u00a0in.pdf\u00a0» est endommagé et n’a pas pu être lu.");
        // in.pdf is a regular file, so no folder can exist under that path and the output can't be
        // created. The input is sound, which leaves writing as the only cause of failure.
        QTest::newRow("output under a file")
            << good << QStringLiteral("in.pdf/out.pdf") << QStringLiteral("Impossible d’écrire");
    }
    void failuresLeaveNoOutput() {
        QFETCH(QByteArray, input);
        QFETCH(QString, outputName);
        QFETCH(QString, message);
        // The row's name becomes the folder's name, so it must be valid as one; a slash in it
        // would nest folders.
        const QDir folder(file(QLatin1String(QTest::currentDataTag())));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        const QString in = PdfFixtures::save(folder.filePath(QStringLiteral("in.pdf")), input);
        try {
            PdfEngine::addTextLayer(in, folder.filePath(outputName),
                                    {{0, {{QStringLiteral("mot"), 1, 1, 30, 12, true}}}});
            QFAIL("the output was written");
        } catch (const PdfError& e) {
            // A prefix is enough because the second row gives only the start of its message.
            QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        }
        // Hidden files are listed too, so a temporary file left behind under a dotted name would
        // also fail the test.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("in.pdf")});
    }
};

// Runs with a QCoreApplication, so no display is needed. QImage works without one; a test using
// QPixmap or widgets would need another main.
QTEST_GUILESS_MAIN(TestPdfTextLayer)
#include "tst_pdf_text_layer.moc"
