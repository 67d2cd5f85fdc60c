// Document endpoints: description and category bodies, the multipart upload, syncDocuments' summary,
// and the authorised download that writes document.pdf and renders its pages.
#include "api_fixture.h"
#include "fake_platform.h"
#include "services/service_error.h"
#include "services/store/download_folder.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QPdfWriter>
#include <QUrlQuery>

namespace {

// One part as it stood in the body: both header values are the trimmed text after the colon, and a
// header that the part lacks leaves its field empty.
struct FormPart {
    QByteArray disposition;
    QByteArray contentType;
    QByteArray body;
};

// Splits a multipart/form-data body on the boundary that its Content-Type names.
QList<FormPart> parseMultipart(const RecordedRequest& request) {
    const QByteArray type = request.header("Content-Type");
    // The boundary is read from here to the end of the header, so it has to be the last parameter.
    const qsizetype at = type.indexOf("boundary=");
    QByteArray boundary = type.mid(at + 9);
    // Quotes around the boundary belong to the header syntax and do not appear in the body, so
    // they are dropped before the search.
    if (boundary.startsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    QList<FormPart> parts;
    const QByteArray delimiter = "--" + boundary;
    const QList<QByteArray> chunks = [&] {
        QList<QByteArray> list;
        // A chunk is what lies between two successive delimiters, so text ahead of the first one
        // is ignored, and a body with fewer than two gives no parts.
        qsizetype pos = request.body.indexOf(delimiter);
        while (pos >= 0) {
            const qsizetype next = request.body.indexOf(delimiter, pos + delimiter.size());
            // The closing delimiter has no successor. It ends the loop here without adding a part
            // of its own.
            if (next < 0)
                break;
            // The 2 skips the line break after the delimiter, and the 4 takes off that break and
            // the one before the next delimiter. With a 10-byte delimiter at 0 and the next at
            // 100, this takes 86 bytes from 12, up to 97, and leaves out the break at 98 and 99.
            list.append(request.body.mid(pos + delimiter.size() + 2, next - pos - delimiter.size() - 4));
            pos = next;
        }
        return list;
    }();
    for (const QByteArray& chunk : chunks) {
        // The first blank line ends the headers; later ones belong to the content and stay in it.
        const qsizetype headEnd = chunk.indexOf("\r\n\r\n");
        FormPart part;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off.
        for (const QByteArray& line : chunk.left(headEnd).split('\n')) {
            const QByteArray l = line.trimmed();
            // Header names are compared in lower case, but the value is cut from the untouched
            // line, so file names keep their case. 20 and 13 are the lengths of the two names with
            // their colons.
            if (l.toLower().startsWith("content-disposition:"))
                part.disposition = l.mid(20).trimmed();
            if (l.toLower().startsWith("content-type:"))
                part.contentType = l.mid(13).trimmed();
        }
        part.body = chunk.mid(headEnd + 4);
        parts.append(part);
    }
    return parts;
}

// A PDF of `pages` pages of `size` points, each with a mark, made with Qt's PDF writer.
QByteArray makePdf(int pages, QSizeF size = QSizeF(595, 842)) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(size, QPageSize::Point));
    // Without margins the painter's origin is the corner of the page itself.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // At 72 dots per inch one painter unit is one point, so the mark's size below is in points.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The painter already starts on a first page. Calling newPage() for i = 0 too would put a
        // blank page in front and make the count one too high.
        if (i)
            writer.newPage();
        // The width runs from 10 to 19 points and repeats every ten pages, so pages 1 and 11 carry
        // the same mark.
        painter.fillRect(QRectF(0, 0, 10 + i % 10, 10), Qt::black);
    }
    // Ending the painter makes the writer finish the file. It has to come before the return, or
    // the bytes could be handed back without the PDF's closing tables.
    painter.end();
    return bytes;
}

