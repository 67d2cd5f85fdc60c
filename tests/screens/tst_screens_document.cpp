// The document screen against the loopback server and the fake platform: the start rule, the download's
// outcomes and what each leaves in the store, the category sheet, rename, delete, open and share, and a
// screen that goes away while it waits.
#include "screens_fixture.h"

#include "pdf_fixtures.h"
#include "screens/document_page.h"
#include "screens/document_page_list.h"
#include "services/document_store.h"

#include <toolkit/bottom_sheet.h>
#include <toolkit/card.h>
#include <toolkit/circular_progress.h>
#include <toolkit/dialog.h>
#include <toolkit/entry_list.h>
#include <toolkit/expandable_card.h>
#include <toolkit/icon_button.h>
#include <toolkit/list_entry.h>
#include <toolkit/scroll_column.h>
#include <toolkit/selectable_text.h>

#include "pdf_rasterizer.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

// The download table carries a whole ScriptedReply as a column. This makes the type known to the
// meta-object system, which keeps the value in the row until QFETCH copies it out. The macro has
// to stay outside the namespace below.
Q_DECLARE_METATYPE(ScriptedReply)

namespace {

// Used for the sign-in and as the owner of the store, so both halves of the fixture speak of the
// same account.
const QString kEmail = QStringLiteral("ana@exemple.fr");
// One count is a string and the other a number, and the sheet has to show both in the same way ("3
// document(s)", "1 document(s)"). The order matters too: the keyboard tests expect "Factures" in
// row 0 and "Santé" in row 1. categorySheet() also compares its row's list with this constant to
// know whether a sheet should open.
const QByteArray kCategories = R"({"ok":true,"categories":[{"id":1,"name":"Factures","document_count":"3"},)"
                               R"({"id":2,"name":"Santé","document_count":1}]})";

// The page count is the number the progress text and the stored image list are checked against:
// pdfOf(40) gives "Page 3 / 40" while the third page is drawn. Each page carries its own number,
// starting at 1, as text.
QByteArray pdfOf(int pages) {
    QList<PdfFixtures::Page> list;
    for (int i = 0; i < pages; ++i) {
        PdfFixtures::Page page;
        page.text = QStringLiteral("Page %1").arg(i + 1);
        list << page;
    }
    return PdfFixtures::document(list);
}

// The account service as the document screen uses it; each answer can be changed by a test.
struct Service {
    ScriptedReply download = ScriptedReply::raw(200, "application/pdf", pdfOf(3));
    QByteArray categoriesBody = kCategories;
    int categoriesStatus = 200;
    // Kept apart from the fixed answer to other posts, so a test can have a category change
    // refused while a rename would still be accepted.
    QByteArray categoryChangeBody = R"({"ok":true})";
    int categoriesDelayMs = 0;

    // The handler keeps a pointer to this object and reads the members at each request. A test may
    // therefore change an answer after the fixture has called serve(), and the object must stay
    // where it is for as long as the server can call the handler.
    void serve(LoopbackServer& server) {
        server.setHandler([this](const RecordedRequest& request) {
            if (request.path == "document_download.php")
                return download;
            if (request.path == "categories.php") {
                ScriptedReply reply = ScriptedReply::json(categoriesStatus, categoriesBody);
                reply.headDelayMs = categoriesDelayMs;
                return reply;
            }
            // A category change and a rename go to the same path, and only the category_only flag
            // in the body tells them apart. This test has to come before the general one below,
            // which would answer ok to a change that the row wants refused.
            if (request.path == "documents.php" && request.json().value("category_only").toBool())
                return ScriptedReply::json(200, categoryChangeBody);
            if (request.path == "documents.php" || request.path == "upload_document.php" ||
                request.path == "document_delete.php")
                return ScriptedReply::json(200, R"({"ok":true})");
            // A path the tests do not foresee gets an error and not an ok, so a wrong request
            // cannot pass for a successful one.
            return ScriptedReply::json(404, R"({"ok":false,"error":"not_found"})");
        });
    }
};

// Without arguments this is a record known only to the server: no PDF path, no images and three
// remote pages. Passing remoteOnly = false gives a local record, whose paths are taken as they
// are; nothing here checks or creates the files.
ScannedDocument document(const QString& pdf = {}, const QStringList& images = {}, bool remoteOnly = true,
                         std::optional<QString> categoryId = QStringLiteral("1"),
                         std::optional<QString> categoryName = QStringLiteral("Factures")) {
    ScannedDocument::Fields f;
    f.id = QStringLiteral("doc-1");
    f.name = QStringLiteral("Facture EDF");
    f.pdfPath = pdf;
    f.imagePaths = images;
    f.ocrText = QStringLiteral("Montant : 78,40 €");
    f.categoryId = std::move(categoryId);
    f.categoryName = std::move(categoryName);
    f.createdAt = *DateTime::parse(u"2024-03-05T10:00:00.000");
    f.remoteOnly = remoteOnly;
    // The flag is part of the loop's condition, so a local document gets an empty list of remote
    // pages and a remote one gets page_number 1 to 3. An empty list is also what a finished
    // download leaves behind, as downloadOutcomes() checks.
    for (int i = 1; i <= 3 && remoteOnly; ++i) {
        QJsonObject page;
        page.insert("page_number", i);
        f.remotePages << page;
    }
    return ScannedDocument(std::move(f));
}

// Each test, and each block of closedWhileWaiting(), makes its own fixture, so scripted answers,
// recorded snacks and the store object do not carry over from one case to the next. The page and
// the test share one store: what the page saves can be read back through stored(), even after the
// page has gone.
struct DocumentFixture : ScreensFixture {
    Service service;
    std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>();
    std::shared_ptr<QStringList> snackTexts;

    DocumentFixture() {
        signIn(QStringLiteral("tok-1"), kEmail);
        // Set before a test can load or save, with the same address as the sign-in just above.
        store->setOwnerEmail(kEmail);
        service.serve(server);
        snackTexts = recordSnacks();
        // The screen below, as the home screen is: the document screen can close itself.
        navigator()->push(new tk::Page(QStringLiteral("Accueil")));
    }

