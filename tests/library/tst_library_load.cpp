// The library load: the merge of the server's documents into the history as a table of server
// answers, the categories and the default category, the counts, and saves made while the load waits
// on the server.
#include "services/api_service.h"
#include "services/document_store.h"
#include "services/library/library_load.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"

#include "loopback_server.h"
#include "task_runner.h"
#include "test_home.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

#include <memory>

using namespace std::chrono_literals;

namespace {

// A history belongs to one address. Each store that should see the same documents has to be given
// this one.
const QString kEmail = QStringLiteral("ana@exemple.fr");

// The account service's library: categories.php and documents.php answer from these fields.
struct ServerLibrary {
    int categoriesStatus = 200;
    QByteArray categoriesBody = R"({"ok":true,"categories":[]})";
    int documentsStatus = 200;
    QByteArray documentsBody = R"({"ok":true,"documents":[]})";
    int documentsDelayMs = 0;

    // The handler keeps a pointer to this object and reads the fields at each request. A test can
    // therefore change an answer between two loads, but the object must stay where it is.
    void serve(LoopbackServer& server) {
        server.setHandler([this](const RecordedRequest& request) {
            if (request.path == "categories.php")
                return ScriptedReply::json(categoriesStatus, categoriesBody);
            if (request.path == "documents.php") {
                ScriptedReply reply = ScriptedReply::json(documentsStatus, documentsBody);
                // The delay comes before the head of the reply, so the client has nothing at all
                // until it is over. savesDuringTheWait() uses this time to save a document.
                reply.headDelayMs = documentsDelayMs;
                return reply;
            }
            return ScriptedReply::json(404, R"({"ok":false,"error":"not_found"})");
        });
    }
};

// A signed-in account with a store and a client on the loopback server.
struct LoadFixture {
    // The home comes first, so it is built before the store and the client and destroyed after
    // them.
    TestHome home;
    LoopbackServer server;
    ServerLibrary library;
    std::shared_ptr<ApiService> api;
    std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>();

    LoadFixture() {
        if (!server.start())
            qFatal("loopback server did not start");
        // The client takes the server's address, so it is made after start(). The short time
        // limits keep a failing request from holding up the test.
        api = std::make_shared<ApiService>(server.baseUrl(), 1500ms, 800ms, 1000ms, 1500ms, 1500ms);
        store->setOwnerEmail(kEmail);
        library.serve(server);
    }
    // The load asks the server only if a token is stored. Its value does not matter here, as the
    // handler above does not look at it.
    void signIn() {
        QVERIFY_TASK(runTask(CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), "tok")));
    }
    // Runs the load to its end; fails the test when it does not finish or raises.
    LibraryLoad::Result load() {
        LibraryLoad load(store, api);
        auto outcome = runTask(load.run());
        if (!TASK_SUCCEEDS(outcome))
            return {};
        return *outcome.value;
    }
    // A new DocumentStore reads the history, so the answer shows what was stored and not something
    // that `store` still holds.
    QList<ScannedDocument> stored() {
        DocumentStore reader;
        reader.setOwnerEmail(kEmail);
        const auto loaded = runTask(reader.loadDocuments());
        return TASK_SUCCEEDS(loaded) ? *loaded.value : QList<ScannedDocument>();
    }
    // Stores `documents` as the account's history, in this order.
    void storeHistory(const QList<ScannedDocument>& documents) {
        // A new document goes to the front of the history. Saving from the last to the first
        // therefore leaves them in the order of the list.
        for (auto it = documents.crbegin(); it != documents.crend(); ++it)
            QVERIFY_TASK(runTask(store->saveDocument(*it)));
    }
};

// A document without a PDF and without images is marked as being only on the server; the creation
// time is the same for each one, so it can show whether the server's time was taken.
ScannedDocument doc(const QString& id, const QString& name, const QString& pdf = {},
                    const QStringList& images = {}, std::optional<QString> categoryId = {},
                    std::optional<QString> categoryName = {}) {
    ScannedDocument::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.pdfPath = pdf;
    fields.imagePaths = images;
    fields.categoryId = std::move(categoryId);
    fields.categoryName = std::move(categoryName);
    fields.createdAt = *DateTime::parse(QStringLiteral("2024-03-05T10:00:00.000"));
    fields.remoteOnly = pdf.isEmpty() && images.isEmpty();
    return ScannedDocument(fields);
}

