// The import of PDFs of this computer into the account, against the loopback server with the real PDF
// worker and the real page rasteriser: what is sent for a typed PDF and a scan, the line of a file that
// cannot be sent, a file imported twice, a cancel.
#include "api_fixture.h"
#include "fake_platform.h"
#include "pdf_fixtures.h"
#include "services/document_import.h"
#include "services/document_store.h"

#include <QDir>
#include <QSignalSpy>

namespace {

// One field of an upload. The disposition is the header's value without its name, for example
// form-data; name="client_id", and the body is the raw bytes, so a PDF or an image can be compared
// as it was sent.
struct FormPart {
    QByteArray disposition;
    QByteArray body;
};

// The parts of a multipart/form-data body, split on the boundary its Content-Type names.
QList<FormPart> partsOf(const RecordedRequest& request) {
    const QByteArray type = request.header("Content-Type");
    // The 9 is the length of "boundary=". The rest of the header is taken whole, so the boundary
    // has to be its last parameter.
    QByteArray boundary = type.mid(type.indexOf("boundary=") + 9);
    // The header may quote the boundary, but the delimiters in the body do not carry the quotes;
    // left in, they would make every search fail.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = "--" + boundary;
    QList<FormPart> parts;
    qsizetype at = request.body.indexOf(delimiter);
    // Each turn takes what lies between two neighbouring delimiters. The closing one begins with
    // the same bytes, so it ends the last part, and the next search finds nothing and stops the
    // loop.
    while (at >= 0) {
        const qsizetype next = request.body.indexOf(delimiter, at + delimiter.size());
        if (next < 0)
            break;
        // Leaves out the line break after the delimiter and the one before the next. With a
        // delimiter of 3 bytes at 0 and the next at 20, it takes 13 bytes from offset 5, up to 17;
        // bytes 18 and 19 are the CRLF that belongs to the delimiter and not to the content.
        const QByteArray chunk =
            request.body.mid(at + delimiter.size() + 2, next - at - delimiter.size() - 4);
        const qsizetype headEnd = chunk.indexOf("\r\n\r\n");
        FormPart part;
        // Splitting on the line feed leaves a carriage return on each line, hence the trimming.
        // The 20 below is the length of "content-disposition:".
        for (const QByteArray& line : chunk.left(headEnd).split('\n'))
            if (line.trimmed().toLower().startsWith("content-disposition:"))
                part.disposition = line.trimmed().mid(20).trimmed();
        // Skips the 4 bytes of the blank line that ends the headers. Only the first blank line
        // counts, so one inside the content stays in the body.
        part.body = chunk.mid(headEnd + 4);
        parts.append(part);
        at = next;
    }
    return parts;
}

// The document folders under server_documents/.
QStringList documentFolders(const TestHome& home) {
    // The dot entries have to be left out, as the tests compare the number of folders with 0. A
    // directory that does not exist also gives an empty list.
    return QDir(home.documentsPath() + "/server_documents").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// Joins the signed-in client of ApiFixture with a store and an importer of its own. The
// constructor prepares everything up to the question about limits; a test then queues the replies
// its files need and calls run().
struct ImportFixture : ApiFixture {
    FakePlatform platform;
    DocumentStore store;
    // Built from the store, so it has to stay declared after it: members are built in the order of
    // declaration and destroyed in reverse.
    DocumentImport import{*api, store};

    // `limit`: what the service answers when asked for its upload limit (an older one answers 404).
    explicit ImportFixture(qint64 limit = 256 * 1024 * 1024, int pages = 5000) {
        store.setOwnerEmail("ana@exemple.fr");
        signIn();
        // The limits are asked on the same path as the uploads. This reply is queued in the
        // constructor so that it comes before the upload replies a test adds.
        server.enqueue("upload_document.php",
                       ScriptedReply::json(200, QJsonDocument(QJsonObject{{"ok", true},
                                                                          {"max_upload_bytes", limit},
                                                                          {"max_pages", pages}})
                                                    .toJson()));
    }
    // The requests that send something: descriptions and uploads (the limit is asked with a GET).
    int sent() const {
        // A file that went through counts as 2, one description and one upload; a file refused
        // beforehand must leave this at 0.
        int posts = server.count("documents.php");
        for (const RecordedRequest& request : server.requests("upload_document.php"))
            posts += request.method == "POST" ? 1 : 0;
        return posts;
    }
    // Queues the two replies one file consumes, a description and then its upload. Call it before
    // run(), with the number of files expected to be sent and not the number given.
    void acceptUploads(int count) {
        for (int i = 0; i < count; ++i) {
            server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
            server.enqueue("upload_document.php", ScriptedReply::json(200, R"({"ok":true,"files":2})"));
        }
    }
    // The long limit leaves room for the real PDF work. A task that did not succeed gives an empty
    // list, so callers check the size, or use value(0), before they index.
    QList<DocumentImport::Outcome> run(const QStringList& paths) {
        auto outcome = runTask(import.run(paths), 180s);
        return TASK_SUCCEEDS(outcome) ? *outcome.value : QList<DocumentImport::Outcome>();
    }
};

} // namespace

// Each test follows files through run(), which gives one outcome per path in the order given: a
// document, an error to show, or a cancelled mark. The outcome is then compared with what the
// server recorded and with the folders on disk, because a file that was not imported must leave
// neither a request nor a folder behind, unless the server itself refused it.
class TstDocumentImport : public QObject {
    Q_OBJECT
private slots:
    void sendsATypedPdfAndAScanAndTellsTheLockedOne() {
        ImportFixture f;
        // Set before the import, since the category is expected both in the description and as a
        // field of the upload.
        QVERIFY_TASK(runTask(f.store.setDefaultCategoryId(QStringLiteral("c7"))));
        const QString typed = PdfFixtures::save(f.home.path() + "/in/Bulletin de paie.pdf",
                                                PdfFixtures::textDocument({"Bulletin de salaire", "Mars"}));
        const QString scan = PdfFixtures::save(f.home.path() + "/in/facture.scan.pdf",
                                               PdfFixtures::scannedTextDocument({"Facture de chauffage"}));
        const QString locked =
            PdfFixtures::save(f.home.path() + "/in/secret.pdf",
                              PdfFixtures::encrypted(PdfFixtures::textDocument({"Confidentiel"}),
                                                     {"motdepasse", "motdepasse", 6}));
        // Replies for two files out of three, as the locked one must send nothing. It stands in
        // the middle to show that its refusal does not stop the scan after it.
        f.acceptUploads(2);
        // The spy has to exist before the run, or the signals would be missed.
        QSignalSpy progress(&f.import, &DocumentImport::progressed);

        const QList<DocumentImport::Outcome> outcomes = f.run({typed, locked, scan});
        QCOMPARE(outcomes.size(), 3);
        QVERIFY2(outcomes[0].error.isEmpty(), qPrintable(outcomes[0].error));
        QVERIFY2(outcomes[2].error.isEmpty(), qPrintable(outcomes[2].error));
        QCOMPARE(outcomes[1].error,
                 QStringLiteral("« secret.pdf » est protégé par un mot de passe : retirez-le "
                                "d’abord avec les outils PDF."));
        QVERIFY(!outcomes[1].document);

        QCOMPARE(f.server.count("documents.php"), 2);
        // A copy, so that the GET can be taken off the front. After that uploads[i] and
        // descriptions[i] belong to the same file.
        QList<RecordedRequest> uploads = f.server.requests("upload_document.php");
        QCOMPARE(uploads.size(), 3);
        QCOMPARE(uploads.takeFirst().method, QByteArray("GET")); // the service's limit, asked once
        const QList<RecordedRequest> descriptions = f.server.requests("documents.php");
        // Each string given to textDocument makes a page, hence 2 for the typed PDF. The title
        // drops only the last extension: facture.scan.pdf becomes facture.scan.
        const struct {
            QString name;
            int pages;
            QString word;
        } expected[] = {{"Bulletin de paie", 2, "Bulletin"}, {"facture.scan", 1, QString()}};
        for (int i = 0; i < 2; ++i) {
            // There are three outcomes but two sent files, so the second sent file is outcome 2;
            // outcome 1 is the locked one and has no document.
            const ScannedDocument document = *outcomes[i == 0 ? 0 : 2].document;
            const QJsonObject description = descriptions[i].json();
            QCOMPARE(description.value("client_id").toString(), document.id());
            QCOMPARE(description.value("title").toString(), expected[i].name);
            QCOMPARE(description.value("page_count").toInt(), expected[i].pages);
            QCOMPARE(description.value("category_id").toString(), QStringLiteral("c7"));
            // The text layer; a scan goes without text, which is read once it is in the library.
            const QString text = description.value("ocr_text").toString();
            if (expected[i].word.isEmpty())
                QVERIFY2(text.trimmed().isEmpty(), qPrintable(text));
            else
                QVERIFY2(text.contains(expected[i].word, Qt::CaseInsensitive), qPrintable(text));

            const QString folder = f.home.documentsPath() + "/server_documents/" + document.id();
            QCOMPARE(document.pdfPath(), folder + "/document.pdf");
            const QList<FormPart> parts = partsOf(uploads[i]);
            // Three fixed parts, client_id, category_id and pdf, then an image for each page: 5
            // for the typed PDF and 4 for the scan.
            QCOMPARE(parts.size(), 3 + expected[i].pages);
            QCOMPARE(parts[0].disposition, QByteArray(R"(form-data; name="client_id")"));
            QCOMPARE(parts[0].body, document.id().toUtf8());
            QCOMPARE(parts[1].disposition, QByteArray(R"(form-data; name="category_id")"));
            QCOMPARE(parts[1].body, QByteArray("c7"));
            QCOMPARE(parts[2].disposition, QByteArray(R"(form-data; name="pdf"; filename="document.pdf")"));
            QVERIFY(parts[2].body.startsWith("%PDF-"));
            QCOMPARE(parts[3].disposition,
                     QByteArray(R"(form-data; name="images[]"; filename="page-001.png")"));
            QVERIFY(parts[3].body.startsWith("\x89PNG"));
            QCOMPARE(f.platform.rasterizeCalls[i].dpi, 72.0);
        }
        // Only the scan is waiting; the typed PDF already went with its text layer.
        QCOMPARE(DocumentImport::awaitingText(f.store), QStringList{outcomes[2].document->id()});
        // Both are in the local library with their files.
        const auto stored = runTask(f.store.loadDocuments());
        QVERIFY_TASK(stored);
        QCOMPARE(stored.value->size(), 2);
        // Two page images and one, added up so that the check does not depend on the order in
        // which the store lists the documents.
        QCOMPARE(stored.value->at(0).imagePaths().size() + stored.value->at(1).imagePaths().size(), 3);
        // The locked file left no folder; the page of the file being prepared was told.
        QCOMPARE(documentFolders(f.home).size(), 2);
        // The four values are the file's number counted from 1, the number of files, the page and
        // the page count. The signal looked for, 1, 3, 2, 2, is page 2 of 2 in the first of three
        // files.
        bool toldPage = false;
        for (const QList<QVariant>& signal : progress)
            toldPage = toldPage || (signal[0].toInt() == 1 && signal[1].toInt() == 3 &&
                                    signal[2].toInt() == 2 && signal[3].toInt() == 2);
        QVERIFY(toldPage);

        // The same bytes again, under another name, are told by their digest and not sent.
        QFile::copy(typed, f.home.path() + "/in/copie.pdf");
        const QList<DocumentImport::Outcome> again = f.run({f.home.path() + "/in/copie.pdf"});
        QCOMPARE(again.size(), 1);
        // The message names the title already in the library, not the name of the copy.
        QCOMPARE(again[0].error,
                 QStringLiteral("Ce PDF est déjà dans la bibliothèque : « Bulletin de paie »."));
        QCOMPARE(f.server.count("documents.php"), 2);
        QCOMPARE(documentFolders(f.home).size(), 2);
    }

