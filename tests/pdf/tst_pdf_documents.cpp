// Merge, split, lock, unlock, count and text of PdfToolsService, on PDFs made by code.
#include "pdf/pdf_output_names.h"
#include "pdf_engine.h"
#include "pdf_files.h"
#include "pdf_fixtures.h"
#include "pdf_test_support.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <poppler-qt6.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <set>

namespace {

using Page = PdfFixtures::Page;

// Builds the smallest page description: size and text only. Fields not set here keep the defaults
// of PdfFixtures::Page, and tests that need a scan, a rotation, a crop or another font set them on
// the returned copy.
Page page(double width, double height, const QString& text) {
    Page p;
    p.width = width;
    p.height = height;
    p.text = text;
    return p;
}

// Throws QPDFExc when the file cannot be opened, which lockAndUnlock relies on; a null password
// means that none is tried. Keep the returned pointer alive while handles taken from the document
// are in use, since they read from it. The one-line uses of a temporary are limited to values read
// within the same expression.
std::unique_ptr<QPDF> openPdf(const QString& path, const char* password = nullptr) {
    auto pdf = std::make_unique<QPDF>();
    // Must come before processFile, because warnings about a damaged file are raised while it is
    // being read.
    pdf->setSuppressWarnings(true);
    pdf->processFile(QFile::encodeName(path).constData(), password);
    return pdf;
}

// Takes the difference between the corners, so the box's origin has no effect: a box [100 -50 500
// 550] gives 400 x 600. A /Rotate entry is not applied, so callers that turn pages have to check
// it separately.
QSizeF sizeOf(QPDFObjectHandle page) {
    const auto box = QPDFPageObjectHelper(page).getMediaBox().getArrayAsRectangle();
    return {box.urx - box.llx, box.ury - box.lly};
}

// The words of a page with their boxes as the reader shows them (top-left origin, y down).
QList<QPair<QString, QRectF>> wordsOf(const QString& path, int index) {
    // Poppler is a second reader, independent of the qpdf calls in openPdf. A file that it cannot
    // load gives an empty list instead of a null dereference.
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    QList<QPair<QString, QRectF>> words;
    if (!document)
        return words;
    std::unique_ptr<Poppler::Page> page = document->page(index);
    for (auto& box : page->textList())
        words.append({box->text(), box->boundingBox()});
    return words;
}

// The null rectangle asks Poppler for the text of the whole page. Callers trim the result, so that
// they compare the words and not the white space around them. The index starts at 0, and an
// unreadable file gives an empty string.
QString pageText(const QString& path, int index) {
    std::unique_ptr<Poppler::Document> document(Poppler::Document::load(path));
    return document ? document->page(index)->text(QRectF()) : QString();
}

} // namespace

// Each test slot writes its input into one shared temporary folder, runs an operation of the
// service on it through PDF_AWAIT, then reads the output back with qpdf or Poppler instead of
// trusting the returned value alone. Slots ending in _data supply the rows of the slot with the
// same name, which runs once per row. Because the folder outlives each test and row, a check that
// an output is absent needs a name that nothing earlier has written, or a removal first.
class TestPdfDocuments : public QObject {
    Q_OBJECT

private:
    // Removed with its contents when the test object is destroyed, so no test has to clean up its
    // own files.
    QTemporaryDir m_dir;
    PdfToolsService m_service;

    // Only builds the path and creates nothing, so it also serves for outputs and for files that
    // must be absent.
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Overwrites a file of the same name, which lets each row of a data-driven test reuse one
    // input name.
    QString fixture(const QString& name, const QByteArray& bytes) const {
        return PdfFixtures::save(file(name), bytes);
    }

private slots:
    void mergeOfNothingFails() {
        // PDF_AWAIT declares the variable and leaves the test if the time limit passes, so the
        // lines after it read an outcome that is complete: either a value or an error.
        PDF_AWAIT(outcome, m_service.mergePdfs({}, file("nothing.pdf")));
        // The message is compared word for word, so changing its wording in the service means
        // changing it here too.
        QCOMPARE(outcome.error, QStringLiteral("Aucun PDF sélectionné."));
        QVERIFY(!QFile::exists(file("nothing.pdf")));
    }