// The elements are pasted in as they are, so a test can also pass entries that are not objects or
// have wrong types.
QByteArray documentsJson(const QByteArray& elements) {
    return R"({"ok":true,"documents":[)" + elements + "]}";
}

QStringList idsOf(const QList<ScannedDocument>& documents) {
    QStringList ids;
    for (const ScannedDocument& document : documents)
        ids << document.id();
    return ids;
}

// The pointer leads into the caller's list and is valid only as long as that list is unchanged;
// null means that the id is not there.
const ScannedDocument* find(const QList<ScannedDocument>& documents, const QString& id) {
    for (const ScannedDocument& document : documents)
        if (document.id() == id)
            return &document;
    return nullptr;
}

// Awaits `task` and keeps its result, for a load that runs while the test does something else.
template <typename T> QCoro::Task<> keepResult(QCoro::Task<T> task, std::optional<T>* result) {
    // The result is written only after the task has ended without raising, so an empty `result`
    // means "not finished yet" to the caller. The optional must outlive this coroutine, which
    // holds just a pointer to it.
    T value = co_await std::move(task);
    *result = std::move(value);
}

} // namespace

// Each case builds its own fixture with a home and a server, so nothing carries over between cases
// or rows. Most follow one path: store a history, set the server's answers, run the load, then
// compare its result with what a fresh store reads back.
class TstLibraryLoad : public QObject {
    Q_OBJECT
private slots:
    void mergeKeepsLocalFilesThatExist() {
        LoadFixture f;
        f.signIn();
        const QString pdf = f.home.writeFile("docs/a.pdf", "%PDF-1.4");
        const QStringList images{f.home.writeFile("docs/a1.png", "png"),
                                 f.home.writeFile("docs/a2.png", "png"), f.home.path() + "/docs/missing.png"};
        const QString pdfB = f.home.writeFile("docs/b.pdf", "%PDF-1.4");
        const QStringList imagesB{f.home.writeFile("docs/b1.png", "png")};
        // Three local states meet the server's list: A has its PDF but lacks one image, L is
        // unknown to the server, and G has lost its PDF and also lacks an image.
        f.storeHistory({doc("A", "Ancien nom", pdf, images, QStringLiteral("1"), QStringLiteral("Factures")),
                        doc("L", "Local seul", pdfB, imagesB),
                        doc("G", "PDF disparu", f.home.path() + "/gone.pdf", images)});
        f.library.categoriesBody =
            R"({"ok":true,"categories":[{"id":"1","name":"Factures"},{"id":"2","name":"Santé"}]})";
        // The last three elements are a text, an object without an id and one with an empty id.
        // They are passed over and do not stop the merge, unlike the elements with -1 pages in
        // serverDocuments_data().
        f.library.documentsBody = documentsJson(
            R"({"client_id":"A","title":"Facture EDF","ocr_text":"texte","category_id":"2","created_at":"2024-01-02T03:04:05.000Z","pages":[{"page_number":1}]},)"
            R"({"client_id":"G","title":"Gamma"},)"
            R"({"client_id":"N","title":"Nouveau","page_count":2},)"
            R"("pas un objet",{"title":"sans id"},{"client_id":""})");
        const LibraryLoad::Result result = f.load();
        const QList<ScannedDocument>& docs = result.documents;
        // The result keeps the order of the local history and adds the server's new documents at
        // the end.
        QCOMPARE(idsOf(docs), (QStringList{"A", "L", "G", "N"}));
        QCOMPARE(docs[0].name(), QStringLiteral("Facture EDF"));
        QCOMPARE(docs[0].pdfPath(), pdf);              // the PDF exists
        QCOMPARE(docs[0].imagePaths(), QStringList()); // one image is missing
        QCOMPARE(docs[0].remoteOnly(), false);
        QCOMPARE(docs[0].ocrText(), QStringLiteral("texte"));
        QCOMPARE(docs[0].categoryId(), QStringLiteral("2"));
        // The server sent just the id 2 for this document; the name comes from the list of
        // categories and replaces the stored "Factures".
        QCOMPARE(docs[0].categoryName(), QStringLiteral("Santé"));
        QCOMPARE(docs[0].createdAt().toText(), QStringLiteral("2024-01-02T03:04:05.000Z"));
        QCOMPARE(docs[0].remotePages().size(), 1);
        QCOMPARE(docs[1].name(), QStringLiteral("Local seul")); // not listed by the server: unchanged
        QCOMPARE(docs[1].imagePaths(), imagesB);
        QCOMPARE(docs[2].pdfPath(), QString());
        QCOMPARE(docs[2].imagePaths(), QStringList());
        // With neither the PDF nor the complete set of images left, the document falls back to
        // being only on the server.
        QCOMPARE(docs[2].remoteOnly(), true);
        QCOMPARE(docs[2].name(), QStringLiteral("Gamma"));
        QCOMPARE(docs[3].remoteOnly(), true);
        QCOMPARE(docs[3].categoryId(), std::nullopt);
        QCOMPARE(docs[3].categoryName(), std::nullopt);

        // Counts and the stored history: the server's documents in reverse order, then the others.
        QCOMPARE(result.categories.size(), 2);
        // A was stored in category 1, but the server moved it to 2 before the count, so the counts
        // are 0 and 1.
        QCOMPARE(result.categories[0].documentCount(), 0);
        QCOMPARE(result.categories[1].documentCount(), 1);
        // The server's documents are saved one after the other, each to the front: A, then G, then
        // N gives N, G, A, with L behind them. This differs from the order of the result checked
        // above.
        QCOMPARE(idsOf(f.stored()), (QStringList{"N", "G", "A", "L"}));
        const auto storedCategories = runTask(f.store->loadCategories());
        QCOMPARE(storedCategories.value->at(1).documentCount(), 1);
        // No default was stored, so the load chose the first category and stored it.
        QCOMPARE(*runTask(f.store->getDefaultCategoryId()).value, QStringLiteral("1"));
    }

