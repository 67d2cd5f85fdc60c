// The watermark and the signature stamping of PdfToolsService, read back from the written files.
#include "pdf_fixtures.h"
#include "pdf_test_support.h"

#include "pdf_helvetica_layout.h"

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cmath>

namespace {

// One operator of a content stream with the operands that came before it, since PDF writes
// operands first: "/F1 28 Tf" becomes op "Tf" with arg(0) the name and number(1) 28. arg goes
// through at(), so an operand that is absent throws instead of reading past the vector.
struct Operation {
    std::string op;
    std::vector<QPDFObjectHandle> operands;
    QPDFObjectHandle arg(size_t i) const { return operands.at(i); }
    double number(size_t i) const { return arg(i).getNumericValue(); }
};

// Turns qpdf's flat run of parsed objects into Operations: operands pile up in m_operands until an
// operator comes, which takes them all and leaves the pile empty for the next one. Operands left
// at the end with no operator are dropped.
class Collector : public QPDFObjectHandle::ParserCallbacks {
public:
    std::vector<Operation> operations;
    void handleObject(QPDFObjectHandle object) override {
        if (object.isOperator()) {
            operations.push_back({object.getOperatorValue(), m_operands});
            m_operands.clear();
        } else {
            m_operands.push_back(object);
        }
    }
    // Pure virtual in ParserCallbacks, so it has to be defined even though nothing is left to do
    // at the end.
    void handleEOF() override {}

private:
    std::vector<QPDFObjectHandle> m_operands;
};

// A reopened file. The page handles refer to objects owned by the QPDF and resolved on demand, so
// keep the whole Written alive while using anything read from its pages. Members are destroyed in
// reverse order, the handles before their QPDF.
struct Written {
    std::unique_ptr<QPDF> pdf;
    std::vector<QPDFObjectHandle> pages;
};

Written openPdf(const QString& path) {
    Written w;
    w.pdf = std::make_unique<QPDF>();
    // The encoded name is a temporary that lives until the end of this statement, long enough for
    // the call. An unreadable file throws from here.
    w.pdf->processFile(QFile::encodeName(path).constData());
    w.pages = w.pdf->getAllPages();
    return w;
}

// Parses the page's own content, with several content streams read as one. Forms drawn with Do are
// not entered: what they draw is absent from the result and just the Do shows.
std::vector<Operation> operationsOf(QPDFObjectHandle page) {
    Collector collector;
    QPDFPageObjectHelper(page).parseContents(&collector);
    return collector.operations;
}

// Keeps the operations in drawing order. The result is empty when the operator is absent, so a
// following at(0) throws.
std::vector<Operation> only(const std::vector<Operation>& all, const std::string& op) {
    std::vector<Operation> found;
    for (const auto& o : all)
        if (o.op == op)
            found.push_back(o);
    return found;
}

// Joins the strings of the Tj operators with nothing between them. The bytes are those of the
// font's encoding, not UTF-8, so expected values are written as single bytes such as \xe9 for é.
QByteArray drawnText(const std::vector<Operation>& operations) {
    QByteArray text;
    for (const auto& o : only(operations, "Tj")) {
        const std::string s = o.arg(0).getStringValue();
        text += QByteArray(s.data(), qsizetype(s.size()));
    }
    return text;
}

// The tolerance is absolute and inclusive. The default suits lengths in points; matrix terms and
// colours, which lie between -1 and 1, are given 0.0001 by the callers.
bool near(double a, double b, double tolerance = 0.01) {
    return std::abs(a - b) <= tolerance;
}

} // namespace

// The tests write a small PDF into m_dir, run one job of m_service on it, wait for the outcome,
// then reopen the output with qpdf for its structure or with Poppler for what a reader sees. One
// object serves all tests and data rows, so rows of a test overwrite the same files, and a test
// that expects no output needs a file name no other test writes.
class TestPdfStamping : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    PdfToolsService m_service;

    QString file(const QString& name) const { return m_dir.filePath(name); }
    // The page size is textDocument's default; watermarkGeometry counts on it being 842 pt high.
    QString a4(const QString& name, const QString& text = "Texte de la page") const {
        return PdfFixtures::save(file(name), PdfFixtures::textDocument({text}));
    }

