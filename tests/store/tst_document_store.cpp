// The document store: per-account keys, order, one copy per id, dropped local documents, defaults,
// undecodable texts kept aside, deletion of files, and overlapping saves from two callers.
#include "models/json_writer.h"
#include "services/document_store.h"
#include "services/service_error.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {

// The creation date is fixed, so two calls with the same arguments describe the same record; the
// deletion test relies on this to name a stored document again. With the defaults alone the record
// is local and has no file, a kind that loading leaves out, so tests that only need a lasting
// record pass remoteOnly = true.
ScannedDocument doc(const QString& id, const QString& pdf = {}, bool remoteOnly = false,
                    const QStringList& images = {}) {
    ScannedDocument::Fields f;
    f.id = id;
    f.name = "Doc " + id;
    f.pdfPath = pdf;
    f.imagePaths = images;
    f.remoteOnly = remoteOnly;
    f.createdAt = DateTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::LocalTime));
    return ScannedDocument(f);
}

// Keeps the order and any repeats, so one comparison with a list of ids checks presence, order and
// the absence of duplicates together.
QStringList ids(const QList<ScannedDocument>& list) {
    QStringList out;
    for (const auto& d : list)
        out.append(d.id());
    return out;
}

// A failed load gives a list of one default record, never an empty one: a test that expects an
// empty history therefore cannot pass because the load raised.
QList<ScannedDocument> load(DocumentStore& store) {
    auto result = runTask(store.loadDocuments());
    return TASK_SUCCEEDS(result) ? *result.value : QList<ScannedDocument>{ScannedDocument()};
}

// Waits for the task to end before returning, so successive calls never overlap. The tests about
// concurrency start their coroutines directly instead.
bool save(DocumentStore& store, const ScannedDocument& d) {
    return TASK_SUCCEEDS(runTask(store.saveDocument(d)));
}

} // namespace