    // The page is handed to the navigator with push(). After a pop() the tests no longer call
    // anything on the returned pointer; at most they compare it, as closed() does.
    DocumentPage* open(const ScannedDocument& shown) {
        auto* page = new DocumentPage(shown, store, api);
        navigator()->push(page);
        return page;
    }
    // Reads the records through the store and not from the page, so a check against it shows what
    // would be there at the next start. A load that does not succeed gives an empty list.
    QList<ScannedDocument> stored() {
        const auto loaded = runTask(store->loadDocuments());
        return TASK_SUCCEEDS(loaded) ? *loaded.value : QList<ScannedDocument>();
    }
    // A document whose files are on the disk (a PDF and one page image).
    ScannedDocument local() {
        // The page image lies beside the PDF and is named page-001.png, the same three-digit
        // pattern that a download writes. With both paths set and remoteOnly false, this is the
        // one kind of record that startRule() expects to open without a download.
        const QString pdf = home.writeFile("Documents/local/document.pdf", pdfOf(1));
        QImage image(20, 28, QImage::Format_RGB32);
        image.fill(Qt::white);
        const QString png = QFileInfo(pdf).absolutePath() + "/page-001.png";
        image.save(png);
        return document(pdf, {png}, false);
    }
    // Sheets and dialogs are looked for under the root, not under the page. The search is repeated
    // until a widget of type T turns up; without a name the first one of that type will do. The
    // result is null when the wait runs out, so callers check it before use.
    template <typename T> T* overlay(const char* name = nullptr) {
        T* found = nullptr;
        waitUntil(
            [&] { return (found = root->findChild<T*>(name ? QString::fromLatin1(name) : QString())); });
        return found;
    }
    // Compares the address only and never looks inside the page, so it also works once the page
    // has been deleted.
    bool closed(DocumentPage* page) {
        return waitUntil([&] { return navigator()->top() != page; });
    }
    // Widgets of an earlier build of the screen go for good (they are deleted later).
    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
};

} // namespace

class TstScreensDocument : public QObject {
    Q_OBJECT
private slots:

    void startRule_data() {
        // The row carries a number and not a document, because the files of a local document need
        // a fixture, and that exists only inside the test function.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("downloads");
        QTest::newRow("only on the server") << 0 << true;
        QTest::newRow("a PDF but no page images") << 1 << true;
        QTest::newRow("page images but no PDF path") << 2 << true;
        QTest::newRow("PDF and page images") << 3 << false;
    }
    void startRule() {
        QFETCH(int, kind);
        QFETCH(bool, downloads);
        DocumentFixture f;
        const ScannedDocument full = f.local();
        // Kinds 1 and 2 each take one half of the local document: its PDF path without images, or
        // its images without a PDF path. The files are on the disk in all four cases, so the
        // download in those two follows from what the record lacks, not from a missing file.
        const ScannedDocument shown = kind == 0   ? document()
                                      : kind == 1 ? document(full.pdfPath(), {}, false)
                                      : kind == 2 ? document(QString(), full.imagePaths(), false)
                                                  : full;
        DocumentPage* page = f.open(shown);
        // Checked before any event is processed: the page must decide on the download while it is
        // being opened, not at some later moment.
        QCOMPARE(page->isBusy(), downloads);
        // The progress indicator is required only when there are no page images to show; for kind
        // 2 the row makes no claim about it.
        if (downloads && shown.imagePaths().isEmpty())
            QVERIFY(page->progressIndicator()->isVisible());
        QVERIFY(waitUntil([&] { return !page->isBusy(); }));
        // Counted after the page has come to rest, so a second download started by mistake would
        // show as 2 and an unwanted one for the complete document as 1.
        QCOMPARE(f.server.count("document_download.php"), downloads ? 1 : 0);
        if (downloads)
            QCOMPARE(f.server.requests("document_download.php")[0].query,
                     QByteArray("client_id=doc-1&kind=pdf"));
    }