// Builds a document from the values that the tests vary and fixes the rest. The accent in the name
// lets the body checks cover UTF-8. An empty `pdf` stands for a document without a PDF, and
// `createdAt` is the current time, so no test can compare it with a fixed value.
ScannedDocument document(const QString& id, const QString& pdf, const QStringList& images,
                         std::optional<QString> category) {
    ScannedDocument::Fields f;
    f.id = id;
    f.name = "Relevé";
    f.pdfPath = pdf;
    f.imagePaths = images;
    f.ocrText = "texte";
    f.categoryId = category;
    f.createdAt = DateTime::now();
    return ScannedDocument(f);
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot of the same name. The tests that call the API follow one order: create a fixture, sign in,
// script the server's replies, run the task to its end, then check both the result and the
// requests the server recorded. Since each builds its own fixture, no replies or requests pass
// from one test to another.
class TstApiDocuments : public QObject {
    Q_OBJECT
private slots:
    // The body is compared byte for byte, which fixes the order of the keys and the compact form
    // as well as the values. A document without images counts 0 pages, and a missing category is
    // sent as null, not left out.
    void descriptionBody() {
        ApiFixture f;
        f.signIn();
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        QVERIFY_TASK(runTask(f.api->syncDocumentDetailed(document("d1", "", {}, std::nullopt))));
        QCOMPARE(
            f.server.firstRequest().body,
            QByteArray(
                R"({"client_id":"d1","title":"Relevé","page_count":0,"ocr_text":"texte","category_id":null})"));
    }

    // One fixture serves three calls in turn, so each check looks at the last request, not the
    // first.
    void categoryChangeAndDelete() {
        ApiFixture f;
        f.signIn();
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        QVERIFY(*runTask(f.api->updateDocumentCategory(std::nullopt, "d1")).value);
        QCOMPARE(f.server.lastRequest().body,
                 QByteArray(R"({"category_only":true,"client_id":"d1","category_id":null})"));
        // Only the boolean true counts as success: the text "yes" gives false, even with status
        // 200.
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":"yes"})"));
        QVERIFY(!*runTask(f.api->updateDocumentCategory(QStringLiteral("5"), "d1")).value);
        QCOMPARE(f.server.lastRequest().body,
                 QByteArray(R"({"category_only":true,"client_id":"d1","category_id":"5"})"));
        // The id to delete travels in a JSON body, not in the query.
        f.server.enqueue("document_delete.php", ScriptedReply::json(200, R"({"ok":true})"));
        QVERIFY_TASK(runTask(f.api->deleteDocument("d1")));
        QCOMPARE(f.server.lastRequest().method, QByteArray("DELETE"));
        QCOMPARE(f.server.lastRequest().body, QByteArray(R"({"client_id":"d1"})"));
    }

    // Checks the order of the parts: id, category, PDF, then one images[] part per path. With two
    // images that makes 1 + 1 + 1 + 2 = 5.
    void uploadMultipart() {
        ApiFixture f;
        f.signIn("tok");
        // The double quotes in the file name test its escaping in the part header. The file system
        // that runs the test has to allow them in names.
        const QString pdf = f.home.writeFile("files/my \"doc\".pdf", "%PDF-1.4 fake");
        const QString p1 = f.home.writeFile("files/p1.png", "PNG1");
        const QString p2 = f.home.writeFile("files/p2.png", "PNG2");
        f.server.enqueue("upload_document.php", ScriptedReply::json(200, R"({"ok":true,"files":3})"));
        auto result =
            runTask(f.api->uploadDocumentFiles(document("d-é", pdf, {p1, p2}, QStringLiteral("c7"))));
        QVERIFY_TASK(result);
        QCOMPARE((*result.value)->value("files").toInt(), 3);
        const RecordedRequest request = f.server.firstRequest();
        // The token is sent twice, as a bearer token and bare in a header of its own; both have to
        // match the signed-in session.
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(request.header("X-Plivora-Token"), QByteArray("tok"));
        QVERIFY(request.header("Content-Type").startsWith("multipart/form-data"));
        const QList<FormPart> parts = parseMultipart(request);
        QCOMPARE(parts.size(), 5);
        QCOMPARE(parts[0].disposition, QByteArray(R"(form-data; name="client_id")"));
        QCOMPARE(parts[0].body, QStringLiteral("d-é").toUtf8());
        QCOMPARE(parts[1].disposition, QByteArray(R"(form-data; name="category_id")"));
        QCOMPARE(parts[1].body, QByteArray("c7"));
        // Quotes inside the name are written as %22, because a bare one would end the quoted
        // filename parameter early.
        QCOMPARE(parts[2].disposition, QByteArray(R"(form-data; name="pdf"; filename="my %22doc%22.pdf")"));
        // The PDF goes out under the general binary type, whatever its extension says.
        QCOMPARE(parts[2].contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts[2].body, QByteArray("%PDF-1.4 fake"));
        QCOMPARE(parts[3].disposition, QByteArray(R"(form-data; name="images[]"; filename="p1.png")"));
        QCOMPARE(parts[4].body, QByteArray("PNG2"));
    }

    // A missing PDF or category drops its part entirely, unlike the description body, where a
    // missing category is sent as null. The 500 status does not make the task fail: a JSON object
    // in the answer is handed on whatever the status.
    void uploadWithoutPdfOrCategory() {
        ApiFixture f;
        f.signIn();
        f.server.enqueue("upload_document.php", ScriptedReply::json(500, R"({"ok":false,"error":"disk"})"));
        auto result = runTask(f.api->uploadDocumentFiles(document("d1", "", {}, std::nullopt)));
        QVERIFY_TASK(result);
        QCOMPARE(**result.value, QJsonObject({{"ok", false}, {"error", "disk"}})); // returned unchanged
        const QList<FormPart> parts = parseMultipart(f.server.firstRequest());
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts[0].disposition, QByteArray(R"(form-data; name="client_id")"));
    }

    // The rows cover three ways an answer can fail to be a JSON object: no body, text that is not
    // JSON, and JSON of another kind.
    void uploadUnreadableAnswer_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("500 empty") << 500 << QByteArray();
        QTest::newRow("200 html") << 200 << QByteArray("<html>");
        // An empty array parses as valid JSON, so this row shows that parsing alone is not enough.
        QTest::newRow("200 array") << 200 << QByteArray("[]");
    }
    void uploadUnreadableAnswer() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ApiFixture f;
        f.signIn();
        f.server.enqueue("upload_document.php", ScriptedReply::raw(status, "text/html", body));
        auto result = runTask(f.api->uploadDocumentFiles(document("d1", "", {}, std::nullopt)));
        QVERIFY_TASK(result);
        // The caller gets an ordinary result instead of an exception, with the real status in it,
        // so even a 200 can come with "ok" false.
        QCOMPARE(**result.value,
                 QJsonObject({{"ok", false}, {"error", "invalid_server_response"}, {"http_status", status}}));
    }

    // A file that cannot be read makes the task throw, and no request has gone out by then. The
    // message gives the file's name without its folder.
    void uploadMissingFileRaises() {
        ApiFixture f;
        f.signIn();
        auto result = runTask(
            f.api->uploadDocumentFiles(document("d1", f.home.path() + "/absent.pdf", {}, std::nullopt)));
        QVERIFY(result.finished && result.threw());
        QCOMPARE(result.errorMessage(), QStringLiteral("Impossible de lire le fichier « absent.pdf »"));
        QVERIFY(f.server.requests().isEmpty());
    }

    void syncDocumentsSummary() {
        ApiFixture f;
        f.signIn();
        // An empty list succeeds without a request. The "error" key is present even then, holding
        // null.
        auto empty = runTask(f.api->syncDocuments({}));
        QCOMPARE(*empty.value,
                 QJsonObject({{"ok", true}, {"synced", 0}, {"total", 0}, {"error", QJsonValue()}}));
        QVERIFY(f.server.requests().isEmpty());

        // The handler chooses its reply from the request itself, so only the description of "b" is
        // refused, whatever order the requests come in.
        f.server.setHandler([](const RecordedRequest& request) {
            if (request.path == "documents.php" && request.json().value("client_id") == "b")
                return ScriptedReply::json(200, R"({"ok":false,"error_message":"Refusé"})");
            return ScriptedReply::json(200, R"({"ok":true})");
        });
        auto result = runTask(
            f.api->syncDocuments({document("a", "", {}, std::nullopt), document("b", "", {}, std::nullopt),
                                  document("c", "", {}, std::nullopt)}));
        QVERIFY_TASK(result);
        // "a" and "c" go through and "b" does not: 2 synced of 3, with the server's message for
        // "b" as the error. The run goes on after a refusal, or "c" would not be counted.
        QCOMPARE(*result.value,
                 QJsonObject({{"ok", false}, {"synced", 2}, {"total", 3}, {"error", "Refusé"}}));
        // Two uploads for three documents: files are not sent once the description has been
        // refused.
        QCOMPARE(f.server.count("upload_document.php"), 2);
    }

    // Both descriptions are accepted and both uploads fail, one with an empty 502 and one with
    // "ok" false under a 200. A document counts as synced only when both steps succeed, so the
    // result is 0 of 2. Neither answer carries a message, hence the fixed text.
    void syncDocumentsUploadFailure() {
        ApiFixture f;
        f.signIn();
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        f.server.enqueue("upload_document.php", ScriptedReply::empty(502));
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        f.server.enqueue("upload_document.php", ScriptedReply::json(200, R"({"ok":false})"));
        auto result = runTask(
            f.api->syncDocuments({document("a", "", {}, std::nullopt), document("b", "", {}, std::nullopt)}));
        QCOMPARE(
            *result.value,
            QJsonObject(
                {{"ok", false}, {"synced", 0}, {"total", 2}, {"error", "Upload des fichiers impossible"}}));
        // The second upload is still tried after the first has failed.
        QCOMPARE(f.server.count("upload_document.php"), 2);
        // With no session at all, the description gives nothing.
        QVERIFY_TASK(runTask(CredentialStore::remove(ApiService::kTokenKey)));
        // Without a token the summary reports a different error from the one for failed files.
        auto signedOut = runTask(f.api->syncDocuments({document("a", "", {}, std::nullopt)}));
        QCOMPARE((*signedOut.value).value("error").toString(),
                 QStringLiteral("Serveur/API inaccessible ou session non reconnue."));
        // For the same signed-out state, saveDocument answers false and does not throw.
        QVERIFY(!*runTask(f.api->saveDocument(document("a", "", {}, std::nullopt))).value);
    }

    // Follows a download from the server's record to the files on disk: the id gives the folder,
    // the body becomes document.pdf, and one rendering call yields an image per page.
    void downloadWritesPdfAndPages() {
        ApiFixture f;
        FakePlatform platform;
        f.signIn("tok");
        const QByteArray pdf = makePdf(12);
        f.server.enqueue("document_download.php", ScriptedReply::raw(200, "application/pdf", pdf));
        // The record lists no pages, yet twelve images are expected below, so they come from the
        // PDF and not from "pages". The numeric category has to come out as the text "4", and the
        // date gains a "T" and milliseconds.
        const QJsonObject serverDocument{{"client_id", "doc 1+é"},
                                         {"title", "Relevé"},
                                         {"category_id", 4},
                                         {"created_at", "2024-03-05 14:07:09"},
                                         {"pages", QJsonArray()}};
        auto result = runTask(f.api->downloadServerDocument(serverDocument), 60s);
        QVERIFY_TASK(result);
        QVERIFY(result.value->has_value());
        const ScannedDocument doc = **result.value;
        // This id can serve as a folder name unchanged, blank, plus and accent included.
        const QString directory = f.home.documentsPath() + "/server_documents/doc 1+é";
        QCOMPARE(doc.id(), QStringLiteral("doc 1+é"));
        QCOMPARE(doc.pdfPath(), directory + "/document.pdf");
        QCOMPARE(doc.imagePaths().size(), 12);
        QCOMPARE(doc.imagePaths().first(), directory + "/page-001.png");
        QCOMPARE(doc.imagePaths().last(), directory + "/page-012.png");
        QCOMPARE(doc.categoryId(), QStringLiteral("4"));
        QCOMPARE(doc.categoryName(), std::nullopt);
        QCOMPARE(doc.createdAt().toText(), QStringLiteral("2024-03-05T14:07:09.000"));
        QVERIFY(!doc.remoteOnly());
        QFile written(doc.pdfPath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The file holds exactly the bytes that the server sent.
        QCOMPARE(written.readAll(), pdf);
        const QImage page(doc.imagePaths().first());
        QCOMPARE(page.size(), QSize(595, 842)); // 72 dpi: one pixel per point
        // One call renders all twelve pages; it is not made once per page.
        QCOMPARE(platform.rasterizeCalls.size(), 1);
        QCOMPARE(platform.rasterizeCalls.first().dpi, 72.0);
        const RecordedRequest request = f.server.firstRequest();
        // The id is form-encoded as UTF-8: the blank becomes "+", so a real plus has to become
        // %2B, and "é" becomes the two bytes C3 A9.
        QCOMPARE(request.query, QByteArray("client_id=doc+1%2B%C3%A9&kind=pdf"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        QVERIFY(!request.hasHeader("Content-Type"));
    }

    // Page numbers are padded to three digits but not cut to three, so page 1000 gets four. Sorted
    // by name, page-1000.png would come right after page-100.png; finding it last shows that the
    // list follows the page order. Pages of 12 by 12 points keep a thousand images small.
    void downloadManyPagesNamesThemInOrder() {
        ApiFixture f;
        FakePlatform platform;
        f.signIn();
        f.server.enqueue("document_download.php",
                         ScriptedReply::raw(200, "application/pdf", makePdf(1000, QSizeF(12, 12))));
        auto result = runTask(f.api->downloadServerDocument({{"client_id", "big"}}), 120s);
        QVERIFY_TASK(result);
        QCOMPARE((*result.value)->imagePaths().size(), 1000);
        QVERIFY((*result.value)->imagePaths().last().endsWith("/page-1000.png"));
        // Index 98 is page 99, since the names count from 1.
        QVERIFY((*result.value)->imagePaths()[98].endsWith("/page-099.png"));
    }

    // A 401 leads to a token refresh and a second download. The last request recorded is that
    // second download, and it has to carry the new token, not the one from sign-in.
    void downloadRefreshesOnce() {
        ApiFixture f;
        FakePlatform platform;
        f.signIn("old");
        f.server.enqueue("document_download.php", ScriptedReply::empty(401));
        f.server.enqueue("auth_refresh.php", ScriptedReply::json(200, R"({"ok":true,"token":"new"})"));
        f.server.enqueue("document_download.php", ScriptedReply::raw(200, "application/pdf", makePdf(1)));
        auto result = runTask(f.api->downloadServerDocument({{"client_id", "d1"}}), 30s);
        QVERIFY_TASK(result);
        QCOMPARE((*result.value)->imagePaths().size(), 1);
        QCOMPARE(f.server.lastRequest().header("X-Plivora-Token"), QByteArray("new"));
    }

    void downloadGivesNothing_data() {
        QTest::addColumn<QJsonObject>("serverDocument");
        QTest::addColumn<int>("status");
        // True where the folder exists afterwards although nothing was downloaded: it is made
        // before the request. Ids that are missing or would lead elsewhere stop earlier, so the
        // 200 in their rows is not used.
        QTest::addColumn<bool>("directoryMade");
        QTest::newRow("404") << QJsonObject{{"client_id", "d404"}} << 404 << true;
        QTest::newRow("empty body") << QJsonObject{{"client_id", "d0"}} << 200 << true;
        QTest::newRow("no id") << QJsonObject{{"title", "x"}} << 200 << false;
        QTest::newRow("dot dot") << QJsonObject{{"client_id", ".."}} << 200 << false;
        QTest::newRow("slash") << QJsonObject{{"client_id", "../../etc"}} << 200 << false;
        QTest::newRow("backslash") << QJsonObject{{"client_id", "a\\b"}} << 200 << false;
    }
    void downloadGivesNothing() {
        QFETCH(QJsonObject, serverDocument);
        QFETCH(int, status);
        QFETCH(bool, directoryMade);
        ApiFixture f;
        FakePlatform platform;
        f.signIn();
        // A handler answers every request with the row's status and an empty body, so the count
        // below would also show repeated attempts.
        f.server.setHandler(
            [status](const RecordedRequest&) { return ScriptedReply::raw(status, "application/pdf", {}); });
        auto result = runTask(f.api->downloadServerDocument(serverDocument));
        QVERIFY_TASK(result);
        // The task ends normally with an empty value; none of these cases throws.
        QVERIFY(!result.value->has_value());
        const QString id = serverDocument.value("client_id").toString();
        // An empty id would make this path the parent folder itself, so the second condition keeps
        // that row at false.
        QCOMPARE(QDir(f.home.documentsPath() + "/server_documents/" + id).exists() && !id.isEmpty(),
                 directoryMade);
        // The folder and the request go together: one request where the folder was made, none
        // where the id was turned down.
        QCOMPARE(f.server.count("document_download.php"), directoryMade ? 1 : 0);
        QVERIFY(platform.rasterizeCalls.isEmpty());
    }

    // The folder of a downloaded document: ids that are safe folder names everywhere stand as they are
    // ("="), the others are replaced by a digest ("#"), and ids that would name another folder get none
    // ("-").
    void downloadFolderNames_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("kind");
        QTest::newRow("plain") << "d1"
                               << "=";
        QTest::newRow("blank, plus, accent") << "doc 1+é"
                                             << "=";
        // A leading dot is accepted; only "." and ".." as whole ids get no folder.
        QTest::newRow("hidden-looking") << ".config"
                                        << "=";
        QTest::newRow("valid punctuation") << "facture#12 %&!$=[]{}~;"
                                           << "=";
        QTest::newRow("emoji") << QStringLiteral("scan 😀") << "=";
        // The first character reverses the display of what follows, so this name would show as
        // "exe.pdf" while ending in .exe.
        QTest::newRow("right-to-left override") << QStringLiteral("\u202Efdp.exe") << "#";
        QTest::newRow("reserved device") << "CON"
                                         << "#";
        // Windows reserves device names in either case and with an extension too, so comparing the
        // whole id with "NUL" would miss this one.
        QTest::newRow("reserved in lower case with extension") << "nul.txt"
                                                               << "#";
        QTest::newRow("numbered port") << "LPT9"
                                       << "#";
        QTest::newRow("not a port") << "COM0"
                                    << "=";
        QTest::newRow("drive colon") << "a:b"
                                     << "#";
        // Windows drops dots and blanks at the end of a name, so "x." and "x " would both land in
        // the folder of "x".
        QTest::newRow("trailing dot") << "x."
                                      << "#";
        QTest::newRow("trailing blank") << "x "
                                        << "#";
        QTest::newRow("wildcards and pipes") << "a*b?c|d"
                                             << "#";
        QTest::newRow("angle brackets and quote") << "<a>\"b\""
                                                  << "#";
        QTest::newRow("control character") << "a\tb"
                                           << "#";
        // An "e" followed by a combining accent looks like "é" but is a different string. Some
        // file systems treat the two as one name, which would let two ids share a folder.
        QTest::newRow("decomposed accent") << QStringLiteral("e\u0301") << "#";
        QTest::newRow("too long") << QString(101, u'a') << "#";
        QTest::newRow("empty") << ""
                               << "-";
        QTest::newRow("dot") << "."
                             << "-";
        QTest::newRow("dot dot") << ".."
                                 << "-";
        // Either slash gives no folder at all, not a digest, on every platform.
        QTest::newRow("slash") << "a/b"
                               << "-";
        QTest::newRow("backslash") << "a\\b"
                                   << "-";
    }
    void downloadFolderNames() {
        QFETCH(QString, id);
        QFETCH(QString, kind);
        const std::optional<QString> name = DownloadFolder::nameFor(id);
        // "-" expects no name, "=" the id itself; what falls through to the checks below is "#".
        if (kind == "-") {
            QCOMPARE(name, std::nullopt);
            return;
        }
        QVERIFY(name);
        if (kind == "=") {
            QCOMPARE(*name, id);
            return;
        }
        // The replacement is a fixed prefix and 32 lower-case hex digits, 41 characters in all, so
        // it stays short however long the id is.
        QVERIFY(QRegularExpression("^document-[0-9a-f]{32}$").match(*name).hasMatch());
        QCOMPARE(DownloadFolder::nameFor(id), name);                        // the same id, the same folder
        QVERIFY(DownloadFolder::nameFor(id + QStringLiteral("2")) != name); // another id, another folder
    }

    // Only the folder takes the digest name. The document keeps its own id, and the server is
    // asked for that id too, since it knows nothing of local folder names.
    void downloadOfAReservedNameGoesToItsDigestFolder() {
        ApiFixture f;
        FakePlatform platform;
        f.signIn();
        f.server.enqueue("document_download.php", ScriptedReply::raw(200, "application/pdf", makePdf(1)));
        auto result = runTask(f.api->downloadServerDocument({{"client_id", "CON"}}), 30s);
        QVERIFY_TASK(result);
        QVERIFY(result.value->has_value());
        const QString directory =
            f.home.documentsPath() + "/server_documents/" + *DownloadFolder::nameFor("CON");
        QCOMPARE((*result.value)->id(), QStringLiteral("CON"));
        QCOMPARE((*result.value)->pdfPath(), directory + "/document.pdf");
        QVERIFY(QFile::exists(directory + "/document.pdf"));
        QVERIFY(!QDir(f.home.documentsPath() + "/server_documents/CON").exists());
        QCOMPARE(f.server.firstRequest().query, QByteArray("client_id=CON&kind=pdf"));
    }

    void downloadFolderLinkedElsewhereIsRefused() {
        ApiFixture f;
        FakePlatform platform;
        f.signIn();
        // The parent has to exist first, or the link below could not be created.
        QVERIFY(QDir().mkpath(f.home.documentsPath() + "/server_documents"));
        QVERIFY(QDir().mkpath(f.home.path() + "/elsewhere"));
        // The link sits exactly where the folder of "d1" would be, so writing through it would put
        // the files in "elsewhere".
        QVERIFY(QFile::link(f.home.path() + "/elsewhere", f.home.documentsPath() + "/server_documents/d1"));
        auto result = runTask(f.api->downloadServerDocument({{"client_id", "d1"}}));
        QVERIFY(result.finished && result.threw());
        QCOMPARE(result.errorMessage(), QStringLiteral("Impossible de créer le dossier du document"));
        // The refusal comes before the request, and the link's target stays empty.
        QCOMPARE(f.server.count("document_download.php"), 0);
        QVERIFY(QDir(f.home.path() + "/elsewhere").isEmpty());
    }

    // "pages" is an array or missing; any other value, null included, fails before anything is asked.
    void downloadPagesValue_data() {
        QTest::addColumn<QJsonValue>("pages");
        QTest::addColumn<bool>("fails");
        QTest::newRow("number") << QJsonValue(3) << true;
        QTest::newRow("text") << QJsonValue("[]") << true;
        // A null is a value that is present, so it fails, unlike a key that is missing.
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("object") << QJsonValue(QJsonObject{{"0", 1}}) << true;
        QTest::newRow("empty array") << QJsonValue(QJsonArray()) << false;
        // Undefined marks the row without the key; the test then leaves "pages" out of the record.
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << false;
    }
    void downloadPagesValue() {
        QFETCH(QJsonValue, pages);
        QFETCH(bool, fails);
        ApiFixture f;
        FakePlatform platform;
        f.signIn();
        f.server.enqueue("document_download.php", ScriptedReply::raw(200, "application/pdf", makePdf(1)));
        QJsonObject document{{"client_id", "d1"}};
        if (!pages.isUndefined())
            document.insert("pages", pages);
        auto result = runTask(f.api->downloadServerDocument(document), 30s);
        QVERIFY(result.finished);
        QCOMPARE(result.threw(), fails);
        // A wrong value leaves the scripted reply unused, while a right one takes it with a single
        // request.
        QCOMPARE(f.server.count("document_download.php"), fails ? 0 : 1);
        if (!fails)
            QCOMPARE((*result.value)->imagePaths().size(), 1);
    }

    // A failed rendering does not fail the download: the document comes back with its PDF on disk
    // and no images. The null title also shows the default name, "Document".
    void renderingFailureKeepsTheDocument() {
        ApiFixture f;
        FakePlatform platform;
        platform.failRasterize = true;
        f.signIn();
        f.server.enqueue("document_download.php",
                         ScriptedReply::raw(200, "application/pdf", "%PDF-1.7 not really a pdf"));
        auto result = runTask(f.api->downloadServerDocument({{"client_id", "d1"}, {"title", QJsonValue()}}));
        QVERIFY_TASK(result);
        QCOMPARE((*result.value)->name(), QStringLiteral("Document"));
        QVERIFY((*result.value)->imagePaths().isEmpty());
        QVERIFY(QFile::exists((*result.value)->pdfPath()));
    }
};

// Supplies main() and runs the class's slots. The class is declared in this source file, so the
// generated .moc has to be included after it for Q_OBJECT to link.
QTEST_MAIN(TstApiDocuments)
#include "tst_api_documents.moc"