// Each test makes its own TestHome before any store. A DocumentStore built without an argument
// works on the preferences of that home, which is why several stores in one test see each other's
// writes and why tests can read or plant raw values through home.preferences(). Two tests hand
// over a PreferencesStore of their own to choose a path that fails.
class TstDocumentStore : public QObject {
    Q_OBJECT
private slots:
    void scopeAndKeys_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("key");
        QTest::newRow("empty") << ""
                               << "plivora_history_v2_anonymous";
        QTest::newRow("blanks") << "   "
                                << "plivora_history_v2_anonymous";
        // The address is trimmed and put in lower case before it joins the key, so different
        // spellings of one address lead to the same history.
        QTest::newRow("case and blanks") << "  Ana@Exemple.FR "
                                         << "plivora_history_v2_ana@exemple.fr";
    }
    void scopeAndKeys() {
        QFETCH(QString, email);
        QFETCH(QString, key);
        TestHome home;
        DocumentStore store;
        store.setOwnerEmail(email);
        QCOMPARE(store._historyKey(), key);
        QVERIFY(store._categoriesKey().startsWith("plivora_categories_v2_"));
        QVERIFY(store._defaultCategoryKey().startsWith("plivora_default_category_v1_"));
        QVERIFY(save(store, doc("a", {}, true)));
        // Shows that the save really wrote under the computed key, not only that the key is
        // spelled as expected.
        QVERIFY(home.preferences().contains(key));
    }

    void accountsAreApart() {
        TestHome home;
        // ana and anaAgain are separate objects whose addresses differ only in case and blanks.
        // The second finds a1 without having saved it, so the history is shared through the
        // preferences and not held by one store object.
        DocumentStore ana, bob, anaAgain;
        ana.setOwnerEmail("ana@x.fr");
        bob.setOwnerEmail("bob@x.fr");
        anaAgain.setOwnerEmail(" ANA@x.fr");
        QVERIFY(save(ana, doc("a1", {}, true)));
        QVERIFY(save(bob, doc("b1", {}, true)));
        QCOMPARE(ids(load(ana)), QStringList({"a1"}));
        QCOMPARE(ids(load(bob)), QStringList({"b1"}));
        QCOMPARE(ids(load(anaAgain)), QStringList({"a1"}));
    }

    void orderAndOneCopy() {
        TestHome home;
        DocumentStore store;
        for (const char* id : {"a", "b", "c"})
            QVERIFY(save(store, doc(id, {}, true)));
        // After the loop the order is c, b, a. Saving a again takes its old copy out and puts the
        // new one in front, which gives a, c, b with the new name, not four records.
        QVERIFY(save(store, doc("a", {}, true).withName("renamed")));
        const auto list = load(store);
        QCOMPARE(ids(list), QStringList({"a", "c", "b"}));
        QCOMPARE(list.first().name(), QStringLiteral("renamed"));
        // The stored text is the compact JSON array of the records, most recent first.
        const QString raw = *home.preferences().getString("plivora_history_v2_anonymous");
        // Built from the loaded records, so the comparison also requires that decoding a record
        // and encoding it again gives the same bytes.
        QByteArray expected = "[";
        for (int i = 0; i < list.size(); ++i)
            expected += (i ? "," : "") + list[i].toJsonText();
        QCOMPARE(raw.toUtf8(), expected + "]");
        // A new process reads the same history from the file.
        QVERIFY(home.preferences().flush());
        // The flush has to come first: the reopened preferences know only what reached the file.
        // The reading store is created after this call so that it works on the new object.
        home.reopenPreferences();
        DocumentStore reopened;
        QCOMPARE(ids(load(reopened)), QStringList({"a", "c", "b"}));
    }

    // The file is made from the records themselves when nobody read the stored text before it was
    // written (the home screen's merge saves and never reads the raw value); it must hold exactly the
    // text that reading the value gives.
    void historyWrittenFromRecordsReadsBack() {
        TestHome home;
        DocumentStore store;
        // Quotes, the backslash, line breaks and the control character need escapes in JSON, and
        // the last character is a surrogate pair in a QString. The history is itself JSON text
        // kept as a string inside the JSON file, so a quote in a name is escaped twice: once in
        // the record, once more in the file.
        const QString tricky = QStringLiteral("Reçu « %1 » \"fin\"\n\ttab \\ \u0001 \U0001F4C4");
        for (const char* id : {"a", "b", "c"})
            QVERIFY(save(store, doc(id, {}, true).withName(tricky.arg(id))));
        // Nothing may read the raw history value before this flush, or the text would already have
        // been made by that read and the case under test would be missed.
        QVERIFY(home.preferences().flush());
        QFile file(home.preferencesPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        // Parses the file on its own, without the store: one wrong escape in the nested history
        // text would break the outer object.
        QVERIFY(QJsonDocument::fromJson(file.readAll(), &error).isObject());
        QCOMPARE(error.error, QJsonParseError::NoError);
        home.reopenPreferences();
        DocumentStore reopened;
        const auto list = load(reopened);
        QCOMPARE(ids(list), QStringList({"c", "b", "a"}));
        QCOMPARE(list.first().name(), tricky.arg("c"));
        QByteArray expected = "[";
        for (int i = 0; i < list.size(); ++i)
            expected += (i ? "," : "") + list[i].toJsonText();
        QCOMPARE(home.preferences().getString("plivora_history_v2_anonymous")->toUtf8(), expected + "]");
    }

    void missingLocalPdfIsDroppedAtNextWrite() {
        TestHome home;
        const QString pdf = home.writeFile("files/a.pdf", "%PDF");
        DocumentStore store;
        QVERIFY(save(store, doc("local", pdf)));
        QVERIFY(save(store, doc("remote", {}, true)));
        QVERIFY(save(store, doc("nopdf"))); // local, no file: kept by its own save only
        // The quotes in the pattern matter here and below: the name "Doc nopdf" also contains the
        // id, but only the id is a whole JSON string equal to it.
        QVERIFY(home.preferences().getString(store._historyKey())->contains("\"nopdf\""));
        QCOMPARE(ids(load(store)), QStringList({"remote", "local"}));
        QVERIFY(QFile::remove(pdf));
        QCOMPARE(ids(load(store)), QStringList({"remote"}));
        // Loading only hides records whose file is missing; this save stores the shortened list,
        // so local and nopdf leave the text itself and next goes in front of remote.
        QVERIFY(save(store, doc("next", {}, true)));
        const QString raw = *home.preferences().getString(store._historyKey());
        QVERIFY(!raw.contains("\"local\""));
        QVERIFY(!raw.contains("\"nopdf\""));
        QCOMPARE(ids(load(store)), QStringList({"next", "remote"}));
    }

    void storedTextsAreReadKeyByKey_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("object, not array") << R"({"id":"x"})" << QStringList();
        QTest::newRow("not json") << "[{" << QStringList();
        // Record a is valid, yet nothing is returned: one object that fails to decode fails the
        // whole history. The row below differs in that elements which are not objects are merely
        // skipped.
        QTest::newRow("record that fails")
            << R"([{"id":"a","remoteOnly":true},{"id":"b","imagePaths":"x"}])" << QStringList();
        QTest::newRow("non objects skipped")
            << R"([1,"x",{"id":"a","remoteOnly":true}])" << QStringList({"a"});
        QTest::newRow("empty") << "" << QStringList();
    }
    void storedTextsAreReadKeyByKey() {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        TestHome home;
        home.preferences().setString("plivora_history_v2_anonymous", text);
        DocumentStore store;
        QCOMPARE(ids(load(store)), expected);
    }

    void undecodableHistoryIsKeptAside() {
        TestHome home;
        const QString broken = R"([{"id":"a","imagePaths":"oops"}])";
        home.preferences().setString("plivora_history_v2_ana@x.fr", broken);
        DocumentStore store;
        store.setOwnerEmail("ana@x.fr");
        QVERIFY(load(store).isEmpty());
        // The load has just given an empty list, so this save replaces the stored text with a
        // history holding only n. The copy under the backup key, which carries the account too, is
        // then the one place where the old text remains.
        QVERIFY(save(store, doc("n", {}, true)));
        QCOMPARE(home.preferences().getString("plivora_history_backup_v2_ana@x.fr"), broken);
        QCOMPARE(ids(load(store)), QStringList({"n"}));
    }

    void categoriesAndDefault() {
        TestHome home;
        DocumentStore store;
        QVERIFY(runTask(store.loadCategories()).value->isEmpty());
        QVERIFY_TASK(
            runTask(store.saveCategories({ScanCategory("2", "Reçus", 1), ScanCategory("1", "Impôts", 0)})));
        // An exact comparison pins the stored format: the field names and their order, accents
        // written as they are, and the order given by the caller, with no sorting by id or name.
        QCOMPARE(
            home.preferences().getString(store._categoriesKey()),
            QStringLiteral(
                R"([{"id":"2","name":"Reçus","document_count":1},{"id":"1","name":"Impôts","document_count":0}])"));
        const auto categories = *runTask(store.loadCategories()).value;
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories[0].name(), QStringLiteral("Reçus"));
        home.preferences().setString(store._categoriesKey(), "{broken");
        QVERIFY(runTask(store.loadCategories()).value->isEmpty());

        QCOMPARE(*runTask(store.getDefaultCategoryId()).value, std::nullopt);
        QVERIFY_TASK(runTask(store.setDefaultCategoryId(QStringLiteral("2"))));
        QCOMPARE(*runTask(store.getDefaultCategoryId()).value, QStringLiteral("2"));
        QCOMPARE(home.preferences().getString(store._defaultCategoryKey()),
                 QStringLiteral("2")); // plain text
        // An empty text removes the key instead of being stored, so the getter answers nullopt and
        // callers have a single form of "no default".
        QVERIFY_TASK(runTask(store.setDefaultCategoryId(QString())));
        QVERIFY(!home.preferences().contains(store._defaultCategoryKey()));
        QCOMPARE(*runTask(store.getDefaultCategoryId()).value, std::nullopt);
    }

    void deleteRemovesRecordAndFiles() {
        TestHome home;
        const QString pdf = home.writeFile("files/d.pdf", "%PDF");
        const QString image = home.writeFile("files/p1.png", "png");
        DocumentStore store;
        QVERIFY(save(store, doc("d", pdf, false, {image})));
        QVERIFY(save(store, doc("e", {}, true)));
        // Paths of the record given; an empty path and a missing image are passed over.
        auto done =
            runTask(store.deleteDocument(doc("d", pdf, false, {"", home.path() + "/gone.png", image})));
        QVERIFY_TASK(done);
        QVERIFY(!QFile::exists(pdf));
        QVERIFY(!QFile::exists(image));
        QVERIFY(QFile::exists(home.path() + "/files")); // directories stay
        QCOMPARE(ids(load(store)), QStringList({"e"}));
        // Deleting an id that is not in the history succeeds; it is not an error.
        QVERIFY_TASK(runTask(store.deleteDocument(doc("zz"))));
    }

    // A failed write of the preferences file reaches the next write of the store (after its own
    // attempt has failed too), whatever the operation; once the file can be written again, the next
    // write succeeds and carries every change.
    void failedFileWriteReachesTheNextWrite_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("saveDocument") << 0;
        QTest::newRow("deleteDocument") << 1;
        QTest::newRow("saveCategories") << 2;
        QTest::newRow("setDefaultCategoryId") << 3;
        QTest::newRow("default removed") << 4;
    }
    void failedFileWriteReachesTheNextWrite() {
        QFETCH(int, operation);
        TestHome home;
        // A regular file stands where the preferences folder should be, so the path below it
        // cannot be created until the file is removed.
        const QString blocker = home.writeFile("blocked", "a regular file");
        PreferencesStore preferences(blocker + "/preferences.json");
        DocumentStore store(&preferences);
        store.setOwnerEmail("ana@x.fr");
        const QString pdf = home.writeFile("b.pdf", "%PDF");
        // Runs the chosen operation twice in this test, first against the blocked path and then
        // after it is freed, so each operation must bear being repeated after a failure.
        const auto write = [&](DocumentStore& target) {
            switch (operation) {
            case 0:
                return runTask(target.saveDocument(doc("b", {}, true)));
            case 1:
                return runTask(target.deleteDocument(doc("a", pdf)));
            case 2:
                return runTask(target.saveCategories({ScanCategory("1", "Factures", 0)}));
            case 3:
                return runTask(target.setDefaultCategoryId(QStringLiteral("1")));
            default:
                return runTask(target.setDefaultCategoryId(std::nullopt));
            }
        };
        // The first write is taken in memory; its file write fails later.
        QVERIFY(!runTask(store.saveDocument(doc("a", {}, true))).threw());
        // committed() ends normally even when the write fails; the failure is remembered in
        // writeFailed(), and it is the next store operation that raises it.
        QVERIFY_TASK(runTask(preferences.committed()));
        QVERIFY(preferences.writeFailed());

        const auto failed = write(store);
        QVERIFY(failed.finished);
        QVERIFY(failed.threw());
        QCOMPARE(failed.errorMessage(),
                 QStringLiteral("Impossible d'enregistrer la bibliothèque sur le disque"));
        if (operation == 1)
            QVERIFY(QFile::exists(pdf)); // a removal that was not stored keeps the files

        QVERIFY(QFile::remove(blocker));
        const auto recovered = write(store);
        QVERIFY_TASK(recovered);
        QVERIFY(!preferences.writeFailed());
        QVERIFY(preferences.flush());
        // A second object on the same path sees only the file, so what follows checks what was
        // written and not what the first one holds in memory.
        PreferencesStore reopened(blocker + "/preferences.json");
        DocumentStore reader(&reopened);
        reader.setOwnerEmail("ana@x.fr");
        // Saving b twice still leaves one copy, in front of a. Deleting a leaves nothing. The
        // category operations do not touch the history, so a, whose own file write had failed,
        // must be there.
        QCOMPARE(ids(load(reader)), operation == 0   ? QStringList({"b", "a"})
                                    : operation == 1 ? QStringList()
                                                     : QStringList({"a"}));
    }

    // A preferences file that cannot be read makes every operation raise: nothing reads as empty.
    void unreadablePreferencesRaise() {
        TestHome home;
        const QString path = home.path() + "/appdata/folder.json";
        QVERIFY(QDir().mkpath(path));
        PreferencesStore preferences(path);
        DocumentStore store(&preferences);
        QVERIFY(runTask(store.loadDocuments()).threw());
        QVERIFY(runTask(store.loadCategories()).threw());
        QVERIFY(runTask(store.getDefaultCategoryId()).threw());
        // Writes must raise as well: a save that took the history for empty would replace what it
        // could not read.
        QVERIFY(runTask(store.saveDocument(doc("a", {}, true))).threw());
        QVERIFY(runTask(store.saveCategories({})).threw());
    }

    void overlappingSavesLoseNothing() {
        TestHome home;
        DocumentStore first;
        DocumentStore second; // another screen's store of the same account
        // The store and the prefix are parameters, not captures, because a coroutine copies its
        // parameters into its frame while captures stay in the lambda object.
        auto run = [](DocumentStore* store, QString prefix) -> QCoro::Task<> {
            for (int i = 0; i < 50; ++i) {
                const ScannedDocument next = doc(prefix + QString::number(i), {}, true); // no temporaries
                co_await store->saveDocument(next);
                co_await store->loadDocuments();
            }
        };
        // A QCoro task starts running when called, so both loops are under way before the wait
        // begins and their saves can interleave.
        auto a = run(&first, "a");
        auto b = run(&second, "b");
        QVERIFY(waitUntil([&] { return a.isReady() && b.isReady(); }));
        const auto list = load(first);
        // Ids a0 to a49 and b0 to b49 are all distinct. If one store wrote back a list read before
        // the other's save, that record would vanish and the count would fall below 100.
        QCOMPARE(list.size(), 100);
        QCOMPARE(load(second).size(), 100);
    }

    void queuedOperationsRunInOrder() {
        TestHome home;
        DocumentStore store;
        QStringList order;
        auto op = [](DocumentStore* s, QStringList* log, QString id) -> QCoro::Task<> {
            const ScannedDocument next = doc(id, {}, true);
            co_await s->saveDocument(next);
            log->append(id);
        };
        // All three are started without waiting for one another. The log records completion, hence
        // 1, 2, 3, while the history puts the latest save first, hence 3, 2, 1.
        auto t1 = op(&store, &order, "1");
        auto t2 = op(&store, &order, "2");
        auto t3 = op(&store, &order, "3");
        QVERIFY(waitUntil([&] { return t1.isReady() && t2.isReady() && t3.isReady(); }));
        QCOMPARE(order, QStringList({"1", "2", "3"}));
        QCOMPARE(ids(load(store)), QStringList({"3", "2", "1"}));
    }
};

QTEST_GUILESS_MAIN(TstDocumentStore)
#include "tst_document_store.moc"