    // A scan goes without text; the text read later on this computer is sent with its description, and
    // the document awaits it until the service has taken it.
    void aScanAwaitsItsTextUntilTheServiceHasIt() {
        ImportFixture f;
        const QString scan = PdfFixtures::save(f.home.path() + "/in/quittance.pdf",
                                               PdfFixtures::scannedTextDocument({"Quittance de loyer"}));
        f.acceptUploads(1);
        const QList<DocumentImport::Outcome> outcomes = f.run({scan});
        QVERIFY(outcomes.value(0).document);
        const ScannedDocument document = *outcomes[0].document;
        QCOMPARE(DocumentImport::awaitingText(f.store), QStringList{document.id()});

        // A refusal ends the task normally with false, and the document must remain in the
        // awaiting list, or its text would not be offered again.
        f.server.enqueue("documents.php", ScriptedReply::json(500, R"({"ok":false,"error":"Panne"})"));
        const auto refused = runTask(DocumentImport::sendRecognisedText(
            *f.api, f.store, document, QStringLiteral("Quittance de loyer")));
        QVERIFY_TASK(refused);
        QVERIFY(!*refused.value);
        QCOMPARE(DocumentImport::awaitingText(f.store), QStringList{document.id()});

        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        const auto sent = runTask(DocumentImport::sendRecognisedText(*f.api, f.store, document,
                                                                     QStringLiteral("Quittance de loyer")));
        QVERIFY_TASK(sent);
        QVERIFY(*sent.value);
        // The last of three descriptions: the one of the import, the refused one and this one. It
        // carries the same client_id and title as the import, so only the text is new.
        const QJsonObject description = f.server.requests("documents.php").last().json();
        QCOMPARE(description.value("client_id").toString(), document.id());
        QCOMPARE(description.value("title").toString(), QStringLiteral("quittance"));
        QCOMPARE(description.value("ocr_text").toString(), QStringLiteral("Quittance de loyer"));
        // The document leaves the list only now, after an accepted answer.
        QVERIFY(DocumentImport::awaitingText(f.store).isEmpty());
        // A synchronisation from the local library now sends the text, not the blank one over it.
        const auto stored = runTask(f.store.loadDocuments());
        QVERIFY_TASK(stored);
        QCOMPARE(stored.value->size(), 1);
        QCOMPARE(stored.value->first().ocrText(), QStringLiteral("Quittance de loyer"));
    }