private slots:
    // The style and the box of the watermark on an A4 page, as written in its content stream.
    void watermarkGeometry() {
        const QString in = a4("wm.pdf"), out = file("wm-out.pdf");
        PDF_AWAIT(outcome, m_service.addWatermark(in, out, QStringLiteral("Plivora")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        Written w = openPdf(out);
        const auto operations = operationsOf(w.pages.at(0));

        // The page's own drawing first, inside q/Q, as a form holding its unchanged content bytes.
        QCOMPARE(operations.at(0).op, std::string("q"));
        QCOMPARE(operations.at(1).op, std::string("Do"));
        QCOMPARE(operations.at(2).op, std::string("Q"));
        QPDFObjectHandle resources = w.pages.at(0).getKey("/Resources");
        // The form is looked up under the name the Do operator uses, so the test does not depend
        // on how the form is named.
        QPDFObjectHandle form = resources.getKey("/XObject").getKey(operations.at(1).arg(0).getName());
        Written source = openPdf(in);
        // Raw data is the stream as stored, before any filter is undone, so content compressed
        // again to another length would show here.
        QCOMPARE(form.getRawStreamData()->getSize(),
                 source.pages.at(0).getKey("/Contents").getRawStreamData()->getSize());

        const auto cms = only(operations, "cm");
        QCOMPARE(cms.size(), size_t(2));
        const double flip[] = {1, 0, 0, -1, 0, 842};
        for (size_t i = 0; i < 6; ++i)
            QVERIFY(near(cms[0].number(i), flip[i]));
        // With y downwards, the negative second term sends the x axis slightly up, so the text
        // rises to the right. The last two terms are zero, so the turn is about the page's
        // top-left corner and also shifts the text: the line's start at (40, 441.1) lands at about
        // (45.0, 440.6).
        const double angle = 0.65 * M_PI / 180;
        const double turn[] = {std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle), 0, 0};
        for (size_t i = 0; i < 6; ++i)
            QVERIFY2(near(cms[1].number(i), turn[i], 0.0001), qPrintable(QString::number(cms[1].number(i))));

        // Operands 4 and 5 of Tm are the translation, here the start of the baseline: 40 from the
        // left and 421 + 20.104 = 441.104 from the top, before the turn.
        const auto tms = only(operations, "Tm");
        QCOMPARE(tms.size(), size_t(1));
        QVERIFY(near(tms[0].number(4), 40));               // the box's left edge
        QVERIFY(near(tms[0].number(5), 421 + 0.718 * 28)); // its top (842 / 2) plus the ascent
        const auto tf = only(operations, "Tf").at(0);
        QCOMPARE(tf.number(1), 28.0);
        // Both the fill colour (rg) and the stroke colour (RG) are set, to the same grey: 80 / 255
        // is about 0.314.
        for (const char* op : {"rg", "RG"}) {
            const auto colour = only(operations, op).at(0);
            for (size_t i = 0; i < 3; ++i)
                QVERIFY(near(colour.number(i), 80.0 / 255, 0.0001));
        }
        // Helvetica is one of the standard 14 fonts, which may be used without a descriptor or an
        // embedded font file.
        QPDFObjectHandle font = resources.getKey("/Font").getKey(tf.arg(0).getName());
        QVERIFY(font.getKey("/BaseFont").isNameAndEquals("/Helvetica"));
        QVERIFY(font.getKey("/Encoding").isNameAndEquals("/WinAnsiEncoding"));
        QVERIFY(!font.hasKey("/FontDescriptor"));
        // CA is the opacity of strokes and ca that of fills. Glyphs are normally filled, so ca is
        // what fades the text.
        const auto gs = only(operations, "gs").at(0);
        QPDFObjectHandle state = resources.getKey("/ExtGState").getKey(gs.arg(0).getName());
        QCOMPARE(state.getKey("/CA").getNumericValue(), 0.22);
        QCOMPARE(state.getKey("/ca").getNumericValue(), 0.22);
        QVERIFY(only(operations, "q").size() == only(operations, "Q").size());
        // The page's own text is inside the form, which the parser does not enter, so just the
        // mark's text is found here.
        QCOMPARE(drawnText(operations), QByteArray("Plivora"));
    }

    // "drawn" is the exact run of bytes expected in the content stream; an empty one means that no
    // mark is drawn at all.
    void watermarkText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("drawn");
        QTest::newRow("accents stay")
            << "Copie conforme é à ç" << QByteArray("Copie conforme \xe9 \xe0 \xe7");
        // The rule goes by code point, not by what the encoding could hold: the euro sign, the
        // curly apostrophe and œ have a place in WinAnsi and are dropped all the same. The emoji
        // takes two UTF-16 units, and both must go.
        QTest::newRow("above U+00FF dropped")
            << QStringLiteral("A\u20acB\u2019C\U0001F600D\u4e2dE\u0153F") << QByteArray("ABCDEF");
        // At 28 pt "mot " is 54.5 pt wide, so nine words make 482 pt and a tenth would reach 537,
        // past the 515 available. The space at the break is not drawn.
        QTest::newRow("too long: first line only")
            << QString("mot ").repeated(60)
            << QByteArray(QByteArray("mot ").repeated(8) + "mot"); // 482 of 515 pt
        // With no space to break at, the word is cut between letters: 19 W make 502 pt and a 20th
        // would make 529.
        QTest::newRow("one huge word broken")
            << QString("W").repeated(80) << QByteArray("W").repeated(19); // 26.4 pt each
        QTest::newRow("empty") << QString() << QByteArray();
        QTest::newRow("only dropped characters") << QStringLiteral("\u20ac\u20ac") << QByteArray();
    }
    void watermarkText() {
        QFETCH(QString, text);
        QFETCH(QByteArray, drawn);
        const QString in = a4("wmt.pdf"), out = file("wmt-out.pdf");
        PDF_AWAIT(outcome, m_service.addWatermark(in, out, text));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        Written w = openPdf(out);
        // The job still succeeds and writes a file. The page's text is found directly in its
        // content here, which shows that the content was not moved into a form either.
        if (drawn.isEmpty()) { // nothing to draw: the page is left as it was
            QVERIFY(!w.pages.at(0).getKey("/Resources").hasKey("/ExtGState"));
            QCOMPARE(drawnText(operationsOf(w.pages.at(0))), QByteArray("Texte de la page"));
            return;
        }
        QCOMPARE(drawnText(operationsOf(w.pages.at(0))), drawn);
        // The line has to fit the 595 pt page less 40 pt on both sides.
        QVERIFY(PdfHelveticaLayout::width(drawn, 28) <= 595 - 80);
    }

    // The mark lands where the reader shows the page's top-left part, whatever the page's
    // rotation, boxes or unbalanced graphics state.
    void watermarkWhereSeen_data() {
        // The crop is taken off the left and the bottom of the page before rotation, so in the
        // turned rows it shows on other sides. The origin shifts the page's boxes sideways, which
        // a mark placed from (0, 0) would miss.
        QTest::addColumn<int>("rotate");
        QTest::addColumn<double>("originX");
        QTest::addColumn<bool>("unbalanced");
        QTest::addColumn<double>("crop");
        QTest::newRow("upright") << 0 << 0.0 << false << 0.0;
        QTest::newRow("unbalanced content") << 0 << 0.0 << true << 0.0;
        QTest::newRow("90, offset") << 90 << 50.0 << false << 0.0;
        QTest::newRow("180, unbalanced") << 180 << 0.0 << true << 0.0;
        QTest::newRow("270, offset") << 270 << -30.0 << false << 0.0;
        QTest::newRow("cropped") << 0 << 0.0 << false << 60.0;
        QTest::newRow("cropped, 90, offset") << 90 << 20.0 << false << 45.0;
    }
    void watermarkWhereSeen() {
        QFETCH(int, rotate);
        QFETCH(double, originX);
        QFETCH(bool, unbalanced);
        QFETCH(double, crop);
        PdfFixtures::Page page;
        page.width = 500;
        page.height = 700;
        page.text = "contenu";
        page.rotate = rotate;
        page.originX = originX;
        page.unbalanced = unbalanced;
        page.cropLeft = crop;
        page.cropBottom = crop;
        const QString in = PdfFixtures::save(file("seen.pdf"), PdfFixtures::document({page}));
        const QString out = file("seen-out.pdf");
        PDF_AWAIT(outcome, m_service.addWatermark(in, out, QStringLiteral("Filigrane")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        std::unique_ptr<Poppler::Document> document(Poppler::Document::load(out));
        QVERIFY(document);
        std::unique_ptr<Poppler::Page> shown = document->page(0);
        const QSizeF size = shown->pageSizeF();
        const bool turned = rotate == 90 || rotate == 270;
        // A quarter turn swaps the sides: 500 x 700 cropped by 45 and turned by 90 shows as 655 x
        // 455.
        QCOMPARE(size, turned ? QSizeF(700 - crop, 500 - crop) : QSizeF(500 - crop, 700 - crop));
        // Without this flag a missing mark would pass, as the loop would skip the page's other
        // words and check nothing.
        bool found = false;
        for (auto& box : shown->textList()) {
            if (box->text() != QLatin1String("Filigrane"))
                continue;
            found = true;
            const QRectF r = box->boundingBox();
            // The word's box starts at its first glyph's ink, a few points into the line.
            QVERIFY2(r.left() >= 40 && r.left() < 46 && r.top() > size.height() / 2 - 3 &&
                         r.bottom() < size.height() / 2 + 40,
                     qPrintable(QStringLiteral("at %1,%2").arg(r.left()).arg(r.top())));
            QVERIFY(r.width() < 200); // upright and unscaled: about 110 points for this word
        }
        QVERIFY(found);
    }

    void signatureBoxes_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<QString>("position");
        QTest::addColumn<QPointF>("corner");
        const double w = 595, h = 842;
        const QStringList keys = PdfSignaturePlacement::positionKeys();
        // Corners are measured from the top left, in the order of positionKeys: row by row, left
        // to right. With a 24 pt margin and a 180 x 80 box, x is 24, (595 - 180) / 2 = 207.5 or
        // 595 - 180 - 24 = 391, and y is 24, (842 - 80) / 2 = 381 or 842 - 80 - 24 = 738.
        const QList<QPointF> a4 = {{24, 24},   {207.5, 24}, {391, 24},    {24, 381}, {207.5, 381},
                                   {391, 381}, {24, 738},   {207.5, 738}, {391, 738}};
        for (int i = 0; i < 9; ++i)
            QTest::addRow("A4 %s", qPrintable(keys[i])) << w << keys[i] << a4[i];
        // A position that is not one of the keys, the empty one included, falls back to the
        // bottom-right box.
        QTest::newRow("A4 label, not a key") << w << QStringLiteral("Bas droite") << QPointF(391, 738);
        QTest::newRow("A4 empty key") << w << QString() << QPointF(391, 738);
        // The box is neither shrunk nor pushed back on a page narrower than itself: (150 - 180) /
        // 2 = -15 here, and 150 - 180 - 24 = -54 in the next row.
        QTest::newRow("narrow haut-centre") << 150.0 << QStringLiteral("haut-centre") << QPointF(-15, 24);
        QTest::newRow("narrow haut-droite") << 150.0 << QStringLiteral("haut-droite") << QPointF(-54, 24);
        (void)h;
    }
    void signatureBoxes() {
        QFETCH(double, width);
        QFETCH(QString, position);
        QFETCH(QPointF, corner);
        // The computed box is checked first, then the matrix written in the file, so a failure
        // tells which of the two is wrong.
        QCOMPARE(PdfSignaturePlacement::boxFor(position, width, 842), QRectF(corner, QSizeF(180, 80)));

        const QString in =
            PdfFixtures::save(file("sig.pdf"), PdfFixtures::textDocument({"signé"}, width, 842));
        const QString out = file("sig-out.pdf");
        PDF_AWAIT(outcome, m_service.addVisualSignatures(in, out, {PdfSignaturePlacement(1, position)},
                                                         PdfFixtures::png(700, 300)));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        Written w = openPdf(out);
        const auto operations = operationsOf(w.pages.at(0));
        const auto draws = only(operations, "Do");
        QCOMPARE(draws.size(), size_t(2)); // the page's own drawing, then the signature
        const auto cms = only(operations, "cm");
        QCOMPARE(cms.size(), size_t(1));
        // An image is drawn in a unit square, so the matrix stretches it over the whole box
        // whatever its own proportions. The last term is the box's bottom edge measured from the
        // foot of the page: for y = 738 it is 842 - 738 - 80 = 24.
        const double expected[] = {180, 0, 0, 80, corner.x(), 842 - corner.y() - 80};
        for (size_t i = 0; i < 6; ++i)
            QVERIFY2(near(cms[0].number(i), expected[i]), qPrintable(QString::number(cms[0].number(i))));
    }

    // One image (and its soft mask) for all placements; placements outside the document skipped.
    void signaturePlacements() {
        const QString in = PdfFixtures::save(file("many.pdf"), PdfFixtures::textDocument({"1", "2", "3"}));
        const QString out = file("many-out.pdf");
        // Pages count from 1, so 0 and 4 are outside this three-page document. The repeated centre
        // of page 2 is not merged: that page gets three drawings, page 3 one and page 1 none.
        const QList<PdfSignaturePlacement> placements = {{2, "centre"}, {2, "bas-droite"},
                                                         {2, "centre"}, {0, "centre"},
                                                         {4, "centre"}, {3, "haut-gauche"}};
        PDF_AWAIT(outcome, m_service.addVisualSignatures(in, out, placements, PdfFixtures::png(700, 300)));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        Written w = openPdf(out);
        int images = 0;
        // Goes through the objects of the whole file, so a copy of the image made for a page or a
        // placement would raise the count. A soft mask is itself an image stream, hence two.
        for (auto& object : w.pdf->getAllObjects())
            if (object.isStream() && object.getDict().getKey("/Subtype").isNameAndEquals("/Image"))
                ++images;
        QCOMPARE(images, 2);
        const int draws[] = {0, 3, 1};
        for (int i = 0; i < 3; ++i) {
            int signatures = 0;
            for (const auto& o : only(operationsOf(w.pages.at(size_t(i))), "Do"))
                if (o.arg(0).getName() == "/PlivoraSig")
                    ++signatures;
            QCOMPARE(signatures, draws[i]);
        }
        QPDFObjectHandle image = w.pages.at(1).getKey("/Resources").getKey("/XObject").getKey("/PlivoraSig");
        // The image keeps its own 700 pixels of width; the drawing matrix does the scaling down to
        // the box.
        QCOMPARE(image.getDict().getKey("/Width").getIntValueAsInt(), 700);
        QPDFObjectHandle mask = image.getDict().getKey("/SMask");
        QVERIFY(mask.isStream());
        QVERIFY(mask.getDict().getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));
        // A page without a placement must not list the signature. /XObject may be absent
        // altogether, so its presence is tested before looking inside it.
        QVERIFY(!w.pages.at(0).getKey("/Resources").hasKey("/XObject") ||
                !w.pages.at(0).getKey("/Resources").getKey("/XObject").hasKey("/PlivoraSig"));
    }

    // The signature lands in its box of the page as seen, upright, whatever the page's rotation
    // and crop box: read back from the rendered page (the stroke of the fixture's PNG rises to
    // the right).
    void signatureWhereSeen_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<double>("crop");
        QTest::newRow("upright") << 0 << 0.0;
        QTest::newRow("90") << 90 << 0.0;
        QTest::newRow("180") << 180 << 0.0;
        QTest::newRow("270") << 270 << 0.0;
        QTest::newRow("cropped") << 0 << 70.0;
        QTest::newRow("cropped, 90") << 90 << 70.0;
        QTest::newRow("cropped, 270") << 270 << 35.0;
    }
    // Two opposite corners are stamped in one go, so a box placed from the wrong edge or turned
    // with the page is caught in at least one of them.
    void signatureWhereSeen() {
        QFETCH(int, rotate);
        QFETCH(double, crop);
        PdfFixtures::Page page;
        page.width = 400;
        page.height = 600;
        page.rotate = rotate;
        page.originX = 15;
        page.cropLeft = crop;
        page.cropBottom = crop;
        const QString in = PdfFixtures::save(file("seen-sig.pdf"), PdfFixtures::document({page}));
        const QString out = file("seen-sig-out.pdf");
        // The PNG has the size of the box, and the page is rendered at 72 dpi, so one image pixel
        // is about one point and one rendered pixel.
        PDF_AWAIT(outcome, m_service.addVisualSignatures(in, out, {{1, "haut-gauche"}, {1, "bas-droite"}},
                                                         PdfFixtures::png(180, 80)));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        std::unique_ptr<Poppler::Document> document(Poppler::Document::load(out));
        QVERIFY(document);
        std::unique_ptr<Poppler::Page> shown = document->page(0);
        const QImage image = shown->renderToImage(72, 72);
        const bool turned = rotate == 90 || rotate == 270;
        QCOMPARE(image.size(), turned ? QSize(600 - crop, 400 - crop) : QSize(400 - crop, 600 - crop));
        // The black pixels of each box: the stroke runs from (18, 56) to (162, 24) in its box.
        const QList<QPoint> corners = {{24, 24}, {image.width() - 204, image.height() - 104}};
        for (const QPoint& corner : corners) {
            QRect ink;
            int leftmostY = -1, rightmostY = -1;
            for (int y = corner.y(); y < corner.y() + 80; ++y) {
                for (int x = corner.x(); x < corner.x() + 180; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    // Skips the background and the paler pixels that smoothing leaves along the
                    // stroke's edge.
                    if (c.red() > 80 || c.green() > 80 || c.blue() > 80)
                        continue;
                    // A null rectangle united with a pixel gives that pixel, so the first dark one
                    // starts the bounds. With no ink at all the left edge stays 0, far from the 42
                    // or more expected, and the check below fails.
                    ink = ink.united(QRect(x, y, 1, 1));
                    // Runs after the union, so a pixel further left than those before replaces the
                    // recorded row. Rows are read downwards, so the value kept is the lowest dark
                    // pixel of the leftmost column; the right side works the same way.
                    if (x == ink.left())
                        leftmostY = y;
                    if (x == ink.right())
                        rightmostY = y;
                }
            }
            // For the first box this is (42, 48) to (186, 80). The 3 pixels allowed on each side
            // leave room for the stroke's thickness and for resampling.
            const QRect expected(corner + QPoint(18, 24), corner + QPoint(162, 56));
            QVERIFY2(std::abs(ink.left() - expected.left()) <= 3 &&
                         std::abs(ink.right() - expected.right()) <= 3 &&
                         std::abs(ink.top() - expected.top()) <= 3 &&
                         std::abs(ink.bottom() - expected.bottom()) <= 3,
                     qPrintable(QStringLiteral("ink %1,%2 %3x%4")
                                    .arg(ink.x())
                                    .arg(ink.y())
                                    .arg(ink.width())
                                    .arg(ink.height())));
            // Rows grow downwards, so a larger y on the left means the stroke starts low and ends
            // high. A mirrored image would have the same bounds and is told apart here.
            QVERIFY2(leftmostY > rightmostY, "the stroke must rise to the right");
        }
    }

    // Every kind of PNG decodes: palette with a transparent colour, grey, 16-bit, opaque or not.
    void signaturePngKinds_data() {
        QTest::addColumn<QByteArray>("png");
        QTest::addColumn<bool>("masked");
        QTest::addColumn<QColor>("firstPixel");
        auto encoded = [](const QImage& image) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            return bytes;
        };
        QImage rgba(4, 2, QImage::Format_ARGB32);
        rgba.fill(QColor(200, 10, 30, 128));
        QImage rgb(4, 2, QImage::Format_RGB32);
        rgb.fill(QColor(10, 200, 30));
        QImage palette(4, 2, QImage::Format_Indexed8);
        // Index 0 is opaque blue and index 1 fully transparent. The table has to be set before
        // setPixel, which refuses an index it does not hold.
        palette.setColorTable({qRgba(0, 0, 255, 255), qRgba(0, 0, 0, 0)});
        palette.fill(0);
        palette.setPixel(1, 0, 1);
        QImage grey(4, 2, QImage::Format_Grayscale16);
        grey.fill(QColor(100, 100, 100));
        QImage deep(4, 2, QImage::Format_RGBA64);
        deep.fill(QColor(250, 128, 0, 255));
        deep.setPixelColor(1, 0, QColor(0, 0, 0, 0));
        // The expected colour is the full one, not the one dimmed by its alpha: samples multiplied
        // by 128 / 255 would read about 100, 5, 15.
        QTest::newRow("RGBA") << encoded(rgba) << true << QColor(200, 10, 30);
        QTest::newRow("RGB") << encoded(rgb) << false << QColor(10, 200, 30);
        QTest::newRow("palette, transparent colour") << encoded(palette) << true << QColor(0, 0, 255);
        QTest::newRow("grey, 16-bit") << encoded(grey) << false << QColor(100, 100, 100);
        QTest::newRow("RGBA, 16-bit") << encoded(deep) << true << QColor(250, 128, 0);
    }
    void signaturePngKinds() {
        QFETCH(QByteArray, png);
        QFETCH(bool, masked);
        QFETCH(QColor, firstPixel);
        const QString in = a4("kinds.pdf"), out = file("kinds-out.pdf");
        PDF_AWAIT(outcome, m_service.addVisualSignatures(in, out, {{1, "centre"}}, png));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        Written w = openPdf(out);
        QPDFObjectHandle image = w.pages.at(0).getKey("/Resources").getKey("/XObject").getKey("/PlivoraSig");
        QCOMPARE(image.getDict().getKey("/Width").getIntValueAsInt(), 4);
        QCOMPARE(image.getDict().getKey("/Height").getIntValueAsInt(), 2);
        QCOMPARE(image.getDict().hasKey("/SMask"), masked);
        const std::shared_ptr<Buffer> samples = image.getStreamData();
        // The decoded samples are three bytes a pixel for all kinds, 24 bytes here: palettes are
        // resolved to colours and grey is stored as three equal values.
        QCOMPARE(samples->getSize(), size_t(4 * 2 * 3));
        const unsigned char* p = samples->getBuffer();
        // One step of difference is allowed for rounding, for instance when 16-bit channels are
        // brought down to 8.
        QVERIFY2(std::abs(p[0] - firstPixel.red()) <= 1 && std::abs(p[1] - firstPixel.green()) <= 1 &&
                     std::abs(p[2] - firstPixel.blue()) <= 1,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(p[0]).arg(p[1]).arg(p[2])));
        if (masked) {
            const std::shared_ptr<Buffer> alpha = image.getDict().getKey("/SMask").getStreamData();
            // The mask holds a single alpha byte for each pixel, so index 1 is the second pixel of
            // the first row.
            QCOMPARE(alpha->getSize(), size_t(4 * 2));
            QVERIFY(alpha->getBuffer()[1] < 255); // the second pixel is see-through in every masked row
        }
    }

    void signatureWithoutPlacementsIsACopy() {
        const QString in = a4("copy.pdf", "inchangé"), out = file("copy-out.pdf");
        // Both placements are outside the one-page document, so nothing remains to stamp; the job
        // must still succeed and write its output.
        PDF_AWAIT(outcome, m_service.addVisualSignatures(in, out, {{0, "centre"}, {9, "centre"}},
                                                         PdfFixtures::png(10, 10, false)));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        Written w = openPdf(out), source = openPdf(in);
        QCOMPARE(w.pages.size(), source.pages.size());
        // No /XObject means that neither an image was added nor the page's content moved into a
        // form.
        QVERIFY(!w.pages.at(0).getKey("/Resources").hasKey("/XObject"));
        QCOMPARE(w.pages.at(0).getKey("/Contents").getRawStreamData()->getSize(),
                 source.pages.at(0).getKey("/Contents").getRawStreamData()->getSize());
    }

    void signatureOpaquePngHasNoMask() {
        const QString in = a4("opaque.pdf"), out = file("opaque-out.pdf");
        PDF_AWAIT(outcome,
                  m_service.addVisualSignatures(in, out, {{1, "centre"}}, PdfFixtures::png(40, 20, false)));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        Written w = openPdf(out);
        QPDFObjectHandle image = w.pages.at(0).getKey("/Resources").getKey("/XObject").getKey("/PlivoraSig");
        QVERIFY(image.isStream());
        QVERIFY(!image.getDict().hasKey("/SMask"));
    }

    void badSignatureImages_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not a PNG") << QByteArray("GIF89a not a png");
        // The signature and the header chunk take 33 bytes, so 40 bytes still announce a valid 50
        // x 50 image but hold no pixel data. A check of the header alone would accept it.
        QTest::newRow("truncated PNG") << PdfFixtures::png(50, 50).left(40);
    }
    void badSignatureImages() {
        QFETCH(QByteArray, bytes);
        const QString in = a4("badpng.pdf"), out = file("badpng-out.pdf");
        PDF_AWAIT(outcome, m_service.addVisualSignatures(in, out, {{1, "centre"}}, bytes));
        QVERIFY(!outcome.value);
        QVERIFY(!outcome.error.isEmpty());
        // A refused image must leave no output behind. No other test writes this name, so a file
        // found here comes from the failed job.
        QVERIFY(!QFile::exists(out));
    }
};

// Runs with a QCoreApplication and no window system, which is enough for QImage and for the
// rendering done here.
QTEST_GUILESS_MAIN(TestPdfStamping)
#include "tst_pdf_stamping.moc"
