// Category, folder and share endpoints: bodies, answers read, fallbacks.
#include "api_fixture.h"

#include <QJsonArray>

// Runs the category, folder and share calls of ApiService against a scripted server and checks
// both directions: the bytes that leave and the value the finished task hands back. Each test
// function that makes calls builds its own ApiFixture, so replies and recorded requests do not
// carry over. The usual order is to sign in, queue a reply on the path the call will use, then
// drive the task to its end with runTask. Only noTokenFallbacks leaves out the sign-in, and it
// expects no request at all.
class TstApiLibrary : public QObject {
    Q_OBJECT
private slots:
    // The reply lists four elements but three categories come back: the bare 5 is skipped, and the
    // objects around it keep their order. An object with only an id is still kept, with a default
    // name and a count of 0.
    void getCategoriesReadsObjectsOnly() {
        ApiFixture f;
        f.signIn();
        f.server.enqueue(
            "categories.php",
            ScriptedReply::json(
                200,
                R"({"ok":true,"categories":[{"id":7,"name":"Factures","document_count":"3"},5,{"id":"x"},)"
                R"({"id":8.0,"document_count":2.0}]})"));
        auto result = runTask(f.api->getCategories());
        QVERIFY_TASK(result);
        // The first dereference reaches what the task returned, the second the list inside the
        // optional. Both need a task that succeeded, so the check above has to come first.
        const QList<ScanCategory> list = **result.value;
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].id(), QStringLiteral("7"));
        QCOMPARE(list[0].name(), QStringLiteral("Factures"));
        // A count sent as the string "3" is read as a number.
        QCOMPARE(list[0].documentCount(), 3);
        QCOMPARE(list[1].id(), QStringLiteral("x"));
        QCOMPARE(list[1].name(), QStringLiteral("Catégorie"));
        QCOMPARE(list[1].documentCount(), 0);
        // Numbers as the server wrote them.
        QCOMPARE(list[2].id(), QStringLiteral("8.0"));
        // A count written 2.0 is not read as 2; it gives 0, as a missing count does.
        QCOMPARE(list[2].documentCount(), 0);
    }

    void getCategoriesFallbacks_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome"); // -1 none, -2 raises, else list size
        // No key and an HTTP 500 both give an empty optional, which a caller can tell apart from
        // an account with no categories, where the list exists with size 0.
        QTest::newRow("no key") << 200 << QByteArray(R"({"ok":true})") << -1;
        QTest::newRow("error answer") << 500 << QByteArray(R"({"error":"x"})") << -1;
        QTest::newRow("empty list") << 200 << QByteArray(R"({"categories":[]})") << 0;
        // A value of the wrong type raises instead of giving an empty optional, so a malformed
        // answer is not mistaken for a missing one.
        QTest::newRow("not a list") << 200 << QByteArray(R"({"categories":"a"})") << -2;
    }
    void getCategoriesFallbacks() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        ApiFixture f;
        f.signIn();
        f.server.enqueue("categories.php", ScriptedReply::json(status, body));
        auto result = runTask(f.api->getCategories());
        // Finishing and throwing are checked separately here because one row expects the task to
        // throw.
        QVERIFY(result.finished);
        QCOMPARE(result.threw(), outcome == -2);
        // For the outcome -2 neither branch runs, since a task that threw has no value to
        // dereference.
        if (outcome == -1)
            QCOMPARE(result.value->has_value(), false);
        if (outcome >= 0)
            QCOMPARE((*result.value)->size(), outcome);
    }

    // Without a sign-in every call still completes, each with its own fallback: no list, an empty
    // object, a failed answer, false, no share. The last check shows that these are made locally,
    // as the server recorded nothing.
    void noTokenFallbacks() {
        ApiFixture f;
        QCOMPARE(runTask(f.api->getCategories()).value->has_value(), false);
        QCOMPARE(*runTask(f.api->getFoldersAndShares()).value, QJsonObject());
        // createFolder answers with an object the caller can show, so its fallback carries a
        // message and not just an empty object.
        const QJsonObject none = *runTask(f.api->createFolder("Perso")).value;
        QCOMPARE(none, QJsonObject({{"ok", false}, {"error_message", "Aucune réponse du serveur."}}));
        QVERIFY(!*runTask(f.api->deleteFolder("1")).value);
        QVERIFY(!runTask(f.api->createShare("1", "", "", "")).value->has_value());
        QVERIFY(f.server.requests().isEmpty());
    }

    // The operation number selects the switch case in bodies(), so a row and its case have to be
    // changed together. Bodies are compared byte for byte: the order of the keys, the absence of
    // spaces and ids written as strings are all part of what is checked.
    void bodies_data() {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("createCategory")
            << 0 << QByteArray("categories.php") << QByteArray("POST") << QByteArray(R"({"name":"Reçus"})");
        QTest::newRow("deleteCategory")
            << 1 << QByteArray("categories.php") << QByteArray("DELETE") << QByteArray(R"({"id":"12"})");
        QTest::newRow("createFolder") << 2 << QByteArray("folders.php") << QByteArray("POST")
                                      << QByteArray(R"({"action":"create","name":"Perso"})");
        QTest::newRow("renameFolder") << 3 << QByteArray("folders.php") << QByteArray("POST")
                                      << QByteArray(R"({"action":"rename","id":"4","name":"Pro"})");
        QTest::newRow("deleteFolder") << 4 << QByteArray("folders.php") << QByteArray("POST")
                                      << QByteArray(R"({"action":"delete","id":"4"})");
        // An empty selection is still sent as [], so that the request states the empty set and
        // does not leave the key out.
        QTest::newRow("setFolderCategories empty")
            << 5 << QByteArray("folders.php") << QByteArray("POST")
            << QByteArray(R"({"action":"set_categories","id":"4","category_ids":[]})");
        QTest::newRow("setFolderCategories")
            << 6 << QByteArray("folders.php") << QByteArray("POST")
            << QByteArray(R"({"action":"set_categories","id":"4","category_ids":["1","22"]})");
        // Optional fields left blank travel as empty strings; none of the keys is dropped.
        QTest::newRow("createShare") << 7 << QByteArray("shares.php") << QByteArray("POST")
                                     << QByteArray("{\"action\":\"create\",\"folder_id\":\"4\",\"email\":"
                                                   "\"\",\"label\":\"\",\"password\":\"\"}");
        // An empty password goes together with remove_password, so the removal is told by its own
        // flag and not by the blank text.
        QTest::newRow("updateShare") << 8 << QByteArray("shares.php") << QByteArray("POST")
                                     << QByteArray(
                                            "{\"action\":\"update\",\"id\":\"9\",\"email\":\"b@c.fr\","
                                            "\"label\":\"L\",\"password\":\"\",\"remove_password\":true}");
        QTest::newRow("deleteShare") << 9 << QByteArray("shares.php") << QByteArray("POST")
                                     << QByteArray(R"({"action":"delete","id":"9"})");
        // Reading is a GET, and its recorded body must be empty.
        QTest::newRow("getFoldersAndShares")
            << 10 << QByteArray("folders.php") << QByteArray("GET") << QByteArray();
    }
    void bodies() {
        QFETCH(int, operation);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        ApiFixture f;
        f.signIn();
        // One plain success serves all the rows, because only the request is judged here. It is
        // queued on the path of the row, where the call is expected to arrive.
        f.server.enqueue(path, ScriptedReply::json(200, R"({"ok":true})"));
        ApiService& api = *f.api;
        QByteArray failure; // what the task threw, or that it did not finish
        switch (operation) {
        case 0:
            failure = taskFailure(runTask(api.createCategory("Reçus")));
            break;
        case 1:
            failure = taskFailure(runTask(api.deleteCategory("12")));
            break;
        case 2:
            failure = taskFailure(runTask(api.createFolder("Perso")));
            break;
        case 3:
            failure = taskFailure(runTask(api.renameFolder("4", "Pro")));
            break;
        case 4:
            failure = taskFailure(runTask(api.deleteFolder("4")));
            break;
        case 5:
            failure = taskFailure(runTask(api.setFolderCategories("4", {})));
            break;
        case 6:
            failure = taskFailure(runTask(api.setFolderCategories("4", {"1", "22"})));
            break;
        case 7:
            failure = taskFailure(runTask(api.createShare("4", "", "", "")));
            break;
        case 8:
            failure = taskFailure(runTask(api.updateShare("9", "b@c.fr", "L", "", true)));
            break;
        case 9:
            failure = taskFailure(runTask(api.deleteShare("9")));
            break;
        case 10:
            failure = taskFailure(runTask(api.getFoldersAndShares()));
            break;
        }
        // The failure text is checked before the requests, so a task that threw or did not finish
        // is reported by its own cause and not as a wrong request count.
        QVERIFY2(failure.isEmpty(), failure.constData());
        // Exactly one request, which makes firstRequest() below the one this operation sent.
        QCOMPARE(f.server.requests().size(), 1);
        const RecordedRequest request = f.server.firstRequest();
        QCOMPARE(request.path, path);
        QCOMPARE(request.method, method);
        QCOMPARE(request.body, body);
    }

    // Several answers are read in turn on one fixture. Each reply is queued just before its call,
    // so a reply and the call that consumes it stay side by side.
    void answersRead() {
        ApiFixture f;
        f.signIn();
        f.server.enqueue("categories.php", ScriptedReply::json(200, R"({"ok":true})"));
        // A success without a category object gives no category, even though the status is 200 and
        // ok is true.
        QVERIFY(!runTask(f.api->createCategory("A")).value->has_value());
        f.server.enqueue("categories.php",
                         ScriptedReply::json(200, R"({"ok":true,"category":{"id":3,"name":"A"}})"));
        QCOMPARE((*runTask(f.api->createCategory("A")).value)->id(), QStringLiteral("3"));
        // Here ok is the string "true" and not the boolean, and that does not count as success: no
        // share is returned although a share_url is present.
        f.server.enqueue("shares.php", ScriptedReply::json(200, R"({"ok":"true","share_url":"u"})"));
        QVERIFY(!runTask(f.api->createShare("1", "", "", "")).value->has_value());
        f.server.enqueue(
            "shares.php",
            ScriptedReply::json(200, "{\"ok\":true,\"share_url\":\"https://x/s/1\",\"email\":\"\"}"));
        QCOMPARE((*runTask(f.api->createShare("1", "", "", "")).value)->value("share_url").toString(),
                 QStringLiteral("https://x/s/1"));
        // A refused folder call keeps the error of the server's body and gains http_status, which
        // the body did not contain: {"error":"forbidden"} with status 403 comes back with both
        // fields.
        f.server.enqueue("folders.php", ScriptedReply::json(403, R"({"error":"forbidden"})"));
        const QJsonObject refused = *runTask(f.api->renameFolder("1", "B")).value;
        QCOMPARE(refused.value("error").toString(), QStringLiteral("forbidden"));
        QCOMPARE(refused.value("http_status").toInt(), 403);
        f.server.enqueue("categories.php", ScriptedReply::json(500, "{}"));
        QVERIFY_TASK(runTask(f.api->deleteCategory("1"))); // a refusal completes the same way
    }
};

// The tests need an event loop but no window, so a main without a GUI application is enough.
QTEST_GUILESS_MAIN(TstApiLibrary)
#include "tst_api_library.moc"