    // A maxUpload of 1 is not a limit but a mark for the fixture's usual 256 MiB, which
    // refusesBeforeSending() puts in its place. A real limit in a row therefore has to be above 1.
    // The error column holds only the start of the message, as some messages go on with details.
    void refusesBeforeSending_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("maxUpload");
        QTest::addColumn<int>("maxPages");
        QTest::addColumn<QString>("error");
        const QByteArray typed = PdfFixtures::textDocument({"Avis d'imposition"});
        const int pages = 5000;
        QTest::newRow("not a pdf") << QByteArray("Bonjour, ceci est du texte.\n") << qint64(1) << pages
                                   << QStringLiteral("« avis.pdf » n’est pas un PDF.");
        QTest::newRow("damaged") << QByteArray("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\n%%EOF")
                                 << qint64(1) << pages << QStringLiteral("« avis.pdf » est endommagé : ");
        QTest::newRow("more pages than the service takes")
            << PdfFixtures::textDocument({"Page un", "Page deux"}) << qint64(1) << 1
            << QStringLiteral("« avis.pdf » a trop de pages pour le service (1 au plus).");
        // The PDF fits the limit the service tells, its page images do not: refused once they are
        // drawn, before the upload.
        QTest::newRow("upload larger than the service takes")
            << typed << qint64(typed.size() + 100) << pages
            << QStringLiteral("« avis.pdf » est trop volumineux pour le service");
    }
    void refusesBeforeSending() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, maxUpload);
        QFETCH(int, maxPages);
        QFETCH(QString, error);
        // Turns the mark back into a limit: 1 gives 268435456 bytes, while the size of the typed
        // PDF plus 100 is passed on as it is.
        ImportFixture f(maxUpload > 1 ? maxUpload : 256 * 1024 * 1024, maxPages);
        const QString path = PdfFixtures::save(f.home.path() + "/in/avis.pdf", bytes);
        const QList<DocumentImport::Outcome> outcomes = f.run({path});
        QCOMPARE(outcomes.size(), 1);
        QVERIFY2(outcomes[0].error.startsWith(error), qPrintable(outcomes[0].error));
        // Neither a description nor an upload went out. The description matters as much as the
        // file: sent alone, it would announce a document whose PDF does not follow.
        QCOMPARE(f.sent(), 0);
        QCOMPARE(documentFolders(f.home).size(), 0);
    }

    void tellsTheServersRefusalAndKeepsNoFiles() {
        ImportFixture f;
        const QString path =
            PdfFixtures::save(f.home.path() + "/in/avis.pdf", PdfFixtures::textDocument({"Avis"}));
        // The description is accepted and the upload refused, so the failure comes at the last
        // step. The server's own sentence must end up in the message, and the prepared folder must
        // go.
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        f.server.enqueue("upload_document.php",
                         ScriptedReply::json(413, R"({"ok":false,"error":"Envoi trop volumineux."})"));
        const QList<DocumentImport::Outcome> outcomes = f.run({path});
        QCOMPARE(outcomes.size(), 1);
        QCOMPARE(outcomes[0].error,
                 QStringLiteral("« avis.pdf » n’a pas été envoyé : Envoi trop volumineux."));
        QCOMPARE(documentFolders(f.home).size(), 0);
        // Not taken as imported: a second try is sent.
        f.acceptUploads(1);
        // The same path and the same bytes as before: had the digest been kept after the failure,
        // this would be told as already in the library.
        QVERIFY(f.run({path}).value(0).document.has_value());
    }

    void aCancelledFileIsNotSentAndLeavesNoFiles() {
        ImportFixture f;
        const QString first = PdfFixtures::save(f.home.path() + "/in/a.pdf",
                                                PdfFixtures::scannedTextDocument({"Quittance de loyer"}));
        const QString second =
            PdfFixtures::save(f.home.path() + "/in/b.pdf", PdfFixtures::textDocument({"Relevé"}));
        // Cancelled once the first file's pages are counted, while its text is being read.
        connect(&f.import, &DocumentImport::progressed, &f.import, [&f](int, int, int, int pages) {
            // The page count is 0 until it is known, so earlier signals pass and the cancel falls
            // in the middle of the work on the first file.
            if (pages > 0)
                f.import.cancel();
        });
        const QList<DocumentImport::Outcome> outcomes = f.run({first, second});
        QCOMPARE(outcomes.size(), 2);
        // One cancel covers the whole run: the second file also gets an outcome, marked cancelled,
        // so the list still matches the paths.
        QVERIFY(outcomes[0].cancelled && outcomes[1].cancelled);
        // A cancel is not a failure, and no error text is given to show.
        QVERIFY(outcomes[0].error.isEmpty());
        QCOMPARE(f.sent(), 0);
        QCOMPARE(documentFolders(f.home).size(), 0);
    }
};

QTEST_MAIN(TstDocumentImport)
#include "tst_document_import.moc"