    // A4, A4 | Letter | A4 gives four pages in three groups of the page tree.
    void mergeGroupsPagesBySize() {
        const QString a =
            fixture("a.pdf", PdfFixtures::document({page(595, 842, "un"), page(595, 842, "deux")}));
        const QString b = fixture("b.pdf", PdfFixtures::document({page(612, 792, "trois")}));
        const QString c = fixture("c.pdf", PdfFixtures::document({page(595, 842, "quatre")}));
        const QString out = file("merged.pdf");
        PDF_AWAIT(outcome, m_service.mergePdfs({a, b, c}, out));
        QCOMPARE(outcome.error, QString());
        // Reading the value is valid only once the error is known to be empty. On success the
        // service returns the output path that it was given.
        QCOMPARE(*outcome.value, out);
        QVERIFY(qpdfCheckPasses(out));

        auto pdf = openPdf(out);
        const auto pages = pdf->getAllPages();
        QCOMPARE(pages.size(), size_t(4));
        const QList<QSizeF> sizes = {{595, 842}, {595, 842}, {612, 792}, {595, 842}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(sizeOf(QPDFObjectHandle(pages[size_t(i)])), sizes[i]);
        // The root's /Kids holds intermediate nodes, not pages. Groups follow runs of equal size
        // in page order: the last A4 page is cut off from the first two by the Letter page, so the
        // counts are 2, 1, 1 and not 3, 1.
        QPDFObjectHandle groups = pdf->getRoot().getKey("/Pages").getKey("/Kids");
        QCOMPARE(groups.getArrayNItems(), 3);
        const int counts[] = {2, 1, 1};
        for (int g = 0; g < 3; ++g) {
            QPDFObjectHandle group = groups.getArrayItem(g);
            QVERIFY(group.getKey("/Type").isNameAndEquals("/Pages"));
            QCOMPARE(group.getKey("/Count").getIntValueAsInt(), counts[g]);
        }
        const QStringList texts = {"un", "deux", "trois", "quatre"};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(pageText(out, i).trimmed(), texts[i]);
    }

    // Scanned pages keep their images' bytes as they are, from a source whose parsed objects the
    // merge frees once its pages are copied and from one whose it keeps (a content array).
    void mergeKeepsScannedImagesAsTheyAre() {
        // Each image has its own colour, so a swap between pages shows up as different bytes. The
        // third one is wider than tall, to match its landscape page.
        const QList<QByteArray> scans = {PdfFixtures::jpeg(120, 170, Qt::red),
                                         PdfFixtures::jpeg(120, 170, Qt::green),
                                         PdfFixtures::jpeg(170, 120, Qt::blue)};
        const QStringList texts = {"un", "deux", "trois"};
        QList<Page> pages;
        for (int i = 0; i < 3; ++i) {
            pages.append(i < 2 ? page(595, 842, texts[i]) : page(842, 595, texts[i]));
            pages.last().scan = scans[i];
        }
        // Only the third page gets a content array, and it is alone in the second file. Each
        // source therefore takes one of the two paths described above.
        pages.last().contentArray = true;
        const QString a = fixture("scans-a.pdf", PdfFixtures::document(pages.mid(0, 2)));
        const QString b = fixture("scans-b.pdf", PdfFixtures::document(pages.mid(2)));
        const QString out = file("scans-merged.pdf");
        PDF_AWAIT(outcome, m_service.mergePdfs({a, b}, out));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        auto pdf = openPdf(out);
        const auto merged = pdf->getAllPages();
        QCOMPARE(merged.size(), size_t(3));
        for (int i = 0; i < 3; ++i) {
            // An output page does not hold the source's resources directly: it draws the form
            // XObject /Pg, and the source page's own resources, with /Scan among them, are in that
            // form's dictionary.
            QPDFObjectHandle form =
                QPDFObjectHandle(merged[size_t(i)]).getKey("/Resources").getKey("/XObject").getKey("/Pg");
            QPDFObjectHandle image = form.getDict().getKey("/Resources").getKey("/XObject").getKey("/Scan");
            QVERIFY(image.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
            // The raw data is the stream before its filter is undone, here the JPEG file itself.
            // Comparing decoded pixels instead would not show whether the image had been
            // compressed again.
            const std::shared_ptr<Buffer> bytes = image.getRawStreamData();
            QCOMPARE(
                QByteArray(reinterpret_cast<const char*>(bytes->getBuffer()), qsizetype(bytes->getSize())),
                scans[i]);
            QCOMPARE(pageText(out, i).trimmed(), texts[i]);
        }
    }

    // The output may be one of the inputs: it is replaced by the merge.
    void mergeIntoOneOfItsInputs() {
        const QString a = fixture("first.pdf", PdfFixtures::textDocument({"un", "deux"}));
        const QString b = fixture("second.pdf", PdfFixtures::textDocument({"trois"}));
        PDF_AWAIT(outcome, m_service.mergePdfs({a, b}, a));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(a));
        const QStringList texts = {"un", "deux", "trois"};
        QCOMPARE(openPdf(a)->getAllPages().size(), size_t(3));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(pageText(a, i).trimmed(), texts[i]);
        // A temporary file starts with a dot and is listed only with QDir::Hidden. Without that
        // flag this check would pass even with one left behind.
        QCOMPARE(QDir(m_dir.path()).entryList({".first.pdf*"}, QDir::Files | QDir::Hidden), QStringList());
    }

    // A file named twice (once by another path) is written once: its pages' templates are shared,
    // every page still shows its own text, in order.
    void mergeWritesARepeatedFileOnce() {
        const QString a = fixture("twice.pdf", PdfFixtures::textDocument({"un", "deux"}));
        // The folder has to exist, because the system resolves "other/.." by walking through it.
        // The second path then differs as a string but leads to the same file.
        QDir(m_dir.path()).mkdir("other");
        const QString again = m_dir.filePath("other/../twice.pdf");
        // Merging the file once gives the reference size for the last check.
        PDF_AWAIT(single, m_service.mergePdfs({a}, file("twice-once.pdf")));
        QVERIFY2(single.value, qPrintable(single.error));
        PDF_AWAIT(outcome, m_service.mergePdfs({a, again, a}, file("twice-merged.pdf")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        const QString out = file("twice-merged.pdf");
        QVERIFY(qpdfCheckPasses(out));
        auto pdf = openPdf(out);
        const auto pages = pdf->getAllPages();
        QCOMPARE(pages.size(), size_t(6));
        // Collects the identity of the template that each output page draws. Six pages that share
        // the templates of two source pages leave two entries, while copying on every mention
        // would leave six.
        std::set<QPDFObjGen> forms;
        for (size_t i = 0; i < pages.size(); ++i) {
            QPDFObjectHandle form =
                QPDFObjectHandle(pages[i]).getKey("/Resources").getKey("/XObject").getKey("/Pg");
            forms.insert(form.getObjGen());
            // The inputs repeat a two-page file, so even indexes show the first page and odd
            // indexes the second: un, deux, un, deux, un, deux.
            QCOMPARE(pageText(out, int(i)).trimmed(), i % 2 ? QStringLiteral("deux") : QStringLiteral("un"));
        }
        QCOMPARE(forms.size(), size_t(2));
        // Allows half as much again for the extra page objects. With a single merge of 10,000
        // bytes the limit is 15,000, while three full copies would come to nearly 30,000.
        QVERIFY(QFileInfo(out).size() < QFileInfo(file("twice-once.pdf")).size() * 3 / 2);
    }

    // The objects that a template copies reach the output with the values they had: names with
    // characters written as "#xx", strings with delimiters and bytes outside ASCII, numbers,
    // booleans, nested arrays; an entry whose value is null is left out.
    void mergeWritesValuesAsTheyWere() {
        // Stays in scope to the end of the test, because the original values are compared with the
        // copy after the merge and the shared object belongs to this document.
        QPDF source;
        source.emptyPDF();
        // The C++ and PDF escapes stack up: "\\(" here is "\(" in the PDF, a literal parenthesis,
        // and "\\377\\000" stands for the bytes 255 and 0. The name /A#20B#2F#28C#5D reads as "A
        // B/(C]", characters that cannot appear unescaped in a name.
        QPDFObjectHandle values = QPDFObjectHandle::parse(
            "<< /Name /A#20B#2F#28C#5D /S (par\\(en\\) \\\\ \\377\\000) /H <00ff10> /R "
            "-1.25 /I -7 /T true /F false"
            " /N [1 [2 /x#28] << /K (v) >>] /Z null >>");
        // Stored as an object of its own, so the dictionary holds a reference to it. This
        // exercises following and renumbering a reference, next to the values written in place.
        QPDFObjectHandle shared = source.makeIndirectObject(QPDFObjectHandle::parse("[(indirect) 3.5]"));
        values.replaceKey("/Shared", shared);
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 200 200] >>");
        QPDFObjectHandle properties = QPDFObjectHandle::newDictionary();
        properties.replaceKey("/P#201", values);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/Properties", properties);
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", source.newStream(std::string("/OC /P#201 BDC EMC\n")));
        QPDFPageDocumentHelper(source).addPage(QPDFPageObjectHelper(source.makeIndirectObject(page)), false);
        const QString in = file("values.pdf");
        QPDFWriter(source, QFile::encodeName(in).constData()).write();

        const QString out = file("values-merged.pdf");
        PDF_AWAIT(outcome, m_service.mergePdfs({in}, out));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        auto pdf = openPdf(out);
        // Walks down from the output page into its template /Pg, since the copied resources are in
        // the form's dictionary and not in the page's.
        QPDFObjectHandle copied = QPDFObjectHandle(pdf->getAllPages().at(0))
                                      .getKey("/Resources")
                                      .getKey("/XObject")
                                      .getKey("/Pg")
                                      .getDict()
                                      .getKey("/Resources")
                                      .getKey("/Properties")
                                      .getKey("/P 1");
        QVERIFY(copied.isDictionary());
        // The reference has to stay a reference, and not be expanded into the dictionary.
        QVERIFY(copied.getKey("/Shared").isIndirect());
        // Compares the contents that the references lead to, because object numbers may differ
        // between the source and the output.
        QCOMPARE(copied.getKey("/Shared").unparseResolved(), shared.unparseResolved());
        // Taken out of both sides once checked: it would print as an object number, and a mere
        // renumbering would then make the final comparison fail.
        copied.removeKey("/Shared");
        values.removeKey("/Shared");
        // A null entry means the same as an absent one in PDF. The copy leaves it out, so the
        // expected dictionary must lose it as well.
        values.removeKey("/Z");
        QCOMPARE(copied.unparseResolved(), values.unparseResolved());
    }

    // A single input goes through the same operation as several and is not refused as too few.
    void mergeOfOneFileCopiesItsPages() {
        const QString a = fixture("one.pdf", PdfFixtures::textDocument({"alpha", "beta"}));
        PDF_AWAIT(outcome, m_service.mergePdfs({a}, file("one-merged.pdf")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QCOMPARE(openPdf(file("one-merged.pdf"))->getAllPages().size(), size_t(2));
    }

    // The drawn content survives, unscaled and where it was; annotations, form fields, outlines
    // and document information do not.
    void copiesKeepDrawingOnly_data() {
        // The column selects the operation, so both ways of copying pages must meet the same
        // checks.
        QTest::addColumn<bool>("split");
        QTest::newRow("merge") << false;
        QTest::newRow("split") << true;
    }
    void copiesKeepDrawingOnly() {
        QFETCH(bool, split);
        Page annotated = page(595, 842, "Contrat signé");
        annotated.annotated = true;
        const QString in = fixture("annotated.pdf", PdfFixtures::document({annotated}));
        // For a split this names a folder, for a merge a file. After the split, the variable is
        // pointed at the first page file, so the checks below apply to either.
        QString out = file(split ? "annotated-split" : "annotated-merged.pdf");
        if (split) {
            PDF_AWAIT(outcome, m_service.splitPdf(in, out));
            QVERIFY2(outcome.value, qPrintable(outcome.error));
            // QList::value gives an empty string for a list without entries, so an empty result
            // fails the checks that follow instead of stopping the program.
            out = outcome.value->value(0);
        } else {
            // Each branch declares its own outcome because the types differ: a split returns a
            // list of paths, a merge a single path.
            PDF_AWAIT(outcome, m_service.mergePdfs({in}, out));
            QVERIFY2(outcome.value, qPrintable(outcome.error));
        }
        QVERIFY(qpdfCheckPasses(out));
        auto pdf = openPdf(out);
        QPDFObjectHandle outPage = QPDFObjectHandle(pdf->getAllPages().at(0));
        QVERIFY(!outPage.hasKey("/Annots"));
        QVERIFY(!pdf->getRoot().hasKey("/AcroForm"));
        QVERIFY(!pdf->getRoot().hasKey("/Outlines"));
        // The output may have an information dictionary of its own. What it must not carry over is
        // the source's title.
        QVERIFY(!pdf->getTrailer().getKey("/Info").isDictionary() ||
                !pdf->getTrailer().getKey("/Info").hasKey("/Title"));
        // Compares the words and their boxes, so a page that was scaled or shifted fails even when
        // its text is complete.
        QCOMPARE(wordsOf(out, 0), wordsOf(in, 0));
    }

    // Rotated pages and boxes away from (0, 0) come out upright as they were seen.
    void copiesShowPagesAsSeen_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<double>("originX");
        QTest::addColumn<double>("originY");
        QTest::addColumn<bool>("contentArray");
        QTest::newRow("upright, offset box") << 0 << 100.0 << -50.0 << false;
        QTest::newRow("90") << 90 << 0.0 << 0.0 << false;
        QTest::newRow("180, offset, content array") << 180 << 30.0 << 40.0 << true;
        QTest::newRow("270, offset") << 270 << -20.0 << 15.0 << false;
        QTest::newRow("-90 is 270") << -90 << 0.0 << 0.0 << true;
    }
    // The expected positions come from Poppler's view of the source, which applies its rotation
    // and box. The output must give the same view with neither, so the expectations need no
    // geometry worked out by hand.
    void copiesShowPagesAsSeen() {
        QFETCH(int, rotate);
        QFETCH(double, originX);
        QFETCH(double, originY);
        QFETCH(bool, contentArray);
        // Two lines of different length show the direction of the text: a page turned the wrong
        // way would put the words elsewhere even with the right page size.
        Page p = page(400, 600, "Bonjour\nle monde");
        p.rotate = rotate;
        p.originX = originX;
        p.originY = originY;
        p.contentArray = contentArray;
        const QString in = fixture("turned.pdf", PdfFixtures::document({p}));
        const QString out = file("turned-merged.pdf");
        PDF_AWAIT(outcome, m_service.mergePdfs({in}, out));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(qpdfCheckPasses(out));
        auto pdf = openPdf(out);
        QPDFObjectHandle outPage = QPDFObjectHandle(pdf->getAllPages().at(0));
        // A quarter turn swaps the sides, so 400 x 600 becomes 600 x 400, while 0 and 180 degrees
        // keep them.
        const bool turned = rotate == 90 || rotate == -90 || rotate == 270;
        QCOMPARE(sizeOf(outPage), turned ? QSizeF(600, 400) : QSizeF(400, 600));
        // The turn is already part of the drawn content. If the entry stayed, readers would turn
        // the page a second time.
        QVERIFY(!outPage.hasKey("/Rotate"));
        const auto expected = wordsOf(in, 0);
        const auto actual = wordsOf(out, 0);
        // Must come before the loop, which indexes both lists by the size of one.
        QCOMPARE(actual.size(), expected.size());
        for (qsizetype i = 0; i < actual.size(); ++i) {
            QCOMPARE(actual[i].first, expected[i].first);
            // Only the top-left corners are compared, with a tolerance of half a unit for rounding
            // in the turned coordinates.
            const QRectF a = actual[i].second, e = expected[i].second;
            QVERIFY2(qAbs(a.x() - e.x()) < 0.5 && qAbs(a.y() - e.y()) < 0.5,
                     qPrintable(QStringLiteral("%1 at %2,%3 instead of %4,%5")
                                    .arg(actual[i].first)
                                    .arg(a.x())
                                    .arg(a.y())
                                    .arg(e.x())
                                    .arg(e.y())));
        }
    }

    // None of the folder's levels exists beforehand, so this also checks that a split creates
    // them. The three page sizes differ, which ties each file to its page by size as well as by
    // text.
    void splitWritesOnePagePerFile() {
        const QString in = fixture(
            "three.pdf",
            PdfFixtures::document({page(595, 842, "p1"), page(612, 792, "p2"), page(300, 400, "p3")}));
        const QString folder = file("new/nested/folder");
        PDF_AWAIT(outcome, m_service.splitPdf(in, folder));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        const QStringList expected = {folder + "/page_001.pdf", folder + "/page_002.pdf",
                                      folder + "/page_003.pdf"};
        QCOMPARE(*outcome.value, expected);
        const QList<QSizeF> sizes = {{595, 842}, {612, 792}, {300, 400}};
        for (int i = 0; i < 3; ++i) {
            QVERIFY(qpdfCheckPasses(expected[i]));
            auto pdf = openPdf(expected[i]);
            QCOMPARE(pdf->getAllPages().size(), size_t(1));
            QCOMPARE(sizeOf(QPDFObjectHandle(pdf->getAllPages().at(0))), sizes[i]);
            QCOMPARE(pageText(expected[i], 0).trimmed(), QStringLiteral("p%1").arg(i + 1));
        }
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 3); // no temporary file left behind
    }

    // A worker makes its page files from one document of its own, a new one every 64 pages: each
    // file holds its page alone (as many objects as the next), with the font its text needs.
    void splitMakesEachFileFromItsPageAlone() {
        QStringList texts;
        // Seventy pages go past the limit of 64, so the split has to deal with more than one
        // batch.
        for (int i = 1; i <= 70; ++i)
            texts << QStringLiteral("page %1").arg(i);
        const QString in = fixture("seventy.pdf", PdfFixtures::textDocument(texts));
        PDF_AWAIT(outcome, m_service.splitPdf(in, file("seventy")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QCOMPARE(outcome.value->size(), 70);
        size_t objects = 0;
        // Samples both ends and the indexes on either side of 64, where a mistake in changing
        // documents would show.
        for (int i : {0, 1, 62, 63, 64, 65, 69}) {
            const QString path = outcome.value->at(i);
            QVERIFY(qpdfCheckPasses(path));
            auto pdf = openPdf(path);
            QCOMPARE(pdf->getAllPages().size(), size_t(1));
            QCOMPARE(pageText(path, 0).trimmed(), texts[i]);
            // Zero means that no file has been counted yet: the first one sets the reference. If
            // pages piled up in the worker's document, later files would hold more objects than
            // the first.
            if (objects == 0)
                objects = pdf->getAllObjects().size();
            QCOMPARE(pdf->getAllObjects().size(), objects);
        }
    }

    // A page file holds only the resources its page uses, even when all pages share them.
    void splitKeepsOnlyUsedResources() {
        // The texts only name the fonts for the reader. What matters is that the second page draws
        // with /F2 while the first keeps the default, so each output has one font to keep and one
        // to drop.
        Page first = page(595, 842, "Helvetica");
        Page second = page(595, 842, "Times");
        second.font = "/F2";
        const QString in = fixture("fonts.pdf", PdfFixtures::document({first, second}));
        PDF_AWAIT(outcome, m_service.splitPdf(in, file("fonts")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        const char* fonts[] = {"/F1", "/F2"};
        for (int i = 0; i < 2; ++i) {
            auto pdf = openPdf(outcome.value->at(i));
            QPDFObjectHandle form = QPDFObjectHandle(pdf->getAllPages().at(0))
                                        .getKey("/Resources")
                                        .getKey("/XObject")
                                        .getKey("/Pg");
            // The set must be equal, so the check fails on a font left over as well as on a
            // missing one.
            const std::set<std::string> kept = form.getDict().getKey("/Resources").getKey("/Font").getKeys();
            QCOMPARE(kept, std::set<std::string>{fonts[i]});
        }
    }

    // Three digits is a minimum and not a fixed width: page 7 would be page_007.pdf, and page 1000
    // takes four digits instead of being cut or starting over.
    void splitNamesPagesWithThreeDigitsAtLeast() {
        QStringList texts;
        for (int i = 1; i <= 1000; ++i)
            texts << QString::number(i);
        const QString in = fixture("thousand.pdf", PdfFixtures::textDocument(texts, 200, 200));
        PDF_AWAIT(outcome, m_service.splitPdf(in, file("thousand")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QCOMPARE(outcome.value->size(), 1000);
        QCOMPARE(QFileInfo(outcome.value->at(0)).fileName(), QStringLiteral("page_001.pdf"));
        QCOMPARE(QFileInfo(outcome.value->at(998)).fileName(), QStringLiteral("page_999.pdf"));
        QCOMPARE(QFileInfo(outcome.value->at(999)).fileName(), QStringLiteral("page_1000.pdf"));
        // Indexes start at 0 and page numbers at 1, so index 998 must read "999". The sample
        // includes the pages around 64, where a worker changes documents.
        for (int i : {0, 1, 63, 64, 65, 499, 998, 999})
            QCOMPARE(pageText(outcome.value->at(i), 0).trimmed(), QString::number(i + 1));
    }

    // A page that cannot be written ends a long split (written by several workers) with its error;
    // the pages before it stay and none after it is left.
    void splitStopsAtAPageThatCannotBeWritten() {
        QStringList texts;
        for (int i = 1; i <= 600; ++i)
            texts << QString::number(i);
        const QString in = fixture("six-hundred.pdf", PdfFixtures::textDocument(texts, 200, 200));
        const QString folder = file("blocked-split");
        // A folder under the name of the 300th page file blocks that one write, since a file
        // cannot take a folder's place. The call also creates the output folder itself.
        QVERIFY(QDir().mkpath(folder + "/page_300.pdf"));
        PDF_AWAIT(outcome, m_service.splitPdf(in, folder));
        QVERIFY(!outcome.value);
        QVERIFY2(outcome.error.contains(QStringLiteral("page_300.pdf")), qPrintable(outcome.error));
        // QDir::Files leaves out the blocking folder, and QDir::Hidden brings in temporary files,
        // whose names start with a dot.
        const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        // The exact count matters in both directions: pages 1 to 299 have to be finished although
        // another worker failed, and pages after 300 that were written ahead have to be removed.
        QCOMPARE(files.size(), 299);
        for (int page = 1; page < 300; ++page)
            QVERIFY(files.contains(PdfOutputNames::splitFileName(page)));
    }

    // A job that ends abnormally has its temporary files removed by the service, found by their
    // pattern: what the engine writes matches it, for a file output and for a split's pages.
    void temporaryFilesMatchTheirPatterns_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("file") << QStringLiteral("locked.pdf") << QStringLiteral("locked.pdf");
        // The split row looks for page 7 with a pattern meant for any page number, while the row
        // above uses the output's own name as its pattern.
        QTest::newRow("split page") << PdfOutputNames::splitFileName(7) << PdfOutputNames::splitFilePattern();
    }
    void temporaryFilesMatchTheirPatterns() {
        QFETCH(QString, name);
        QFETCH(QString, pattern);
        // Each row has its own folder, so files of the other row cannot add to the matches.
        const QDir folder(file(QStringLiteral("temporaries-") + QLatin1String(QTest::currentDataTag())));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QStringList matched;
        PdfFiles::writeAtomically(folder.filePath(name), [&](QIODevice& device) {
            device.write("%PDF-1.4\n");
            // Has to be listed inside the callback: the temporary file exists only while the
            // content is being written, and has its final name once writeAtomically returns.
            matched =
                folder.entryList({PdfOutputNames::temporaryPattern(pattern)}, QDir::Files | QDir::Hidden);
        });
        // No match would mean that a leftover could never be found for removal.
        QCOMPARE(matched.size(), 1);
        // Listing everything, hidden files included, shows that the temporary name is gone and
        // only the finished file remains.
        QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), QStringList{name});
    }

    void lockAndUnlock_data() {
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("s3cret");
        QTest::newRow("accents") << QStringLiteral("mot de passe été");
    }
    // Follows one document through its whole life: locked, inspected, refused without the password
    // or with a wrong one, then unlocked and read again. The order matters, since each later step
    // works on the file written by protectPdf.
    void lockAndUnlock() {
        QFETCH(QString, password);
        const QString in = fixture("plain.pdf", PdfFixtures::textDocument({"secret"}));
        const QString locked = file("locked.pdf");
        PDF_AWAIT(lock, m_service.protectPdf(in, locked, password));
        QVERIFY2(lock.value, qPrintable(lock.error));
        QVERIFY(qpdfCheckPasses(locked, password));

        // Without the password it does not open; with it everything is allowed (owner password).
        QVERIFY_THROWS_EXCEPTION(QPDFExc, openPdf(locked));
        // The password is passed as UTF-8, which revision 6 encryption uses. The temporary byte
        // array lives until the call ends, which is long enough for openPdf.
        auto pdf = openPdf(locked, password.toUtf8().constData());
        int r = 0, p = 0, v = 0;
        QPDF::encryption_method_e streams, strings, files;
        QVERIFY(pdf->isEncrypted(r, p, v, streams, strings, files));
        // Revision 6 with version 5 is the AES-256 scheme of PDF 2.0, and e_aesv3 is qpdf's name
        // for that cipher.
        QCOMPARE(r, 6);
        QCOMPARE(v, 5);
        QCOMPARE(streams, QPDF::e_aesv3);
        QCOMPARE(strings, QPDF::e_aesv3);
        QVERIFY(pdf->ownerPasswordMatched());
        QPDFObjectHandle encrypt = pdf->getTrailer().getKey("/Encrypt");
        // These entries belong to the AES-256 scheme: the file key encrypted for the user and for
        // the owner, and an encrypted copy of the permissions.
        for (const char* key : {"/UE", "/OE", "/Perms"})
            QVERIFY(encrypt.hasKey(key));
        // An absent entry counts as true in PDF, so the metadata is encrypted when the key is
        // missing or set to true.
        QVERIFY(!encrypt.getKey("/EncryptMetadata").isBool() ||
                encrypt.getKey("/EncryptMetadata").getBoolValue());
        QVERIFY(!pdf->allowPrintLowRes() || pdf->ownerPasswordMatched());
        // These are the permission bits for printing, changing, copying, annotating, filling in
        // forms, assembling and high-quality printing. All are cleared, so someone who is not the
        // owner is granted none of them.
        QCOMPARE(p & (4 | 8 | 16 | 32 | 256 | 1024 | 2048), 0);

        // Count and text need the password: they fail with the password kind of error.
        PDF_AWAIT(count, m_service.getPageCount(locked));
        QVERIFY(count.passwordError);
        PDF_AWAIT(text, m_service.extractText(locked));
        QVERIFY(text.passwordError);
        QVERIFY(!text.error.contains(password));

        const QString wrongOut = file("unlocked-wrong.pdf");
        PDF_AWAIT(wrong, m_service.removePassword(locked, wrongOut, password + "x"));
        QVERIFY(wrong.passwordError);
        // The exact text is checked, so that a wrong password is not reported as some other
        // failure to read the file.
        QCOMPARE(wrong.error, QStringLiteral("Cannot open an encrypted document. The password is invalid."));
        QVERIFY(!QFile::exists(wrongOut));

        const QString unlocked = file("unlocked.pdf");
        PDF_AWAIT(right, m_service.removePassword(locked, unlocked, password));
        QVERIFY2(right.value, qPrintable(right.error));
        QVERIFY(qpdfCheckPasses(unlocked));
        // Opening without a password already proves that none is needed; isEncrypted also rules
        // out encryption with an empty user password.
        QVERIFY(!openPdf(unlocked)->isEncrypted());
        QCOMPARE(pageText(unlocked, 0).trimmed(), QStringLiteral("secret"));
    }

    void unlockOfOtherDocuments_data() {
        QTest::addColumn<QByteArray>("input");
        const QByteArray plain = PdfFixtures::textDocument({"texte"});
        QTest::newRow("not encrypted") << plain;
        // An empty user password lets anyone open the document, although its content is encrypted
        // and an owner password exists.
        QTest::newRow("owner password only") << PdfFixtures::encrypted(plain, {"", "proprietaire", 6});
        QTest::newRow("owner password only, AES-128")
            << PdfFixtures::encrypted(plain, {"", "proprietaire", 4});
    }
    void unlockOfOtherDocuments() {
        QFETCH(QByteArray, input);
        const QString in = fixture("other.pdf", input);
        const QString out = file("other-unlocked.pdf");
        // The password given matches neither the user's nor the owner's. It must not matter,
        // because these documents open without one, and the output still has to come out
        // decrypted.
        PDF_AWAIT(outcome, m_service.removePassword(in, out, QStringLiteral("peu importe")));
        QVERIFY2(outcome.value, qPrintable(outcome.error));
        QVERIFY(!openPdf(out)->isEncrypted());
        QCOMPARE(pageText(out, 0).trimmed(), QStringLiteral("texte"));
    }

    void userPasswordInputs_data() {
        QTest::addColumn<int>("revision");
        QTest::newRow("AES-256") << 6;
        QTest::newRow("AES-128") << 4;
    }
    // A document that needs its user password is refused by a merge, which has no way to receive
    // one. Either of the two passwords unlocks it.
    void userPasswordInputs() {
        QFETCH(int, revision);
        const QString in =
            fixture("user.pdf", PdfFixtures::encrypted(PdfFixtures::textDocument({"a", "b"}),
                                                       {"utilisateur", "proprietaire", revision}));
        PDF_AWAIT(merge, m_service.mergePdfs({in}, file("user-merged.pdf")));
        QVERIFY(merge.passwordError);
        QVERIFY(!QFile::exists(file("user-merged.pdf")));
        PDF_AWAIT(byOwner,
                  m_service.removePassword(in, file("user-open.pdf"), QStringLiteral("proprietaire")));
        QVERIFY2(byOwner.value, qPrintable(byOwner.error));
        // Writes over the result of the owner password, so the page count below is that of the
        // file unlocked by the user password.
        PDF_AWAIT(byUser, m_service.removePassword(in, file("user-open.pdf"), QStringLiteral("utilisateur")));
        QVERIFY2(byUser.value, qPrintable(byUser.error));
        QCOMPARE(openPdf(file("user-open.pdf"))->getAllPages().size(), size_t(2));
    }

    // An accented password as other programs store it: 8-bit (PDFDocEncoding) up to AES-128, UTF-8 for
    // AES-256. Typed as "été", it opens both, for unlocking and for every other operation.
    void accentedPasswords_data() {
        QTest::addColumn<int>("revision");
        QTest::addColumn<QByteArray>("stored");
        // In PDFDocEncoding "é" is the single byte E9, so the stored password has three bytes. In
        // UTF-8 it is C3 A9, which makes five.
        QTest::newRow("AES-128, PDFDocEncoding") << 4 << QByteArray("\xe9t\xe9");
        QTest::newRow("AES-128, UTF-8") << 4 << QByteArray("\xc3\xa9t\xc3\xa9");
        QTest::newRow("AES-256, UTF-8") << 6 << QByteArray("\xc3\xa9t\xc3\xa9");
    }
    // The same typed text has to open a document whichever of the encodings it was stored in, so
    // one attempt with a fixed encoding would not pass all the rows.
    void accentedPasswords() {
        QFETCH(int, revision);
        QFETCH(QByteArray, stored);
        const QString in = fixture("accent.pdf", PdfFixtures::encrypted(PdfFixtures::textDocument({"a", "b"}),
                                                                        {stored, "proprietaire", revision}));
        const QString typed = QString::fromUtf8("\xc3\xa9t\xc3\xa9");
        PDF_AWAIT(unlocked, m_service.removePassword(in, file("accent-open.pdf"), typed));
        QVERIFY2(unlocked.value, qPrintable(unlocked.error));
        QCOMPARE(openPdf(file("accent-open.pdf"))->getAllPages().size(), size_t(2));
        // Trying several encodings must not turn into ignoring accents: "ete" is a different
        // password and has to fail without leaving an output.
        PDF_AWAIT(wrong, m_service.removePassword(in, file("accent-wrong.pdf"), QStringLiteral("ete")));
        QVERIFY(wrong.passwordError);
        QVERIFY(!QFile::exists(file("accent-wrong.pdf")));
    }

    void countAndTextSeparators_data() {
        QTest::addColumn<QStringList>("pages");
        QTest::addColumn<QString>("expected");
        QTest::newRow("three pages") << QStringList{"un", "deux", "trois"}
                                     << QStringLiteral("un\r\ndeux\r\ntrois");
        QTest::newRow("one page without text") << QStringList{""} << QString();
        // The separator stands between pages and not after each one: two empty pages give one line
        // end, and a single page gives none.
        QTest::newRow("two pages without text") << QStringList{"", ""} << QStringLiteral("\r\n");
    }
    void countAndTextSeparators() {
        QFETCH(QStringList, pages);
        QFETCH(QString, expected);
        const QString in = fixture("texts.pdf", PdfFixtures::textDocument(pages));
        PDF_AWAIT(count, m_service.getPageCount(in));
        // A failed count has no value and becomes -1, which no list size can equal, so the failure
        // shows up in the comparison.
        QCOMPARE(count.value.value_or(-1), int(pages.size()));
        PDF_AWAIT(text, m_service.extractText(in));
        QVERIFY2(text.value, qPrintable(text.error));
        QCOMPARE(*text.value, expected);
    }

    // The plain text of a page is all of its visible text, in reading order, whatever the page's
    // rotation or crop box (Poppler's own whole-page selection loses parts of such pages).
    void textOfTurnedAndCroppedPages_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<double>("cropLeft");
        QTest::addColumn<double>("cropBottom");
        QTest::newRow("upright") << 0 << 0.0 << 0.0;
        QTest::newRow("90") << 90 << 0.0 << 0.0;
        QTest::newRow("180") << 180 << 0.0 << 0.0;
        QTest::newRow("270") << 270 << 0.0 << 0.0;
        QTest::newRow("cropped") << 0 << 60.0 << 120.0;
        QTest::newRow("cropped, 90") << 90 << 60.0 << 120.0;
        QTest::newRow("cropped, 270") << 270 << 30.0 << 200.0;
    }
    // Expects every line in the order of the upright page, with "\n" between the lines of a page
    // and "\r\n" between pages. The plain second page shows that the first one's rotation or crop
    // does not carry over.
    void textOfTurnedAndCroppedPages() {
        QFETCH(int, rotate);
        QFETCH(double, cropLeft);
        QFETCH(double, cropBottom);
        Page p = page(595, 842, "Rapport annuel\nDeuxième ligne du texte\nTroisième ligne");
        p.rotate = rotate;
        p.cropLeft = cropLeft;
        p.cropBottom = cropBottom;
        const QString in = fixture("turned-text.pdf", PdfFixtures::document({p, page(595, 842, "Suite")}));
        PDF_AWAIT(text, m_service.extractText(in));
        QVERIFY2(text.value, qPrintable(text.error));
        QCOMPARE(*text.value,
                 QStringLiteral("Rapport annuel\nDeuxième ligne du texte\nTroisième ligne\r\nSuite"));
    }

    // Many pages are extracted in parallel and still joined in page order, whether the page tree's
    // root claims the pages that it holds (every worker finds each page in one table) or fewer
    // (its claim is the count, as before; the table cannot be made then). The page count is the
    // pages that the tree holds, whatever the root claims.
    void textKeepsPageOrder_data() {
        QTest::addColumn<int>("claimed");
        QTest::newRow("claimed as held") << 200;
        QTest::newRow("root claims fewer") << 150;
    }
    void textKeepsPageOrder() {
        QFETCH(int, claimed);
        QStringList texts;
        for (int i = 1; i <= 200; ++i)
            texts << QStringLiteral("page%1").arg(i);
        QByteArray bytes = PdfFixtures::textDocument(texts, 200, 200);
        // Makes sure that the replacement below changes the one count meant and nothing else in
        // the file.
        QVERIFY(bytes.count("/Count 200") == 1);
        // The number is padded to three digits so that the file keeps its length. Otherwise the
        // offsets in its cross-reference table would no longer fit, and the test would be about
        // repair instead of the count.
        bytes.replace("/Count 200", "/Count " + QByteArray::number(claimed).rightJustified(3, '0'));
        const QString in = fixture("order.pdf", bytes);
        PDF_AWAIT(count, m_service.getPageCount(in));
        // Stays 200 in both rows, because pages are counted by walking the tree.
        QCOMPARE(count.value.value_or(-1), 200);
        PDF_AWAIT(text, m_service.extractText(in));
        QVERIFY2(text.value, qPrintable(text.error));
        const QStringList parts = text.value->split(QStringLiteral("\r\n"));
        // With a claim of 150 the text stops after 150 pages, the first ones in order, although
        // the tree holds 200.
        QCOMPARE(parts.size(), claimed);
        for (int i = 0; i < claimed; ++i)
            QCOMPARE(parts[i].trimmed(), texts[i]);
    }

    // Bad inputs give a clear error and no output; repairable damage is repaired.
    void badInputs_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");
        const QByteArray good = PdfFixtures::textDocument({"un", "deux"});
        QByteArray brokenXref = good;
        const qsizetype xref = brokenXref.lastIndexOf("startxref");
        // Skips the nine letters of "startxref" and the line end after them, so that the
        // replacement lands on the offset itself and leads readers to the wrong place.
        brokenXref.replace(xref + 10, 6, "999999");
        QByteArray shiftedObjects = good;
        // Moves the first object and what follows it by 37 bytes, while the table still gives the
        // old offsets. The objects can then be found only by searching the file.
        shiftedObjects.insert(good.indexOf("1 0 obj"), QByteArray(37, ' '));
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("not a PDF") << QByteArray("PK\x03\x04 this is a zip, not a PDF") << false;
        QTest::newRow("header only") << QByteArray("%PDF-1.7\n%garbage\n") << false;
        QTest::newRow("truncated at half") << good.left(good.size() / 2) << false;
        QTest::newRow("wrong startxref") << brokenXref << true;
        QTest::newRow("objects moved") << shiftedObjects << true;
        // A download cut short after the last object: the catalog is found without the trailer.
        QTest::newRow("cut in the trailer") << good.left(good.lastIndexOf("trailer") + 12) << true;
        QTest::newRow("cut after the objects") << good.left(good.lastIndexOf("xref")) << true;
        // Cut like the plain file above, but the lost trailer held the reference to the encryption
        // data. The objects can still be found but not decrypted, so this row is not readable
        // while the plain one is.
        const QByteArray locked = PdfFixtures::encrypted(good, {"u", "o"});
        QTest::newRow("encrypted, cut in the trailer")
            << locked.left(locked.lastIndexOf("trailer") + 12) << false;
    }
    // All four operations run before anything is checked, so each row states one verdict for the
    // file: either they all succeed on it or they all fail with a message.
    void badInputs() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const QString in = fixture("bad.pdf", bytes);
        const QString out = file("bad-out.pdf");
        // The rows share their file names, so an output from an earlier readable row would
        // otherwise look like a result of this one.
        QFile::remove(out);
        PDF_AWAIT(count, m_service.getPageCount(in));
        PDF_AWAIT(merge, m_service.mergePdfs({in}, out));
        const bool merged = QFile::exists(out);
        const bool mergedPasses = merged && qpdfCheckPasses(out);
        const QString lockedOut = file("bad-locked.pdf");
        QFile::remove(lockedOut);
        PDF_AWAIT(lock, m_service.protectPdf(in, lockedOut, QStringLiteral("pw")));
        PDF_AWAIT(text, m_service.extractText(in));
        if (readable) {
            QCOMPARE(count.value.value_or(-1), 2);
            QCOMPARE(text.value.value_or(QString()), QStringLiteral("un\r\ndeux"));
            QVERIFY2(merge.value, qPrintable(merge.error));
            QVERIFY(mergedPasses);
            QVERIFY2(lock.value, qPrintable(lock.error));
            QVERIFY(qpdfCheckPasses(lockedOut, QStringLiteral("pw")));
        } else {
            QVERIFY(!count.value && !count.error.isEmpty());
            // Damage must not be reported as a password problem, even in the row whose document is
            // encrypted, since asking for a password could not help there.
            QVERIFY(!merge.value && !merge.error.isEmpty() && !merge.passwordError);
            QVERIFY(!lock.value && !lock.error.isEmpty());
            QVERIFY(!text.value && !text.error.isEmpty());
            QVERIFY(!merged);
            QVERIFY(!QFile::exists(lockedOut));
        }
    }

    void missingInputAndUnwritableOutputs() {
        const QString good = fixture("good.pdf", PdfFixtures::textDocument({"x"}));
        PDF_AWAIT(missing, m_service.getPageCount(file("absent.pdf")));
        // The message names the file, so that the user can tell which input is missing.
        QVERIFY(missing.error.contains(QStringLiteral("absent.pdf")));

        // A merge does not create missing folders, unlike a split, which makes the folder that it
        // is given.
        PDF_AWAIT(noFolder, m_service.mergePdfs({good}, file("no/such/folder/out.pdf")));
        QVERIFY(!noFolder.error.isEmpty());
        QVERIFY(!QFile::exists(file("no/such/folder/out.pdf")));

        // A regular file where a folder is needed stops every user, root included, so these two
        // failures do not depend on who runs the tests.
        const QString blocker = fixture("blocker", "a file where the folder should be");
        PDF_AWAIT(split, m_service.splitPdf(good, blocker + "/inside"));
        QVERIFY(!split.error.isEmpty());

        // An output that no user can write: its folder is a regular file.
        PDF_AWAIT(unwritable, m_service.protectPdf(good, blocker + "/out.pdf", QStringLiteral("pw")));
        QVERIFY(!unwritable.value);
        QVERIFY(!unwritable.error.isEmpty());
        // The failed operations must not have replaced or emptied the file that stood in their
        // way.
        QFile blocking(blocker);
        QVERIFY(blocking.open(QIODevice::ReadOnly));
        QCOMPARE(blocking.readAll(), QByteArray("a file where the folder should be"));

        // A read-only output keeps its bytes (for users whom permissions stop; root writes anyway).
        const QString readOnly = fixture("readonly.pdf", "keep me");
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
        PDF_AWAIT(denied, m_service.protectPdf(good, readOnly, QStringLiteral("pw")));
        // Restored before the checks, because a failing QVERIFY leaves the test at once and would
        // skip this line.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!denied.value) {
            QVERIFY(!denied.error.isEmpty());
            QFile kept(readOnly);
            QVERIFY(kept.open(QIODevice::ReadOnly));
            QCOMPARE(kept.readAll(), QByteArray("keep me"));
        }
    }
};

// Supplies a main function with a QCoreApplication and no display. That is enough here, since
// pdfAwait only needs an event loop to drive the tasks.
QTEST_GUILESS_MAIN(TestPdfDocuments)
#include "tst_pdf_documents.moc"