    // Each row is one element of the server's list. A field of the wrong type stops the merge
    // there, while a missing field or an unknown category does not.
    void serverDocuments_data() {
        QTest::addColumn<QByteArray>("element");
        QTest::addColumn<int>("pages");            // -1: the merge stops at this element
        QTest::addColumn<QString>("categoryId");   // "-" for none
        QTest::addColumn<QString>("categoryName"); // "-" for none
        // An empty array of pages counts like none: page_count decides, and three entries are made
        // from it.
        QTest::newRow("page_count 3")
            << QByteArray(R"({"client_id":"X","pages":[],"page_count":3})") << 3 << "-"
            << "-";
        QTest::newRow("page_count 0") << QByteArray(R"({"client_id":"X","page_count":0})") << 0 << "-"
                                      << "-";
        // A fraction is cut and not rounded: 2.7 gives 2 pages.
        QTest::newRow("page_count fraction")
            << QByteArray(R"({"client_id":"X","page_count":2.7})") << 2 << "-"
            << "-";
        // The 7 is left out and the two objects stay. Since the array has pages, page_count with
        // its 9 is ignored.
        QTest::newRow("pages objects only")
            << QByteArray(R"({"client_id":"X","pages":[{"n":1},7,{"n":2}],"page_count":9})") << 2 << "-"
            << "-";
        QTest::newRow("pages not an array") << QByteArray(R"({"client_id":"X","pages":"3"})") << -1 << "-"
                                            << "-";
        // An explicit null is not the same as a missing field: it stops the merge even though
        // page_count is usable.
        QTest::newRow("pages null") << QByteArray(R"({"client_id":"X","pages":null,"page_count":2})") << -1
                                    << "-"
                                    << "-";
        QTest::newRow("page_count text") << QByteArray(R"({"client_id":"X","page_count":"3"})") << -1 << "-"
                                         << "-";
        // A count of this size must stop the merge before a list of that many pages is built.
        QTest::newRow("page_count huge") << QByteArray(R"({"client_id":"X","page_count":1e15})") << -1 << "-"
                                         << "-";
        // The number 7 is compared as the text "7". The name in the list, "Impôts", wins over the
        // "Autre" that came with the document.
        QTest::newRow("category by id")
            << QByteArray(R"({"client_id":"X","category_id":7,"category_name":"Autre"})") << 0 << "7"
            << "Impôts";
        // Id 99 is unknown, so the name is tried, without its blanks and its case. The document
        // takes both id and name from the category found.
        QTest::newRow("category by name")
            << QByteArray(R"({"client_id":"X","category_id":"99","category_name":"  FACTURES "})") << 0 << "1"
            << "Factures";
        // If neither matches, the unknown id is dropped but the name is kept as it was sent.
        QTest::newRow("no match") << QByteArray(
                                         R"({"client_id":"X","category_id":"99","category_name":"Voyages"})")
                                  << 0 << "-"
                                  << "Voyages";
        QTest::newRow("blank name") << QByteArray(R"({"client_id":"X","category_name":"  "})") << 0 << "-"
                                    << "  ";
        // Numbers are accepted as id and title and turned into text, "12" and "5".
        QTest::newRow("numeric client id") << QByteArray(R"({"client_id":12,"title":5})") << 0 << "-"
                                           << "-";
    }
    void serverDocuments() {
        QFETCH(QByteArray, element);
        QFETCH(int, pages);
        QFETCH(QString, categoryId);
        QFETCH(QString, categoryName);
        LoadFixture f;
        f.signIn();
        f.library.categoriesBody =
            R"({"ok":true,"categories":[{"id":"1","name":"Factures"},{"id":"7","name":"Impôts"}]})";
        // One good document before the element under test, so that a stop keeps it.
        f.library.documentsBody =
            documentsJson(R"({"client_id":"first","title":"Premier","category_id":"1"},)" + element);
        const LibraryLoad::Result result = f.load();
        const QList<ScannedDocument>& docs = result.documents;
        QCOMPARE(docs.first().id(), QStringLiteral("first"));
        // The merge has ended at the element under test, so the document before it is all that is
        // left.
        if (pages < 0) {
            QCOMPARE(docs.size(), 1);
            QCOMPARE(result.categories[0].documentCount(), 1); // the counts still run
            QCOMPARE(idsOf(f.stored()), QStringList{"first"}); // and what was merged is stored
            return;
        }
        QCOMPARE(docs.size(), 2);
        const ScannedDocument& d = docs[1];
        QCOMPARE(d.remotePages().size(), pages);
        // Pages made from page_count are numbered from 1 to that count and marked as remote JPEG
        // files. The row whose pages come from the server is left out, as its objects do not have
        // these keys.
        if (pages > 0 && !element.contains("\"pages\":[{")) {
            QCOMPARE(d.remotePages().last().value("page_number").toInt(), pages);
            QCOMPARE(d.remotePages().first().value("extension").toString(), QStringLiteral("jpg"));
            QCOMPARE(d.remotePages().first().value("remote_only").toBool(), true);
        }
        QCOMPARE(d.categoryId().value_or("-"), categoryId);
        QCOMPARE(d.categoryName().value_or("-"), categoryName);
        if (element.contains("client_id\":12")) {
            QCOMPARE(d.id(), QStringLiteral("12"));
            QCOMPARE(d.name(), QStringLiteral("5"));
        } else {
            // A document without a title gets this name.
            QCOMPARE(d.name(), QStringLiteral("Document"));
        }
    }