    // Download: a document (stored first, not remote), nothing (the message, buttons usable), a failure.
    void downloadOutcomes_data() {
        QTest::addColumn<ScriptedReply>("reply");
        // -1 means that nothing is kept and the record stays remote. 0 means that the PDF is kept
        // and stored although no page could be drawn from it. A positive number is the count of
        // images expected.
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("error");
        QTest::newRow("three pages") << ScriptedReply::raw(200, "application/pdf", pdfOf(3)) << 3
                                     << QString();
        QTest::newRow("not found") << ScriptedReply::json(404, R"({"ok":false})") << -1
                                   << "Impossible de télécharger le document.";
        // A success status with no bytes is reported like a 404: there is no document to show.
        QTest::newRow("empty body") << ScriptedReply::raw(200, "application/pdf", {}) << -1
                                    << "Impossible de télécharger le document.";
        // The reply stops after 200 bytes of a longer PDF. For this row and the dropped connection
        // only the start of the message is given, since the rest comes from the network error; the
        // test compares with startsWith().
        ScriptedReply cut = ScriptedReply::raw(200, "application/pdf", pdfOf(3));
        cut.truncateAt = 200;
        QTest::newRow("cut in the middle") << cut << -1 << "Erreur de téléchargement : ";
        ScriptedReply dropped;
        dropped.drop = true;
        QTest::newRow("connection dropped") << dropped << -1 << "Erreur de téléchargement : ";
        // The status alone does not make a download good: a web page sent with 200 must be refused
        // and must not reach the store.
        QTest::newRow("not a PDF") << ScriptedReply::raw(200, "text/html", "<html>panne</html>") << -1
                                   << "Erreur de téléchargement : Le serveur n’a pas envoyé de PDF.";
        // A PDF's header over a body that no reader can open: kept without pages, and said.
        QTest::newRow("unreadable PDF")
            << ScriptedReply::raw(200, "application/pdf", "%PDF-1.7\n" + QByteArray(4000, 'z')) << 0
            << "Le PDF du document est illisible : aucune page n’a pu être affichée.";
    }
    void downloadOutcomes() {
        QFETCH(ScriptedReply, reply);
        QFETCH(int, pages);
        QFETCH(QString, error);
        DocumentFixture f;
        f.service.download = reply;
        DocumentPage* page = f.open(document());
        QVERIFY(waitUntil([&] { return !page->isBusy(); }));
        // Runs the pending deletions, so that a search by name below finds the widgets of the
        // current build and not those of the one it replaced.
        DocumentFixture::settle();
        const QString pdf = f.home.documentsPath() + "/server_documents/doc-1/document.pdf";
        if (pages < 0) {
            QVERIFY(page->errorText());
            QVERIFY2(page->errorText()->startsWith(error), qPrintable(*page->errorText()));
            QVERIFY(page->findChild<QLabel*>("DocumentErrorText")->isVisible());
            QVERIFY(page->document().remoteOnly());
            QVERIFY(f.stored().isEmpty());
            QVERIFY2(!QFileInfo::exists(pdf), "no half-written PDF under the document's name");
            // A failure must leave the busy state completely. If the buttons stayed disabled, the
            // user could not try again or delete the document.
            for (tk::IconButton* button : page->titleButtons())
                QVERIFY(button->isEnabled());
            QVERIFY(page->openButton()->isEnabled());
            return;
        }
        // No error becomes an empty string here, which matches the empty column of the good row.
        // For the unreadable PDF the whole message is compared, not just its start.
        QCOMPARE(page->errorText().value_or(QString()), error);
        DocumentFixture::settle();
        QCOMPARE(page->document().imagePaths().size(), pages);
        // These two hold even with 0 pages: once the PDF has been kept, the record counts as local
        // and lists no page as still to be drawn.
        QVERIFY(!page->document().remoteOnly());
        QVERIFY(page->document().remotePages().isEmpty());
        QCOMPARE(page->document().pdfPath(), pdf);
        // The download writes a new record, and the category chosen earlier must survive that.
        QCOMPARE(page->document().categoryName(), std::optional<QString>("Factures"));
        // With no page drawn there may be no page list at all, which counts as 0 pages.
        QCOMPARE(page->pageList() ? page->pageList()->pageCount() : 0, pages);
        QCOMPARE(page->findChild<QLabel*>("PageCount")->text(),
                 QString::number(pages) + QStringLiteral(" page(s)"));
        const QList<ScannedDocument> stored = f.stored();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored[0].imagePaths(), page->document().imagePaths());
        // last() must not be called on an empty list, so the row without pages skips this check.
        if (pages > 0)
            QVERIFY(stored[0].imagePaths().last().endsWith("/page-003.png"));
    }

    // The progress names the page being rendered; leaving the screen stops the rendering, and the
    // download ends with the pages written so far, stored.
    void leavingStopsTheRendering() {
        DocumentFixture f;
        f.service.download = ScriptedReply::raw(200, "application/pdf", pdfOf(40));
        // 40 pages at 40 ms each take about 1.6 seconds, which leaves ample time to see page 3
        // announced and leave the screen before the end.
        f.platform.rasterizePageDelayMs = 40;
        DocumentPage* page = f.open(document());
        QVERIFY(waitUntil([&] { return page->progressLabel()->text().startsWith("Page 3 / 40"); }));
        QVERIFY(page->progressIndicator()->value() > 0);
        f.navigator()->pop();
        // The page has been popped, so the store is polled instead: the record appears there once
        // the stopped rendering has been wrapped up.
        QVERIFY(waitUntil([&] { return !f.stored().isEmpty(); }));
        const int written = int(f.stored()[0].imagePaths().size());
        // When page 3 is announced, pages 1 and 2 have been written, hence at least 2. The upper
        // bound shows that the rendering really stopped.
        QVERIFY2(written >= 2 && written < 40, qPrintable(QString::number(written)));
        QVERIFY(QFileInfo::exists(f.stored()[0].pdfPath()));
    }

    // Left at page 3 of 40, the document is stored with its missing pages listed; reopened, the
    // pages are drawn again from the PDF on the disk (no second download) until all 40 are there. A
    // PDF on the disk that cannot be read is downloaded again.
    // A document left in the middle of its rendering is drawn again from the first page whose image is
    // missing or damaged; the images before it stay as they are, and the list is whole and in order.
    void resumedRendering_data() {
        QTest::addColumn<QString>("damage"); // what happens to page 2's image before the reopening
        QTest::newRow("the images there are kept") << "";
        QTest::newRow("a missing image is drawn again, and those after it") << "remove";
        QTest::newRow("a cut image is drawn again, and those after it") << "cut";
        QTest::newRow("an image that is not a PNG is drawn again") << "garble";
    }
    void resumedRendering() {
        QFETCH(QString, damage);
        DocumentFixture f;
        f.service.download = ScriptedReply::raw(200, "application/pdf", pdfOf(40));
        f.platform.rasterizePageDelayMs = 40;
        DocumentPage* page = f.open(document());
        QVERIFY(waitUntil([&] { return page->progressLabel()->text().startsWith("Page 3 / 40"); }));
        f.navigator()->pop();
        QVERIFY(waitUntil([&] { return !f.stored().isEmpty(); }));
        const ScannedDocument partial = f.stored()[0];
        const QStringList earlier = partial.imagePaths();
        QVERIFY(earlier.size() >= 2 && earlier.size() < 40);
        // The record opened had three remote pages, so the 40 come from the PDF being drawn. An
        // unfinished record has this full count beside a shorter list of images; once it is
        // complete the list is empty, as checked further down.
        QCOMPARE(partial.remotePages().size(), 40);
        const QString folder = QFileInfo(partial.pdfPath()).absolutePath();
        QStringList all;
        // The names the finished document must have, page-001.png to page-040.png. The number is
        // padded to three digits, so the names also sort in page order.
        for (int number = 1; number <= 40; ++number)
            all << QDir(folder).filePath(QStringLiteral("page-%1.png").arg(number, 3, 10, QLatin1Char('0')));
        // The images written so far must be the first ones without a gap; otherwise resuming at
        // one page number could not fill the list.
        QCOMPARE(earlier, all.mid(0, earlier.size()));
        // Page 2 is there because at least two images were required above. Damaging the second and
        // not the first also shows that page 1, which comes before it, is left alone.
        QFile second(earlier[1]);
        if (damage == "remove") {
            QVERIFY(second.remove());
        } else if (!damage.isEmpty()) {
            QVERIFY(second.open(QIODevice::ReadWrite));
            QByteArray bytes = second.readAll();
            // Half of the file is kept, so the PNG signature and header are still in place.
            // Looking only at the start of the file would not reveal this damage.
            if (damage == "cut")
                bytes.chop(bytes.size() / 2);
            else
                bytes[8 + 8 + 2] ^= 0x55; // inside the image header: its checksum no longer matches
            // readAll() leaves the position at the end. Without emptying the file, a shorter
            // content would keep the old tail behind it; without going back to 0, the bytes would
            // be written after a gap.
            QVERIFY(second.resize(0));
            QVERIFY(second.seek(0));
            QVERIFY(second.write(bytes) == bytes.size());
            second.close();
        }
        // With two images intact the drawing resumes at page 3. With page 2 damaged it resumes at
        // 2, however many good images follow.
        const int firstMissing = damage.isEmpty() ? int(earlier.size()) + 1 : 2;
        // The modification times are the proof that an image was not drawn again. They are read
        // after the damage, but the damaged page and those after it are never compared with them.
        QList<QDateTime> written;
        for (const QString& image : earlier)
            written << QFileInfo(image).lastModified();

        f.platform.rasterizePageDelayMs = 0;
        const qsizetype callsBefore = f.platform.rasterizeCalls.size();
        page = f.open(partial);
        // Both conditions are needed: the image list must be full and the page at rest, so that
        // the record in the store is the final one when it is read below.
        QVERIFY(
            waitUntil([&] { return page->document().imagePaths().size() == 40 && !page->isBusy(); }, 20s));
        QCOMPARE(f.server.count("document_download.php"), 1);
        QVERIFY(!page->errorText());
        // One call draws the remaining pages in a single run from firstMissing on; there is not
        // one call per missing page.
        QCOMPARE(f.platform.rasterizeCalls.size(), callsBefore + 1);
        QCOMPARE(f.platform.rasterizeCalls.last().firstPage, firstMissing);
        QCOMPARE(page->document().imagePaths(), all);
        QCOMPARE(f.stored()[0].imagePaths(), all);
        QVERIFY(f.stored()[0].remotePages().isEmpty()); // complete: nothing left to draw
        // The images before the first missing one are the files of the first run; the others are new.
        for (int i = 0; i < earlier.size(); ++i) {
            // From the first missing page on, the file must decode as a PNG. For page 2 this shows
            // that the damaged image was really replaced.
            if (i + 1 < firstMissing)
                QCOMPARE(QFileInfo(all[i]).lastModified(), written[i]);
            else
                QVERIFY2(QImage(all[i], "PNG").width() > 0, qPrintable(all[i]));
        }
        // The page is closed before its PDF is overwritten, so that it is not using the file at
        // that moment.
        f.navigator()->pop();
        QVERIFY(f.closed(page));

        // The same partial record over a PDF that is no longer readable: downloaded again, though
        // images of it are there.
        QFile pdf(partial.pdfPath());
        QVERIFY(pdf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first line still looks like a PDF, so the damage shows only when the file is
        // actually read.
        pdf.write("%PDF-1.7\n" + QByteArray(100, 'z'));
        pdf.close();
        // The store holds the complete record by now, but the page is given the earlier partial
        // one again. That puts it back in the unfinished state, this time over the broken PDF.
        page = f.open(partial);
        QVERIFY(
            waitUntil([&] { return f.server.count("document_download.php") == 2 && !page->isBusy(); }, 20s));
        QCOMPARE(page->document().imagePaths(), all);
        // After a download every page is drawn: the images there may be of the earlier PDF.
        QCOMPARE(f.platform.rasterizeCalls.last().firstPage, 1);
    }

    void categorySheet_data() {
        QTest::addColumn<QByteArray>("categories");
        QTest::addColumn<QString>("choice"); // the entry chosen; empty: the sheet is dismissed
        QTest::addColumn<QByteArray>("answer");
        // The ids arrive as numbers but are sent as strings, so the expected text for id 2
        // includes the quotes. No category is the bare word null, which is different from leaving
        // the key out.
        QTest::addColumn<QString>("sent"); // category_id sent as JSON text; empty: nothing sent
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("categoryAfter");
        QTest::newRow("another category")
            << kCategories << "Santé" << QByteArray(R"({"ok":true})") << R"("2")"
            << "Document déplacé dans « Santé »."
            << "Santé";
        QTest::newRow("no category: JSON null")
            << kCategories << "Sans catégorie" << QByteArray(R"({"ok":true})") << "null"
            << "Document retiré de sa catégorie."
            << "";
        // No request is expected, so the answer stays empty: it would never be used.
        QTest::newRow("the current category sends nothing") << kCategories << "Factures" << QByteArray() << ""
                                                            << ""
                                                            << "Factures";
        QTest::newRow("dismissed") << kCategories << "" << QByteArray() << ""
                                   << ""
                                   << "Factures";
        QTest::newRow("refused")
            << kCategories << "Santé" << QByteArray(R"({"ok":false,"error":"forbidden"})") << R"("2")"
            << "Impossible de changer la catégorie : Exception: Le serveur n’a pas accepté le changement."
            << "Factures";
        // Only the JSON value true counts as accepted. The string "true" must be treated like a
        // refusal, and the category must stay as it was.
        QTest::newRow("ok that is not true")
            << kCategories << "Santé" << QByteArray(R"({"ok":"true"})") << R"("2")"
            << "Impossible de changer la catégorie : Exception: Le serveur n’a pas accepté le changement."
            << "Factures";
        QTest::newRow("empty list") << QByteArray(R"({"ok":true,"categories":[]})") << "" << QByteArray()
                                    << ""
                                    << "Aucune catégorie disponible."
                                    << "Factures";
        // Just the beginning of the message is given; what follows the colon describes the parsing
        // error.
        QTest::newRow("garbage list") << QByteArray("<html>oops</html>") << "" << QByteArray() << ""
                                      << "Impossible de changer la catégorie : "
                                      << "Factures";
    }
    void categorySheet() {
        QFETCH(QByteArray, categories);
        QFETCH(QString, choice);
        QFETCH(QByteArray, answer);
        QFETCH(QString, sent);
        QFETCH(QString, snack);
        QFETCH(QString, categoryAfter);
        DocumentFixture f;
        f.service.categoriesBody = categories;
        f.service.categoryChangeBody = answer;
        const ScannedDocument shown = f.local();
        // Saved first, so that the store has a record whose category can change, or stay, and be
        // compared at the end.
        QVERIFY_TASK(runTask(f.store->saveDocument(shown)));
        DocumentPage* page = f.open(shown);
        // The title buttons are used by position in these tests: 0 renames, 1 changes the
        // category, 2 opens the PDF and 4 deletes. Adding or moving a button means changing these
        // numbers.
        page->titleButtons()[1]->click();
        QVERIFY(page->isBusy());
        QVERIFY(!page->titleButtons()[0]->isEnabled());
        // Just the rows with the good list open a sheet. The empty and the garbage list end in a
        // snack, and waiting for a sheet there would only run out the time.
        const bool sheetExpected = categories == kCategories;
        if (sheetExpected) {
            auto* sheet = f.overlay<tk::BottomSheet>("CategorySheet");
            QVERIFY(sheet);
            // One list, as every list: it has the focus on the document's category, the arrows move
            // between its rows, Tab does not, and Enter chooses.
            auto* list = sheet->findChild<tk::EntryList*>("CategorySheetList");
            QVERIFY(list);
            QStringList titles, subtitles;
            for (const tk::ListItem& item : list->items()) {
                titles << item.title;
                subtitles << item.subtitle;
            }
            // "Sans catégorie" is added by the screen after the server's entries and has no count.
            QCOMPARE(titles, (QStringList{"Factures", "Santé", "Sans catégorie"}));
            QCOMPARE(subtitles, (QStringList{"3 document(s)", "1 document(s)", ""}));
            QTRY_COMPARE(QApplication::focusWidget(), list);
            QCOMPARE(list->currentIndex().row(), 0);
            QTest::keyClick(list, Qt::Key_Tab);
            // The rows are drawn by the list and are not widgets of their own, so there is nothing
            // for Tab to stop at between them.
            QVERIFY(!sheet->findChild<tk::ListEntry*>());
            QCOMPARE(list->currentIndex().row(), 0);
            if (choice.isEmpty()) {
                sheet->close();
            } else {
                // The Tab key pressed above may have moved the focus, so it is put back on the
                // list before the arrows are used.
                list->setFocus(Qt::TabFocusReason);
                // Moves down one row at a time until the title matches: "Factures" takes no step,
                // "Santé" one and "Sans catégorie" two. The check that the row number grows ends
                // the test at the last row; without it, a title that is not in the list would make
                // the loop endless.
                while (list->itemAt(list->currentIndex().row())->title != choice) {
                    const int before = list->currentIndex().row();
                    QTest::keyClick(list, Qt::Key_Down);
                    QVERIFY(list->currentIndex().row() > before);
                }
                QTest::keyClick(list, Qt::Key_Return);
            }
        }
        QVERIFY(waitUntil([&] { return !page->isBusy(); }));
        // Gives a request or a snack that should not come the time to appear, since the checks
        // below also have to prove that something did not happen.
        QTest::qWait(50);
        QList<RecordedRequest> moves;
        for (const RecordedRequest& request : f.server.requests("documents.php"))
            if (request.json().contains("category_only"))
                moves << request;
        if (sent.isEmpty()) {
            QVERIFY(moves.isEmpty());
        } else {
            QCOMPARE(moves.size(), 1);
            // The raw text is searched instead of the parsed value, because it keeps the
            // difference between "2" and 2 and between null and a missing key.
            const QByteArray body = moves[0].body;
            QVERIFY2(body.contains("\"category_id\":" + sent.toUtf8()), body.constData());
            QCOMPARE(moves[0].json().value("client_id").toString(), QStringLiteral("doc-1"));
        }
        if (snack.isEmpty())
            QVERIFY2(f.snackTexts->isEmpty(), qPrintable(f.snackTexts->join('|')));
        else
            QVERIFY2(f.snackTexts->size() == 1 && f.snackTexts->first().startsWith(snack),
                     qPrintable(f.snackTexts->join('|')));
        QCOMPARE(page->document().categoryName().value_or(QString()), categoryAfter);
        // The local copy changes only after the server accepted.
        QCOMPARE(f.stored()[0].categoryName().value_or(QString()), categoryAfter);
        QVERIFY(page->titleButtons()[1]->isEnabled());
    }

    // The category chosen with the keyboard from the screen's own entry: the screen is built again
    // with the new category, and the keyboard is on the entry again, not lost.
    void categoryChosenByKeyboardKeepsTheFocus() {
        DocumentFixture f;
        f.service.categoriesBody = kCategories;
        f.service.categoryChangeBody = R"({"ok":true})";
        const ScannedDocument shown = f.local();
        QVERIFY_TASK(runTask(f.store->saveDocument(shown)));
        DocumentPage* page = f.open(shown);
        // The entry shown (a drawing before may leave one that waits for its deletion).
        const auto shownEntry = [page]() -> tk::ListEntry* {
            for (tk::ListEntry* entry : page->findChildren<tk::ListEntry*>("CategoryEntry"))
                if (entry->isVisible())
                    return entry;
            // Between two builds of the screen no entry may be visible; the waits below then
            // simply ask again.
            return nullptr;
        };
        QVERIFY(waitUntil([&] { return !page->isBusy() && shownEntry(); }));
        tk::ListEntry* entry = shownEntry();
        entry->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), entry);
        QTest::keyClick(entry, Qt::Key_Return);
        auto* sheet = f.overlay<tk::BottomSheet>("CategorySheet");
        QVERIFY(sheet);
        auto* list = sheet->findChild<tk::EntryList*>("CategorySheetList");
        QVERIFY(list);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // The list opens on "Factures" in row 0, so one step down reaches "Santé".
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(waitUntil([&] { return !page->isBusy() && page->document().categoryName() == "Santé"; }));
        QTRY_VERIFY(shownEntry() && QApplication::focusWidget() == shownEntry());
        // Compares addresses only; the old entry may already have been deleted and must not be
        // used.
        QVERIFY(shownEntry() != entry); // a new entry, with the new category
    }

    void rename_data() {
        QTest::addColumn<QString>("typed"); // null: "Annuler"
        // Empty means that the name must not change, which covers both the blank and the cancelled
        // row.
        QTest::addColumn<QString>("stored");
        QTest::newRow("a new name, trimmed") << "  Facture mars  "
                                             << "Facture mars";
        QTest::newRow("blanks") << "   "
                                << "";
        QTest::newRow("cancel") << QString() << "";
        // A name is only a title: it is stored and sent as typed, slashes and full length
        // included, and must not take part in building a path.
        QTest::newRow("path characters and a long name")
            << QString("../../x/" + QString(10000, 'n')) << QString("../../x/" + QString(10000, 'n'));
    }
    void rename() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        DocumentFixture f;
        const ScannedDocument shown = f.local();
        QVERIFY_TASK(runTask(f.store->saveDocument(shown)));
        DocumentPage* page = f.open(shown);
        page->titleButtons()[0]->click();
        auto* dialog = f.overlay<tk::Dialog>("RenameDialog");
        QVERIFY(dialog);
        auto* field = dialog->findChild<tk::TextField*>("RenameField");
        QCOMPARE(field->text(), shown.name());
        QVERIFY(field->edit()->hasFocus());
        // Null and blank are different cases here: null presses the first button, whereas blanks
        // are typed and confirmed, and it is the screen that has to turn them down.
        if (typed.isNull()) {
            dialog->findChildren<tk::Button*>().first()->click(); // "Annuler"
        } else {
            field->setText(typed);
            dialog->defaultAction()->click();
        }
        if (stored.isEmpty()) {
            // Nothing is supposed to happen, so there is no event to wait for; the short pause
            // gives a wrong close or request time to show.
            QTest::qWait(100);
            QCOMPARE(f.navigator()->top(), page);
            QCOMPARE(f.stored()[0].name(), shown.name());
            QCOMPARE(f.server.count("documents.php"), 0);
            return;
        }
        QVERIFY(f.closed(page));
        QCOMPARE(f.stored()[0].name(), stored);
        QCOMPARE(f.stored()[0].pdfPath(), shown.pdfPath()); // every other field kept
        QCOMPARE(f.server.requests("documents.php")[0].json().value("title").toString(), stored);
        // The upload follows the title change and may arrive after the screen has closed, hence
        // the wait.
        QVERIFY(waitUntil([&] { return f.server.count("upload_document.php") == 1; }));
        // Nothing was written outside the document's folder.
        QCOMPARE(QDir(f.home.documentsPath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{"local"});
    }

    void deleteDocument_data() {
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("serverStatus");
        QTest::newRow("confirmed") << true << 200;
        QTest::newRow("confirmed, the server fails") << true << 500;
        QTest::newRow("cancelled") << false << 200;
    }
    void deleteDocument() {
        QFETCH(bool, confirm);
        QFETCH(int, serverStatus);
        DocumentFixture f;
        // The failure is queued for this one path, and the answers for the other paths stay as the
        // service gives them.
        if (serverStatus != 200)
            f.server.enqueue("document_delete.php", ScriptedReply::json(serverStatus, "{}"));
        const ScannedDocument shown = f.local();
        QVERIFY_TASK(runTask(f.store->saveDocument(shown)));
        DocumentPage* page = f.open(shown);
        page->titleButtons()[4]->click();
        auto* dialog = f.overlay<tk::Dialog>();
        QVERIFY(dialog);
        QVERIFY(dialog->findChild<QLabel*>());
        if (confirm)
            dialog->defaultAction()->click();
        else
            dialog->findChildren<tk::Button*>().first()->click();
        if (!confirm) {
            QTest::qWait(100);
            QCOMPARE(f.navigator()->top(), page);
            QVERIFY(QFileInfo::exists(shown.pdfPath()));
            QCOMPARE(f.server.count("document_delete.php"), 0);
            return;
        }
        // The same result is expected with status 200 and 500: the record and its files go from
        // this computer whatever the server answers, and the request is still sent once.
        QVERIFY(f.closed(page));
        QVERIFY(f.stored().isEmpty());
        QVERIFY(!QFileInfo::exists(shown.pdfPath()));
        QVERIFY(!QFileInfo::exists(shown.imagePaths()[0]));
        QCOMPARE(f.server.count("document_delete.php"), 1);
        QCOMPARE(f.server.requests("document_delete.php")[0].json().value("client_id").toString(),
                 QStringLiteral("doc-1"));
    }

    // Open and share: the file handed over; without a PDF a download first, and when there is still
    // none, the messages.
    void openAndShare() {
        DocumentFixture f;
        const ScannedDocument shown = f.local();
        DocumentPage* page = f.open(shown);
        page->openButton()->click();
        QVERIFY(waitUntil([&] { return f.platform.openedFiles.size() == 1; }));
        QCOMPARE(f.platform.openedFiles[0].path, shown.pdfPath());
        QCOMPARE(f.platform.openedFiles[0].contentType, QStringLiteral("application/pdf"));
        // Two kinds of failure are tried in turn: first the platform reports that the file was not
        // opened and gives a reason, then the call itself fails. Both must end in the same kind of
        // message, and the screen must stay usable for the next click.
        f.platform.openFileResult = FileOpenResult{false, QStringLiteral("aucune application.")};
        page->titleButtons()[2]->click();
        QVERIFY(waitUntil([&] { return f.snackTexts->size() == 1; }));
        QCOMPARE(f.snackTexts->last(), QStringLiteral("Impossible d’ouvrir le PDF : aucune application."));
        f.platform.failOpenFile = true;
        page->openButton()->click();
        QVERIFY(waitUntil([&] { return f.snackTexts->size() == 2; }));
        QCOMPARE(f.snackTexts->last(), QStringLiteral("Impossible d’ouvrir le PDF : opener crashed"));
        page->shareButton()->click();
        QVERIFY(waitUntil([&] { return f.platform.shares.size() == 1; }));
        QCOMPARE(f.platform.shares[0].paths, QStringList{shown.pdfPath()});
        QCOMPARE(f.platform.shares[0].text, shown.name());
        // The PDF was on the disk throughout, so neither opening nor sharing had a reason to ask
        // the server.
        QCOMPARE(f.server.count("document_download.php"), 0);
    }

    void openAndShareWithoutPdf_data() {
        QTest::addColumn<bool>("share");
        QTest::addColumn<QString>("snack");
        QTest::newRow("open") << false << "PDF indisponible.";
        QTest::newRow("share") << true << "Fichier PDF indisponible.";
    }
    void openAndShareWithoutPdf() {
        QFETCH(bool, share);
        QFETCH(QString, snack);
        DocumentFixture f;
        f.service.download = ScriptedReply::json(404, "{}");
        // A local document whose PDF was deleted behind the program's back.
        const ScannedDocument full = f.local();
        QFile::remove(full.pdfPath());
        DocumentPage* page = f.open(full);
        // The record still names a PDF and an image, and the start rule goes by the record. The
        // missing file is noticed only when a button needs it, and that click starts the one
        // download counted below.
        QVERIFY(!page->isBusy());
        (share ? page->shareButton() : page->openButton())->click();
        QVERIFY(waitUntil([&] { return !f.snackTexts->isEmpty(); }));
        QCOMPARE(f.snackTexts->last(), snack);
        QCOMPARE(f.server.count("document_download.php"), 1);
        QVERIFY(f.platform.openedFiles.isEmpty() && f.platform.shares.isEmpty());
        // The snack answers the click, while the failed download leaves its own message on the
        // page; both are expected.
        QCOMPARE(*page->errorText(), QStringLiteral("Impossible de télécharger le document."));
    }

    // A screen closed while its download or its category list waits: nothing touches it afterwards;
    // a download that completes is still stored.
    void closedWhileWaiting() {
        {
            DocumentFixture f;
            f.service.download.headDelayMs = 300;
            f.open(document());
            // The page is left only after the request has reached the server, whose answer is then
            // held back for 300 ms. The download is therefore under way when the screen goes.
            QVERIFY(waitUntil([&] { return f.server.count("document_download.php") == 1; }));
            f.navigator()->pop();
            QVERIFY(waitUntil([&] { return !f.stored().isEmpty(); }));
            QVERIFY(f.snackTexts->isEmpty());
        }
        {
            DocumentFixture f;
            f.service.categoriesDelayMs = 300;
            const ScannedDocument shown = f.local();
            DocumentPage* page = f.open(shown);
            page->titleButtons()[1]->click();
            f.navigator()->pop();
            // Longer than the 300 ms delay, so the category list has arrived by now and found no
            // screen to open its sheet for.
            QTest::qWait(500);
            QVERIFY(!f.root->findChild<tk::BottomSheet*>());
            QVERIFY(f.snackTexts->isEmpty());
        }
        {
            DocumentFixture f;
            const ScannedDocument shown = f.local();
            DocumentPage* page = f.open(shown);
            page->titleButtons()[1]->click();
            auto* sheet = f.overlay<tk::BottomSheet>("CategorySheet");
            QVERIFY(sheet);
            f.navigator()->pop();
            // The sheet is still there after its screen has gone and is now closed with a choice.
            // That choice must not lead to a request or a message.
            sheet->close(QVariant(1));
            QTest::qWait(100);
            QCOMPARE(f.server.count("documents.php"), 0);
            QVERIFY(f.snackTexts->isEmpty());
        }
    }

    // A long document is one widget whatever its length: only the pages near the view are decoded,
    // and scrolling through it keeps the decoded pages within the budget, dropping those left behind.
    void longDocumentDecodesNearTheView() {
        DocumentFixture f;
        const QString folder = f.home.documentsPath() + "/long";
        QDir().mkpath(folder);
        QImage scan(200, 280, QImage::Format_RGB32);
        QStringList images;
        for (int i = 1; i <= 80; ++i) {
            // The hue runs from 4 to 320, within the range of fromHsv(), and gives each page a
            // different colour.
            scan.fill(QColor::fromHsv(i * 4, 40, 250));
            images << folder + QStringLiteral("/page-%1.png").arg(i, 3, 10, QChar('0'));
            QVERIFY(scan.save(images.last()));
        }
        const qint64 pageBytes = scan.sizeInBytes();
        // The budget is static and so applies to page lists in other tests as well; the last line
        // of this test sets it to 128 MiB. One scan takes 200 x 280 x 4 = 224,000 bytes, so six of
        // them allow 1,344,000.
        DocumentPageList::setMemoryBudget(6 * pageBytes);
        // The PDF is not there: nothing is drawn from it, and nothing is downloaded either.
        DocumentPage* page = f.open(document(folder + "/document.pdf", images, false));
        DocumentPageList* list = page->pageList();
        QVERIFY(list);
        QCOMPARE(list->pageCount(), 80);
        // The pages are painted by the list itself. A widget for each page would make a long
        // document costly to build and lay out.
        QVERIFY(list->findChildren<QWidget*>().isEmpty());
        QVERIFY(waitUntil([&] { return list->isDecoded(0); }));
        QVERIFY2(list->decodedPages() <= 4, qPrintable(QString::number(list->decodedPages())));

        QScrollBar* bar = page->column()->verticalScrollBar();
        for (int step = 0; step <= 20; ++step) {
            // Multiplying before dividing keeps the steps even in whole numbers and makes step 20
            // land exactly on the maximum.
            bar->setValue(bar->maximum() * step / 20);
            const QPoint middle =
                list->mapFrom(page->column()->viewport(), page->column()->viewport()->rect().center());
            // The middle of the view is converted to the list's own coordinates, so the page asked
            // for is the one the user is looking at after the jump.
            const int shown = list->pageAt(middle.y());
            QVERIFY2(waitUntil([&] { return list->isDecoded(shown); }), qPrintable(QString::number(shown)));
            QVERIFY2(list->cachedBytes() <= 6 * pageBytes,
                     qPrintable(QStringLiteral("%1 bytes at page %2").arg(list->cachedBytes()).arg(shown)));
        }
        // At the bottom the last page, index 79, is decoded and the first one has been dropped, so
        // the cache follows the view and does not simply keep what came first.
        QVERIFY(list->isDecoded(79));
        QVERIFY(!list->isDecoded(0));
        QVERIFY(f.platform.renderPageCalls.isEmpty());
        QVERIFY(f.platform.rasterizeCalls.isEmpty());
        DocumentPageList::setMemoryBudget(128ll * 1024 * 1024);
    }

    // With the PDF on the disk, the pages in view are drawn from it at the width they are shown
    // (pixel ratio included). Ctrl+= zooms (the pages wider than their card, scrolled sideways, drawn
    // again at their new width), Ctrl+0 fits them to the card's width again.
    void sharpPagesAndZoom() {
        DocumentFixture f;
        const QString folder = f.home.documentsPath() + "/sharp";
        const QString pdf = f.home.writeFile("Documents/sharp/document.pdf", pdfOf(2));
        // The images are made by calling the rasterizer directly and not through the fake
        // platform, so the calls recorded there are those of the screen alone.
        const plivora::RasterizeResult pages = plivora::rasterizePdf(pdf, 72, folder, "page-", 3);
        QCOMPARE(pages.written.size(), 2);
        DocumentPage* page = f.open(document(pdf, pages.written, false));
        DocumentPageList* list = page->pageList();
        QVERIFY(list);
        QVERIFY(waitUntil([&] { return list->isSharp(0); }));
        const auto* card = page->findChild<tk::Card*>("PagesCard");
        const QMargins margins = card->contentLayout()->contentsMargins();
        // The width a page has at zoom 1: the card without its layout margins. The later widths
        // are worked out from it.
        const int fit = card->width() - margins.left() - margins.right();
        QCOMPARE(list->pageRect(0).width(), fit);
        QCOMPARE(f.platform.renderPageCalls.first().pdfPath, pdf);
        QCOMPARE(f.platform.renderPageCalls.first().page, 0);
        // Rounded up to whole device pixels, so the drawing is never narrower than the place it
        // fills: a width of 401 at a ratio of 1.5 gives 601.5 and therefore 602.
        QCOMPARE(f.platform.renderPageCalls.first().width, qCeil(fit * list->devicePixelRatioF()));

        // Remembered so that the wait below accepts only a drawing made after the zoom, not one
        // left from the first display.
        const int calls = int(f.platform.renderPageCalls.size());
        QTest::keyClick(page->column(), Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(page->zoom(), 1.25);
        QVERIFY(waitUntil([&] { return list->pageRect(0).width() == qRound(fit * 1.25); }));
        QVERIFY(waitUntil([&] { return page->column()->horizontalScrollBar()->maximum() > 0; }));
        QVERIFY(waitUntil([&] {
            return f.platform.renderPageCalls.size() > calls &&
                   f.platform.renderPageCalls.last().width ==
                       qCeil(qRound(fit * 1.25) * list->devicePixelRatioF());
        }));
        // Two steps down from 1.25 pass through 1.0 and end at 0.8, as each step multiplies or
        // divides by 1.25.
        QTest::keyClick(page->column(), Qt::Key_Minus, Qt::ControlModifier);
        QTest::keyClick(page->column(), Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(page->zoom(), 0.8);
        QVERIFY(waitUntil([&] { return list->pageRect(0).width() == qRound(fit * 0.8); }));
        QTest::keyClick(page->column(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(page->zoom(), 1.0);
        // At zoom 1 the page fits its card exactly, so the sideways scroll range must be gone as
        // well as the extra width.
        QVERIFY(waitUntil([&] {
            return list->pageRect(0).width() == fit && page->column()->horizontalScrollBar()->maximum() == 0;
        }));
    }

    // The extracted text: a card that starts collapsed, with the whole text selectable; none for blanks.
    void extractedText() {
        DocumentFixture f;
        const ScannedDocument shown = f.local();
        DocumentPage* page = f.open(shown);
        auto* card = page->findChild<tk::ExpandableCard*>("OcrCard");
        QVERIFY(card);
        QVERIFY(!card->isExpanded());
        card->setExpanded(true);
        auto* text = page->findChild<tk::SelectableText*>("OcrText");
        QVERIFY(text);
        QCOMPARE(text->text(), shown.ocrText());
        QVERIFY(text->textInteractionFlags() & Qt::TextSelectableByMouse);
        f.navigator()->pop();
        ScannedDocument::Fields blank = shown.fields();
        // Spaces, a line break and a tab count as no text: a card that opens onto nothing visible
        // would be of no use.
        blank.ocrText = QStringLiteral(" \n\t ");
        DocumentPage* second = f.open(ScannedDocument(blank));
        QVERIFY(!second->findChild<tk::ExpandableCard*>("OcrCard"));
        // The rest of the screen is still built when the text card is left out.
        QCOMPARE(second->findChild<tk::ListEntry*>("CategoryEntry")->subtitle(), QStringLiteral("Factures"));
    }

    // The text read on this computer stands in for a blank server text, and the card says where it
    // comes from; the server's text, when there is one, wins and has no such line.
    void recognisedText() {
        DocumentFixture f;
        ScannedDocument::Fields blank = f.local().fields();
        blank.ocrText = QStringLiteral(" ");
        DocumentPage* page = f.open(ScannedDocument(blank));
        page->setRecognisedText(QStringLiteral("Quittance de loyer"));
        auto* card = page->findChild<tk::ExpandableCard*>("OcrCard");
        QVERIFY(card);
        QCOMPARE(card->header()->title(), QStringLiteral("Texte extrait (OCR)"));
        QCOMPARE(card->header()->subtitle(), QStringLiteral("Texte reconnu sur cet ordinateur"));
        QCOMPARE(card->header()->accessibleDescription(), QStringLiteral("Texte reconnu sur cet ordinateur"));
        card->setExpanded(true);
        QCOMPARE(page->findChild<tk::SelectableText*>("OcrText")->text(),
                 QStringLiteral("Quittance de loyer"));
        QCOMPARE(page->document().ocrText(), QStringLiteral(" ")); // the record keeps the server's text
        f.navigator()->pop();
        // A second page whose record has its own text. It gets the same recognised text, which
        // must change neither the card's content nor its subtitle.
        DocumentPage* served = f.open(f.local());
        served->setRecognisedText(QStringLiteral("Quittance de loyer"));
        card = served->findChild<tk::ExpandableCard*>("OcrCard");
        QVERIFY(card);
        QCOMPARE(card->header()->subtitle(), QString());
        card->setExpanded(true);
        QCOMPARE(served->findChild<tk::SelectableText*>("OcrText")->text(),
                 QStringLiteral("Montant : 78,40 €"));
    }
};

// Creates the QApplication that the widgets need and runs the private slots, each with the rows of
// its _data function. The class with Q_OBJECT is defined in this source file, so the generated moc
// code has to be included after it; without that the program would not link.
QTEST_MAIN(TstScreensDocument)
#include "tst_screens_document.moc"