    // A hostile list cannot grow the stored library for good: names are kept to 1,000 characters and
    // the text to 16 MB (never half a character), and the next normal answer writes the whole name.
    void hostileSizesAreCutBeforeTheyAreStored() {
        LoadFixture f;
        f.signIn();
        // The first character takes two UTF-16 units, so the 1,000 units that remain are this
        // character and 998 times n.
        const QByteArray hugeName = "\xF0\x9F\x98\x80" + QByteArray(10 * 1024 * 1024, 'n');
        const QByteArray hugeText(17 * 1024 * 1024, 't');
        // Here the character of two units comes after 999 times c, so the limit of 1,000 falls
        // between its halves. The whole character is dropped and 999 units remain.
        f.library.categoriesBody = QByteArray("{\"ok\":true,\"categories\":[{\"id\":\"1\",\"name\":\"") +
                                   QByteArray(999, 'c') + "\xF0\x9F\x98\x80" + hugeName + "\"}]}";
        f.library.documentsBody =
            documentsJson("{\"client_id\":\"H\",\"title\":\"" + hugeName + "\",\"ocr_text\":\"" + hugeText +
                          "\",\"category_name\":\"" + hugeName + "\"}");
        f.load();
        // The sizes are checked on what was stored, since the rule is about the stored library.
        const QList<ScannedDocument> stored = f.stored();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().name().size(), 1000);
        QVERIFY(stored.first().name().startsWith(QStringLiteral("😀nnn")));
        QCOMPARE(stored.first().ocrText().size(), 16 * 1024 * 1024);
        QCOMPARE(stored.first().categoryName().value_or(QString()).size(), 1000);
        const QList<ScanCategory> categories = *runTask(f.store->loadCategories()).value;
        QCOMPARE(categories.size(), 1);
        QCOMPARE(categories.first().name().size(), 999); // the pair that would have been cut is left out
        // A second load with ordinary values must replace the cut ones, which shows that a cut
        // name or text is not taken for a local change worth keeping.
        f.library.categoriesBody = R"({"ok":true,"categories":[{"id":"1","name":"Factures"}]})";
        f.library.documentsBody = documentsJson(R"({"client_id":"H","title":"Facture","ocr_text":"court"})");
        f.load();
        QCOMPARE(f.stored().first().name(), QStringLiteral("Facture"));
        QCOMPARE(f.stored().first().ocrText(), QStringLiteral("court"));
        QCOMPARE(runTask(f.store->loadCategories()).value->first().name(), QStringLiteral("Factures"));
    }

    void duplicateClientIds() {
        LoadFixture f;
        f.signIn();
        // The second element updates the document made from the first: there is one entry, and the
        // later title wins.
        f.library.documentsBody =
            documentsJson(R"({"client_id":"D","title":"Un"},{"client_id":"D","title":"Deux"})");
        const LibraryLoad::Result result = f.load();
        QCOMPARE(result.documents.size(), 1);
        QCOMPARE(result.documents.first().name(), QStringLiteral("Deux"));
        QCOMPARE(f.stored().size(), 1);
    }

    // Before each row the store holds the categories A (1) and B (2) with 2 as the default. A
    // valid answer replaces them, even an empty one; a failed answer must not look like an empty
    // list.
    void categoryAnswers_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("defaultId"); // "-" for none
        // The stored default 2 is not in the new list, so its first category, 5, takes over.
        QTest::newRow("server list, default invalid")
            << 200 << QByteArray(R"({"ok":true,"categories":[{"id":"5","name":"Neuf"}]})")
            << QStringList{"Neuf"} << "5";
        // The default 2 is still listed, so it stays, although it is not the first.
        QTest::newRow("server list keeps valid default")
            << 200
            << QByteArray(R"({"ok":true,"categories":[{"id":"5","name":"Neuf"},{"id":"2","name":"B"}]})")
            << QStringList{"Neuf", "B"} << "2";
        QTest::newRow("empty list removes default")
            << 200 << QByteArray(R"({"ok":true,"categories":[]})") << QStringList{} << "-";
        QTest::newRow("error answer keeps stored")
            << 500 << QByteArray(R"({"ok":false,"error":"boom"})") << QStringList{"A", "B"} << "2";
        // A status of 200 is not enough: a body that is not JSON counts as a failed answer and
        // leaves the stored categories alone.
        QTest::newRow("garbage keeps stored")
            << 200 << QByteArray("{pas du json") << QStringList{"A", "B"} << "2";
        QTest::newRow("HTML keeps stored")
            << 200 << QByteArray("<html></html>") << QStringList{"A", "B"} << "2";
    }
    void categoryAnswers() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QStringList, names);
        QFETCH(QString, defaultId);
        LoadFixture f;
        f.signIn();
        // The counts of 9 are wrong on purpose. One document in category 1 must bring the first
        // count to 1 where the stored list is kept.
        QVERIFY_TASK(
            runTask(f.store->saveCategories({ScanCategory("1", "A", 9), ScanCategory("2", "B", 9)})));
        QVERIFY_TASK(runTask(f.store->setDefaultCategoryId(QStringLiteral("2"))));
        f.storeHistory({doc("d1", "Doc", QString(), {}, QStringLiteral("1"))});
        f.library.categoriesStatus = status;
        f.library.categoriesBody = body;
        const LibraryLoad::Result result = f.load();
        QStringList shown;
        for (const ScanCategory& c : result.categories)
            shown << c.name();
        QCOMPARE(shown, names);
        QCOMPARE(runTask(f.store->getDefaultCategoryId()).value->value_or("-"), defaultId);
        if (names == QStringList{"A", "B"}) // recounted from the documents, not kept from the store
            QCOMPARE(result.categories[0].documentCount(), 1);
    }

    void withoutSessionTheHistoryStands() {
        LoadFixture f; // no token: the server is not asked
        f.storeHistory({doc("z", "Gardé")});
        const LibraryLoad::Result result = f.load();
        QCOMPARE(idsOf(result.documents), QStringList{"z"});
        // Without a token the load must return the history as it is and not send this request at
        // all.
        QCOMPARE(f.server.count("documents.php"), 0);
    }

    // The store fails. A preferences file that cannot be read ends the load at its first step; one that
    // cannot be written (its folder is a regular file) ends it where it stores the default category or
    // the counts, after the failed storing of the server's categories was passed over. Once the file
    // can be written again, the load runs through.
    void storeFailures_data() {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<QString>("storedDefault");
        QTest::addColumn<int>("documentRequests"); // whether the merge was reached
        // The load fails at its first read, so the server's documents are not asked for.
        QTest::newRow("file not readable") << true << "5" << 0;
        // The stored default 9 is not among the server's categories, so the load has to store 5
        // instead. That write fails before the documents are requested.
        QTest::newRow("default category not stored") << false << "9" << 0;
        // The default 5 is valid and needs no write. The load gets as far as the merge, which
        // takes one request, and fails when it stores the counts.
        QTest::newRow("counts not stored") << false << "5" << 1;
    }
    void storeFailures() {
        QFETCH(bool, unreadable);
        QFETCH(QString, storedDefault);
        QFETCH(int, documentRequests);
        LoadFixture f;
        f.signIn();
        // The parent of this path is a regular file, so the preferences file cannot be created
        // there.
        QString path = f.home.writeFile("blocked", "a regular file") + "/preferences.json";
        if (unreadable) {
            // A folder stands where the file should be, so it exists but cannot be read as a file.
            path = f.home.path() + "/folder.json";
            QVERIFY(QDir().mkpath(path));
        }
        PreferencesStore preferences(path);
        PreferencesStore::install(&preferences);
        if (!unreadable) {
            // A write whose file write fails: the failure the next writes meet.
            QVERIFY_TASK(runTask(f.store->setDefaultCategoryId(storedDefault)));
            // The value was accepted but did not reach the disk, which committed() reports as
            // false. The load still sees it, as the rows with different stored defaults rely on
            // it.
            QVERIFY(!*runTask(preferences.committed()).value);
        }
        f.library.categoriesBody = R"({"ok":true,"categories":[{"id":"5","name":"Factures"}]})";
        f.library.documentsBody = documentsJson(R"({"client_id":"S","title":"Sur le serveur"})");
        LibraryLoad load(f.store, f.api);
        // The task is run directly and not through f.load(), which would count the expected
        // exception as a failure of the test.
        auto failed = runTask(load.run());
        QVERIFY(failed.finished && failed.threw());
        // The number of requests tells how far the load came before it raised.
        QCOMPARE(f.server.count("documents.php"), documentRequests);
        if (unreadable)
            return;
        // With the regular file out of the way, a folder can take its name and the preferences can
        // be written.
        QVERIFY(QFile::remove(f.home.path() + "/blocked"));
        const LibraryLoad::Result result = f.load();
        QCOMPARE(idsOf(result.documents), QStringList{"S"});
        // The values must be on the disk before a second store opens the same path, since that
        // store knows nothing of the first one's memory.
        QVERIFY(preferences.flush());
        PreferencesStore reopened(path);
        QVERIFY(reopened.getString(f.store->_historyKey())->contains("Sur le serveur"));
        QCOMPARE(reopened.getString(f.store->_defaultCategoryKey()), QStringLiteral("5"));
    }

    // The store is scoped to the address that the sign-in stored (trimmed and in lower case), or to
    // "anonymous" without one; an address that cannot be read leaves the scope as it was, and raises.
    void accountScope_data() {
        QTest::addColumn<QString>("email"); // "-": none stored; "!": the preferences cannot be read
        QTest::addColumn<QString>("scope");
        QTest::newRow("stored address") << " Ana@Exemple.FR"
                                        << "ana@exemple.fr";
        QTest::newRow("no address") << "-"
                                    << "anonymous";
        QTest::newRow("address unreadable") << "!"
                                            << "earlier@exemple.fr";
    }
    void accountScope() {
        QFETCH(QString, email);
        QFETCH(QString, scope);
        LoadFixture f;
        // The store starts with another account's address, so a changed scope, a fallback to
        // "anonymous" and a scope left alone all look different at the end.
        f.store->setOwnerEmail(QStringLiteral("earlier@exemple.fr"));
        const QString folder = f.home.path() + "/folder.json";
        QVERIFY(QDir().mkpath(folder));
        PreferencesStore unreadable(folder);
        if (email == "!")
            PreferencesStore::install(&unreadable);
        else if (email != "-")
            f.home.preferences().setString(ApiService::kEmailKey, email);
        // In the row "!" the store installed above cannot read its file. The task must then raise
        // and leave the earlier scope in place, rather than fall back to "anonymous".
        auto scoped = runTask(LibraryLoad::scopeToSignedInAccount(f.store, f.api));
        QVERIFY(scoped.finished);
        QCOMPARE(scoped.threw(), email == "!");
        QCOMPARE(f.store->_scope(), scope);
    }

    // A save of the history made while the load waits on the server's list is kept, and the load's
    // records are merged from it: "@" stands for the home folder, where the files are written.
    void savesDuringTheWait_data() {
        QTest::addColumn<QList<ScannedDocument>>("history");
        QTest::addColumn<QByteArray>("serverElements");
        QTest::addColumn<ScannedDocument>("saved");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pdf");
        QTest::addColumn<QString>("categoryId"); // "-" for none
        QTest::addColumn<QStringList>("ids");    // of the load's result
        // The server knows just S, and sends neither files nor a category for it.
        const QByteArray listsS = R"({"client_id":"S","title":"Sur le serveur"})";
        QTest::newRow("rename of a local document")
            << QList<ScannedDocument>{doc("L", "Ancien nom", "@/l.pdf")} << listsS
            << doc("L", "Nouveau nom", "@/l.pdf") << "Nouveau nom"
            << "@/l.pdf"
            << "-" << QStringList{"L", "S"};
        // The local document moves from category 1 to 2 during the wait, so the count of category
        // 2 must be 1.
        QTest::newRow("category change of a local document")
            << QList<ScannedDocument>{doc("L", "Local", "@/l.pdf", {}, QStringLiteral("1"))} << listsS
            << doc("L", "Local", "@/l.pdf", {}, QStringLiteral("2"), QStringLiteral("Santé")) << "Local"
            << "@/l.pdf"
            << "2" << QStringList{"L", "S"};
        // S is at first only on the server. The save adds its files, and the server's answer,
        // which has none, must not remove them again.
        QTest::newRow("download of a listed document")
            << QList<ScannedDocument>{doc("S", "Sur le serveur")} << listsS
            << doc("S", "Sur le serveur", "@/s/document.pdf", {"@/s/page-1.png"}) << "Sur le serveur"
            << "@/s/document.pdf"
            << "-" << QStringList{"S"};
        // The history is empty when the load begins. N, saved during the wait, comes before S,
        // which the merge adds at the end.
        QTest::newRow("document added")
            << QList<ScannedDocument>{} << listsS << doc("N", "Nouveau", "@/n.pdf") << "Nouveau"
            << "@/n.pdf"
            << "-" << QStringList{"N", "S"};
    }
    void savesDuringTheWait() {
        QFETCH(QList<ScannedDocument>, history);
        QFETCH(QByteArray, serverElements);
        QFETCH(ScannedDocument, saved);
        QFETCH(QString, name);
        QFETCH(QString, pdf);
        QFETCH(QString, categoryId);
        QFETCH(QStringList, ids);
        LoadFixture f;
        f.signIn();
        // The records' files exist under the home.
        const auto placed = [&](const ScannedDocument& document) {
            // This works on a copy of the fields: the files are written first, from the paths that
            // still begin with "@/", and the sign is replaced by the home folder afterwards.
            auto fields = document.fields();
            QStringList paths(fields.pdfPath);
            paths += fields.imagePaths;
            for (QString path : paths)
                if (!path.isEmpty())
                    f.home.writeFile(path.mid(2), "%PDF-1.4");
            const QString root = f.home.path();
            fields.pdfPath.replace(u'@', root);
            for (QString& image : fields.imagePaths)
                image.replace(u'@', root);
            return ScannedDocument(fields);
        };
        QList<ScannedDocument> placedHistory;
        for (const ScannedDocument& document : history)
            placedHistory.append(placed(document));
        f.storeHistory(placedHistory);
        f.library.categoriesBody =
            R"({"ok":true,"categories":[{"id":"1","name":"Factures"},{"id":"2","name":"Santé"}]})";
        f.library.documentsBody = documentsJson(serverElements);
        // This holds back the server's answer long enough for the save to happen while the load
        // waits for it.
        f.library.documentsDelayMs = 300;

        std::optional<LibraryLoad::Result> result;
        LibraryLoad load(f.store, f.api);
        // The coroutine starts at once and returns here at its first wait. `result` is declared
        // before it, since the coroutine writes to it at its end.
        QCoro::Task<> running = keepResult(load.run(), &result);
        // Once the request has arrived, the load is past the categories and waits for the
        // documents, which is the moment that this case is about.
        QVERIFY(waitUntil([&] { return f.server.count("documents.php") == 1; }));
        QVERIFY(!result);
        QVERIFY_TASK(runTask(f.store->saveDocument(placed(saved)))); // the document screen's save
        QVERIFY(!result);                                            // the load was still waiting
        QVERIFY(waitUntil([&] { return result.has_value(); }, 8s));

        // replace() changes the string in place, so it works on a copy of the row's value.
        const QString expectedPdf = QString(pdf).replace(u'@', f.home.path());
        QCOMPARE(idsOf(result->documents), ids);
        const QList<ScannedDocument> stored = f.stored();
        // The result and the stored history must agree on the saved record. as_const gives both
        // pointers the same type, which the braced list needs.
        for (const QList<ScannedDocument>* list : {&std::as_const(result->documents), &stored}) {
            const ScannedDocument* found = find(*list, saved.id());
            QVERIFY(found);
            QCOMPARE(found->name(), name);
            QCOMPARE(found->pdfPath(), expectedPdf);
            QCOMPARE(found->remoteOnly(), false);
            QCOMPARE(found->categoryId().value_or("-"), categoryId);
        }
        // The counts are made from the merged list, the save included.
        QCOMPARE(result->categories[1].documentCount(), categoryId == "2" ? 1 : 0);
    }

    // The merge is made off the UI thread on a copy of the history. A save that another store of the
    // account makes meanwhile is not lost: the merge is made again on the history that holds it.
    void saveByAnotherStoreDuringTheMerge() {
        LoadFixture f;
        const QString pdf = f.home.writeFile(QStringLiteral("s.pdf"), "%PDF-1.4");
        f.storeHistory({doc("S", "Sur le serveur")});
        // The merge is called directly with this array, so this case needs neither a sign-in nor a
        // request to the server.
        const QJsonArray server =
            QJsonDocument::fromJson(R"([{"client_id":"S","title":"Titre du serveur"}])").array();
        // Every thread of the pool is held, so that the merge's work waits until the save is made.
        QThreadPool* pool = QThreadPool::globalInstance();
        // The blocking jobs use this semaphore and the counter by reference, so both must last
        // until the jobs have been released.
        QSemaphore gate;
        QAtomicInt holding = 0;
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&] {
                // Each job reports that it is running before it blocks. Jobs that were merely
                // queued would leave threads free, so the case waits until the number reaches the
                // size of the pool.
                holding.fetchAndAddOrdered(1);
                gate.acquire();
            });
        QVERIFY(waitUntil([&] { return holding.loadAcquire() == pool->maxThreadCount(); }));
        std::optional<QList<ScannedDocument>> merged;
        QCoro::Task<> running = keepResult(f.store->mergeServerDocuments(server, {}), &merged);
        // This second store has the same address and therefore the same history, but the first
        // store does not see its saves being made. They succeed while the pool is blocked, so they
        // do not need its threads.
        DocumentStore other;
        other.setOwnerEmail(kEmail);
        // The file is already on the disk, so the merge can keep its path once it reads this
        // record.
        QVERIFY_TASK(runTask(other.saveDocument(doc("S", "Renommé", pdf))));
        QVERIFY_TASK(runTask(other.saveDocument(doc("X", "Ajouté ailleurs"))));
        // The merge has not ended, so both saves were made before its work could run.
        QVERIFY(!merged);
        // All the blocked jobs are released together, and the merge's work behind them gets a
        // thread.
        gate.release(pool->maxThreadCount());
        QVERIFY(waitUntil([&] { return merged.has_value(); }));

        // X was saved last and is at the front of the history, so the merged list has X, S.
        QCOMPARE(idsOf(*merged), (QStringList{"X", "S"}));
        const QList<ScannedDocument> stored = f.stored();
        // In the stored history the merge saves S again, which moves it in front of X.
        QCOMPARE(idsOf(stored), (QStringList{"S", "X"}));
        for (const QList<ScannedDocument>* list : {&std::as_const(*merged), &stored}) {
            const ScannedDocument* s = find(*list, QStringLiteral("S"));
            QVERIFY(s);
            // The server's title wins over the name given by the other store, while the PDF comes
            // from that store's record: the merge takes the title from one side and the files from
            // the other.
            QCOMPARE(s->name(), QStringLiteral("Titre du serveur"));
            QCOMPARE(s->pdfPath(), pdf); // merged from the other store's record
            QCOMPARE(s->remoteOnly(), false);
        }
    }
};

// The program needs an application object, because the tasks and the loopback server run on its
// event loop.
QTEST_MAIN(TstLibraryLoad)
#include "tst_library_load.moc"
