// The request core: headers, the one refresh on 401, the result maps, charsets, time limits, transport
// failures, the session queries and sign-out, driven through a real loopback HTTP exchange.
#include "api_fixture.h"
#include "services/net/response_decoder.h"
#include "services/service_error.h"

#include <QJsonArray>

// Most tests go through _request(). Without a token it gives nullopt and sends nothing. A readable
// 2xx gives the decoded object, other statuses give an error map, and a transport failure or an
// unreadable 2xx raises. A 401 first leads to one POST to auth_refresh.php and, if that yields a
// token, to one repeat of the request.
class TstApiCore : public QObject {
    Q_OBJECT
private slots:
    void noTokenSendsNothing() {
        ApiFixture f;
        auto result = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY_TASK(result);
        // Having no token is neither an error map nor an exception: nullopt tells the caller that
        // no request was made.
        QCOMPARE(*result.value, std::nullopt);
        auto check = runTask(f.api->checkSession());
        QVERIFY_TASK(check);
        // Without a token the answer is known to be false. nullopt is kept for a check that
        // reached no verdict, as in connectionRefused().
        QCOMPARE(*check.value, std::optional<bool>(false));
        auto refreshed = runTask(f.api->_refreshSession());
        QVERIFY_TASK(refreshed);
        QVERIFY(!*refreshed.value);
        QVERIFY(!*runTask(f.api->isAuthenticated()).value);
        // No reply was queued, and the empty list proves that all four answers above were reached
        // locally.
        QVERIFY(f.server.requests().isEmpty());
    }

    void headersAndBody() {
        ApiFixture f;
        // The accented letter shows how a token outside ASCII travels: the headers are expected to
        // hold its UTF-8 bytes, C3 A9 for é.
        f.signIn("tok-é");
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        // The members are out of alphabetical order on purpose: a QJsonObject would sort them and
        // put "alpha" before "zeta". The default QJsonValue is null and has to be sent as null,
        // not dropped.
        JsonMembers body{{"zeta", 1}, {"alpha", "é"}, {"none", QJsonValue()}, {"flag", false}};
        auto result = runTask(f.api->_request("POST", "documents.php", body));
        QVERIFY_TASK(result);
        QCOMPARE(f.server.count("documents.php"), 1);
        const RecordedRequest& request = f.server.firstRequest();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-é"));
        QCOMPARE(request.header("X-Plivora-Token"), QByteArray("tok-é"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        // Members in the order given, UTF-8, compact.
        QCOMPARE(request.body, QByteArray(R"({"zeta":1,"alpha":"é","none":null,"flag":false})"));
    }

    void cookiesAreNeverSent() {
        ApiFixture f;
        f.signIn("tok");
        ScriptedReply withCookie = ScriptedReply::json(200, R"({"ok":true})");
        // Path=/ makes the cookie match any path on the server, so a client that kept it would
        // send it with the second request.
        withCookie.headers.append(std::pair<QByteArray, QByteArray>("Set-Cookie", "session=abc; Path=/"));
        f.server.enqueue("documents.php", withCookie);
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        QVERIFY_TASK(runTask(f.api->_request("GET", "documents.php")));
        QVERIFY_TASK(runTask(f.api->_request("GET", "documents.php")));
        // Both requests must have arrived, or the loop below could pass without having looked at
        // the one that matters.
        QCOMPARE(f.server.count("documents.php"), 2);
        for (const RecordedRequest& request : f.server.requests())
            QVERIFY2(request.header("Cookie").isEmpty(), request.header("Cookie").constData());
    }

    // A 2xx object is returned as it is; other statuses give a map of ok, http_status, error and
    // error_message. For 401 the message comes from error_message, then message, then error, then
    // "Session non reconnue", and error defaults to "unauthorized". For the rest it comes from
    // message, then error_message, then "HTTP" and the status, and error defaults to "http_error".
    void resultMaps_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("401 empty")
            << 401 << QByteArray() << QByteArray()
            << QByteArray(
                   R"({"ok":false,"http_status":401,"error":"unauthorized","error_message":"Session non reconnue"})");
        QTest::newRow("401 message only")
            << 401 << QByteArray("application/json") << QByteArray(R"({"message":"Expirée"})")
            << QByteArray(
                   R"({"ok":false,"http_status":401,"error":"unauthorized","error_message":"Expirée"})");
        // A null member counts as absent: message is skipped here and the text of error serves as
        // both values.
        QTest::newRow("401 error is message fallback")
            << 401 << QByteArray("application/json") << QByteArray(R"({"error":"bad","message":null})")
            << QByteArray(R"({"ok":false,"http_status":401,"error":"bad","error_message":"bad"})");
        QTest::newRow("401 order")
            << 401 << QByteArray("application/json") << QByteArray(R"({"message":"m","error_message":"em"})")
            << QByteArray(R"({"ok":false,"http_status":401,"error":"unauthorized","error_message":"em"})");
        QTest::newRow("500 both")
            << 500 << QByteArray("application/json")
            << QByteArray(R"({"error":"db","error_message":"Panne"})")
            << QByteArray(R"({"ok":false,"http_status":500,"error":"db","error_message":"Panne"})");
        QTest::newRow("500 html")
            << 500 << QByteArray("text/html") << QByteArray("<html>oops</html>")
            << QByteArray(
                   R"({"ok":false,"http_status":500,"error":"http_error","error_message":"HTTP 500"})");
        // The same body as in "401 order" gives the opposite pick: "m" here, "em" there. The two
        // orders of preference must not be merged into one.
        QTest::newRow("403 order")
            << 403 << QByteArray("application/json") << QByteArray(R"({"message":"m","error_message":"em"})")
            << QByteArray(R"({"ok":false,"http_status":403,"error":"http_error","error_message":"m"})");
        // Outside 401, error never stands in for the message, so the text is "HTTP 404" and not
        // "gone".
        QTest::newRow("404 error not a message")
            << 404 << QByteArray("application/json") << QByteArray(R"({"error":"gone"})")
            << QByteArray(R"({"ok":false,"http_status":404,"error":"gone","error_message":"HTTP 404"})");
        // The values are copied with their JSON types: 17 stays a number and [1] stays an array,
        // so callers cannot count on text.
        QTest::newRow("422 types kept")
            << 422 << QByteArray("application/json") << QByteArray(R"({"error":17,"message":[1]})")
            << QByteArray(R"({"ok":false,"http_status":422,"error":17,"error_message":[1]})");
        // HTTP keeps 407 for proxies; here it has to go through the same mapping as any other
        // error status.
        QTest::newRow("407 like any status")
            << 407 << QByteArray("application/json") << QByteArray(R"({"error_message":"Proxy"})")
            << QByteArray(R"({"ok":false,"http_status":407,"error":"http_error","error_message":"Proxy"})");
        QTest::newRow("302 not followed")
            << 302 << QByteArray() << QByteArray()
            << QByteArray(
                   R"({"ok":false,"http_status":302,"error":"http_error","error_message":"HTTP 302"})");
        // A refusal sent with 200 is still a 2xx, so the object passes through unchanged and no
        // http_status is added.
        QTest::newRow("200 ok false")
            << 200 << QByteArray("application/json") << QByteArray(R"({"ok":false,"error_message":"Non"})")
            << QByteArray(R"({"ok":false,"error_message":"Non"})");
        // Bodies past ResponseDecoder::kOffThreadBytes are read on a worker thread, to the same maps.
        const QByteArray pad(ResponseDecoder::kOffThreadBytes, 'x');
        // The padding alone is kOffThreadBytes long, so the JSON around it takes the body past the
        // threshold. error_message stands after the padding and is found only if the body is read
        // to its end.
        QTest::newRow("500 large")
            << 500 << QByteArray("application/json")
            << QByteArray("{\"error\":\"db\",\"pad\":\"" + pad + "\",\"error_message\":\"Panne\"}")
            << QByteArray(R"({"ok":false,"http_status":500,"error":"db","error_message":"Panne"})");
        QTest::newRow("500 large html")
            << 500 << QByteArray("text/html") << QByteArray("<html>" + pad + "</html>")
            << QByteArray(
                   R"({"ok":false,"http_status":500,"error":"http_error","error_message":"HTTP 500"})");
        QTest::newRow("200 large") << 200 << QByteArray("application/json")
                                   << QByteArray("{\"ok\":true,\"pad\":\"" + pad + "\"}")
                                   << QByteArray("{\"ok\":true,\"pad\":\"" + pad + "\"}");
        // Megabytes come in many pieces, joined on a worker: numbered, so that a piece lost or out of
        // its place shows.
        QByteArray numbered;
        // Builds "0 1 2 3 " and so on until the text holds at least 3,145,728 bytes. The last
        // number is whole, so the size may pass that by a few bytes.
        for (int i = 0; numbered.size() < 3 * 1024 * 1024; ++i)
            numbered += QByteArray::number(i) + ' ';
        QTest::newRow("200 in pieces") << 200 << QByteArray("application/json")
                                       << QByteArray("{\"ok\":true,\"pad\":\"" + numbered + "\"}")
                                       << QByteArray("{\"ok\":true,\"pad\":\"" + numbered + "\"}");
        // An empty 2xx body gives an empty map, neither nullopt nor an exception, whether or not a
        // content type was sent.
        QTest::newRow("204") << 204 << QByteArray() << QByteArray() << QByteArray("{}");
        QTest::newRow("200 empty") << 200 << QByteArray("application/json") << QByteArray()
                                   << QByteArray("{}");
    }
    void resultMaps() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        ApiFixture f;
        f.signIn();
        f.server.enqueue("categories.php", ScriptedReply::raw(status, contentType, body));
        // A 401 runs one refresh, refused here.
        f.server.enqueue("auth_refresh.php", ScriptedReply::json(401, "{}"));
        auto result = runTask(f.api->_request("GET", "categories.php"));
        QVERIFY_TASK(result);
        QVERIFY(result.value->has_value());
        // Both sides are compared as objects, so the order of the members in the expected text has
        // no effect.
        QCOMPARE(QJsonDocument(**result.value).object(), QJsonDocument::fromJson(expected).object());
        // The refresh is tried for 401 alone. As it is refused, the map comes from the first
        // answer: "401 message only" expects "Expirée", which the "{}" of the refresh does not
        // hold.
        QCOMPARE(f.server.count("auth_refresh.php"), status == 401 ? 1 : 0);
    }

    // A 2xx body that is not empty must be a JSON object. Valid JSON of another kind raises just
    // like broken JSON or bad bytes, whereas an HTML page with status 500 still gives a map in
    // resultMaps().
    void raisesOnUnreadable2xx_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("html page") << QByteArray("text/html") << QByteArray("<html><body>ok</body></html>");
        QTest::newRow("array") << QByteArray("application/json") << QByteArray("[1,2]");
        QTest::newRow("string") << QByteArray("application/json") << QByteArray(R"("ok")");
        QTest::newRow("null") << QByteArray("application/json") << QByteArray("null");
        QTest::newRow("truncated json") << QByteArray("application/json") << QByteArray(R"({"ok":tr)");
        // C3 opens a two-byte UTF-8 sequence and needs a byte from 80 to BF after it; 28 is an
        // opening parenthesis, so the pair is invalid.
        QTest::newRow("bad utf8") << QByteArray("application/json") << QByteArray("{\"a\":\"\xC3\x28\"}");
        // ASCII ends at 7F, so E9 contradicts the charset named in the header. The body is refused
        // rather than read as Latin-1.
        QTest::newRow("ascii with 8 bit")
            << QByteArray("application/json; charset=us-ascii") << QByteArray("{\"a\":\"\xE9\"}");
        const QByteArray pad(ResponseDecoder::kOffThreadBytes, 'x');
        // The closing quote and brace are left out, so the error shows only at the end of a body
        // long enough for the worker thread.
        QTest::newRow("large truncated json")
            << QByteArray("application/json") << QByteArray("{\"ok\":true,\"pad\":\"" + pad);
        // The bad pair stands after the padding, so checking just the start of the body would miss
        // it.
        QTest::newRow("large bad utf8")
            << QByteArray("application/json") << QByteArray("{\"a\":\"" + pad + "\xC3\x28\"}");
        QTest::newRow("large array") << QByteArray("application/json") << QByteArray("[\"" + pad + "\"]");
    }
    void raisesOnUnreadable2xx() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        ApiFixture f;
        f.signIn();
        f.server.enqueue("documents.php", ScriptedReply::raw(200, contentType, body));
        auto result = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY(result.finished);
        // The exception raised on the worker thread for the large rows has to reach the caller in
        // the same form as for the small ones.
        QVERIFY(result.threw());
        QCOMPARE(result.errorMessage(), QStringLiteral("Réponse du serveur illisible"));
    }

    // A charset in the header decides first. Without one, JSON is read as UTF-8 and other types,
    // or no type at all, as Latin-1. The letter ç tells the two apart: it is C3 A7 in UTF-8 and E7
    // in Latin-1.
    void charsets_data() {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("name");
        const QByteArray utf8 = QByteArray("{\"name\":\"") + QStringLiteral("Reçu").toUtf8() + "\"}";
        const QByteArray latin1 = QByteArray("{\"name\":\"") + QStringLiteral("Reçu").toLatin1() + "\"}";
        QTest::newRow("json default utf8")
            << QByteArray("application/json") << utf8 << QStringLiteral("Reçu");
        // The body is UTF-8, but text/html without a charset is read as Latin-1, so C3 A7 becomes
        // two characters. The garbled name is the expected result. The JSON is still parsed in
        // spite of the type.
        QTest::newRow("html default latin1")
            << QByteArray("text/html") << utf8 << QString::fromLatin1(QStringLiteral("Reçu").toUtf8());
        QTest::newRow("no content type latin1") << QByteArray() << latin1 << QStringLiteral("Reçu");
        // The charset may be in quotes and in capitals.
        QTest::newRow("named utf8 quoted")
            << QByteArray("text/plain; charset=\"UTF-8\"") << utf8 << QStringLiteral("Reçu");
        // l1 is a registered alias of ISO-8859-1; here it also follows the semicolon without a
        // blank.
        QTest::newRow("latin1 alias")
            << QByteArray("application/json;charset=l1") << latin1 << QStringLiteral("Reçu");
        // This charset is read as Latin-1. The two agree on ç, which is E7 in both, and differ
        // only in the bytes 80 to 9F.
        QTest::newRow("other charset latin1")
            << QByteArray("application/json; charset=windows-1252") << latin1 << QStringLiteral("Reçu");
        // A registered name of US-ASCII. The body keeps to plain letters, since a byte above 7F is
        // refused under that charset.
        QTest::newRow("ascii alias") << QByteArray("application/json; charset=ANSI_X3.4-1968")
                                     << QByteArray(R"({"name":"Recu"})") << QStringLiteral("Recu");
        const QByteArray pad(ResponseDecoder::kOffThreadBytes, 'x');
        // mid(1) drops the opening brace of the small body, so its name member follows the padding
        // inside the same object, and the E7 byte is decoded after the padding.
        QTest::newRow("large latin1")
            << QByteArray("application/json; charset=iso-8859-1")
            << QByteArray("{\"pad\":\"" + pad + "\"," + latin1.mid(1)) << QStringLiteral("Reçu");
    }
    void charsets() {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        ApiFixture f;
        f.signIn();
        f.server.enqueue("documents.php", ScriptedReply::raw(200, contentType, body));
        auto result = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY_TASK(result);
        QCOMPARE((*result.value)->value("name").toString(), name);
    }

    void refreshOnceThenRetry() {
        ApiFixture f;
        f.signIn("old");
        // The two documents.php replies are used in the order they are queued: the 401 for the
        // first request, the 200 for its repeat.
        f.server.enqueue("documents.php", ScriptedReply::json(401, "{}"));
        f.server.enqueue(
            "auth_refresh.php",
            ScriptedReply::json(200, R"({"ok":true,"token":12345,"email":"a@b.fr","display_name":"Ana"})"));
        f.server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true,"documents":[]})"));
        auto result = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY_TASK(result);
        QVERIFY(JsonText::isTrue((*result.value)->value("ok")));
        const auto requests = f.server.requests();
        // Exactly three requests: the original, the refresh and the repeat. A fourth would mean a
        // second refresh or a second repeat.
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[1].path, QByteArray("auth_refresh.php"));
        QCOMPARE(requests[1].method, QByteArray("POST"));
        // The refresh is itself authorised with the old token, so that token has to stay in place
        // until the answer is in.
        QCOMPARE(requests[1].header("X-Plivora-Token"), QByteArray("old"));
        QCOMPARE(requests[2].header("Authorization"), QByteArray("Bearer 12345"));
        // A numeric token is stored as its decimal text, in the credential store.
        QCOMPARE(f.storedToken(), QStringLiteral("12345"));
        // A refresh updates the email and the name as a sign-in does, not just the token.
        QCOMPARE(f.home.preferences().getString(ApiService::kEmailKey), QStringLiteral("a@b.fr"));
        QCOMPARE(f.home.preferences().getString(ApiService::kNameKey), QStringLiteral("Ana"));
    }

    // Every kind of request made with the session goes the one authorised path: the two token headers,
    // and on 401 one refresh and one repeat where it is allowed (not for the upload, the session check
    // or the refresh itself).
    void authorisedPathOfEachOperation_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("repeats");
        QTest::newRow("JSON request") << "request" << QByteArray("categories.php") << true;
        QTest::newRow("file download") << "download" << QByteArray("document_download.php") << true;
        QTest::newRow("file upload") << "upload" << QByteArray("upload_document.php") << false;
        QTest::newRow("session check") << "check" << QByteArray("auth_me.php") << false;
    }
    void authorisedPathOfEachOperation() {
        QFETCH(QString, operation);
        QFETCH(QByteArray, path);
        QFETCH(bool, repeats);
        ApiFixture f;
        f.signIn("old");
        f.server.enqueue(path, ScriptedReply::json(401, "{}"));
        f.server.enqueue("auth_refresh.php", ScriptedReply::json(200, R"({"ok":true,"token":"new"})"));
        // Queued even for the operations that must not repeat: an unwanted repeat would then be
        // answered with success, and the count below would show it.
        f.server.enqueue(path, ScriptedReply::json(200, R"({"ok":true,"categories":[]})"));
        QByteArray failure; // what the task threw, or that it did not finish
        if (operation == "request") {
            failure = taskFailure(runTask(f.api->getCategories()));
        } else if (operation == "download") {
            failure =
                taskFailure(runTask(f.api->_downloadAuthorized(f.api->baseUrl().toString() + "/" + path)));
        } else if (operation == "upload") {
            // The upload reads a real file, so a small one is made in the test's home.
            ScannedDocument::Fields fields;
            fields.id = "u";
            fields.pdfPath = f.home.writeFile("u.pdf", "%PDF-1.4");
            failure = taskFailure(runTask(f.api->uploadDocumentFiles(ScannedDocument(fields))));
        } else {
            // A 401 is an ordinary verdict for the session check, so no failure is expected
            // although nothing is repeated.
            failure = taskFailure(runTask(f.api->checkSession()));
        }
        QVERIFY2(failure.isEmpty(), failure.constData());
        const QList<RecordedRequest> sent = f.server.requests(path);
        // Only the requests for this path are listed; the refresh is counted on its own below.
        QCOMPARE(sent.size(), repeats ? 2 : 1);
        QCOMPARE(sent[0].header("Authorization"), QByteArray("Bearer old"));
        QCOMPARE(sent[0].header("X-Plivora-Token"), QByteArray("old"));
        QCOMPARE(f.server.count("auth_refresh.php"), repeats ? 1 : 0);
        // Both token headers have to change together. Renewing just one would send the old and the
        // new token in the same request.
        if (repeats) {
            QCOMPARE(sent[1].header("Authorization"), QByteArray("Bearer new"));
            QCOMPARE(sent[1].header("X-Plivora-Token"), QByteArray("new"));
        }
    }

    // The repeat is refused as well. Its own message is returned and no second refresh follows;
    // without that stop, a server that keeps granting tokens and refusing them could hold the
    // client in a loop.
    void secondUnauthorizedIsFinal() {
        ApiFixture f;
        f.signIn("old");
        f.server.enqueue("documents.php", ScriptedReply::json(401, "{}"));
        f.server.enqueue("auth_refresh.php", ScriptedReply::json(200, R"({"ok":true,"token":"new"})"));
        f.server.enqueue("documents.php", ScriptedReply::json(401, R"({"error_message":"Toujours non"})"));
        auto result = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY_TASK(result);
        QCOMPARE((*result.value)->value("error_message").toString(), QStringLiteral("Toujours non"));
        QCOMPARE(f.server.count("auth_refresh.php"), 1);
        QCOMPARE(f.server.count("documents.php"), 2);
    }

    // The refresh needs a 2xx status, "ok" as the boolean true and a token that is not null. The
    // first row has a good body and fails on its status alone. Bodies that make _request() raise
    // elsewhere count here as a plain refresh failure.
    void failedRefreshKeepsToken_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("refused") << 401 << QByteArray(R"({"ok":true,"token":"x"})");
        QTest::newRow("ok not boolean") << 200 << QByteArray(R"({"ok":"true","token":"x"})");
        QTest::newRow("token null") << 200 << QByteArray(R"({"ok":true,"token":null})");
        QTest::newRow("empty") << 200 << QByteArray();
        QTest::newRow("not json") << 200 << QByteArray("<html>");
        QTest::newRow("array") << 200 << QByteArray("[]");
    }
    void failedRefreshKeepsToken() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ApiFixture f;
        f.signIn("old");
        f.server.enqueue("documents.php", ScriptedReply::empty(401));
        f.server.enqueue("auth_refresh.php", ScriptedReply::json(status, body));
        auto result = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY_TASK(result);
        // The caller sees the map of the original 401, built from its empty body, and nothing of
        // what went wrong in the refresh.
        QCOMPARE((*result.value)->value("error").toString(), QStringLiteral("unauthorized"));
        QCOMPARE((*result.value)->value("error_message").toString(), QStringLiteral("Session non reconnue"));
        // The old token stays, so a refresh that fails for a passing reason does not sign the user
        // out.
        QCOMPARE(f.storedToken(), QStringLiteral("old"));
        QCOMPARE(f.server.count("documents.php"), 1);
    }

    void transportFailures_data() {
        // 0 head too slow, 1 dropped, 2 truncated, 3 hang, 4 body stalls, 5 a body announced above the cap
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("slow head") << 0 << "Délai d'attente dépassé";
        QTest::newRow("dropped") << 1 << "Connexion interrompue par le serveur";
        QTest::newRow("truncated") << 2 << "Connexion interrompue par le serveur";
        QTest::newRow("hang") << 3 << "Délai d'attente dépassé";
        QTest::newRow("body stalls") << 4 << "Délai d'attente dépassé";
        QTest::newRow("announced 2 GB") << 5 << "Réponse du serveur trop volumineuse";
    }
    void transportFailures() {
        QFETCH(int, kind);
        QFETCH(QString, message);
        ApiFixture f;
        f.signIn();
        // This limit is for the rows where data stops coming. It is far below the 5000 ms that the
        // body is held back.
        f.api->setStallLimit(700ms);
        ScriptedReply reply = ScriptedReply::json(200, R"({"ok":true,"documents":[]})");
        if (kind == 0)
            reply.headDelayMs = 3000;
        reply.drop = kind == 1;
        if (kind == 2)
            reply.truncateAt = 5;
        reply.hang = kind == 3;
        if (kind == 4)
            reply.bodyDelayMs = 5000;
        if (kind == 5) { // refused at the head: neither the stall limit nor the body is waited for
            reply.noContentLength = true;
            // The length is written by hand, with the normal header switched off, so that this is
            // the one length announced: 2147483648 is 2 GiB, though the real body is a few bytes
            // long.
            reply.headers.append(std::pair<QByteArray, QByteArray>("Content-Length", "2147483648"));
            reply.bodyDelayMs = 5000;
        }
        if (reply.drop) // the client may try a dropped GET once more: drop that one too
            f.server.setHandler([reply](const RecordedRequest&) { return reply; });
        else
            f.server.enqueue("documents.php", reply);
        QElapsedTimer clock;
        clock.start();
        // The 10 s are longer than the longest scripted delay, 5000 ms, so a client that waits too
        // long still finishes and fails on the clock below.
        auto result = runTask(f.api->_request("GET", "documents.php"), 10s);
        QVERIFY(result.finished);
        QVERIFY(result.threw());
        QCOMPARE(result.errorMessage(), message);
        // 2900 ms is just under the shortest scripted delay, 3000 ms for the slow head. Passing
        // means the client gave up by its own limits and not because the reply came.
        QVERIFY(clock.elapsed() < 2900);
    }

    void connectionRefused() {
        ApiFixture f;
        f.signIn();
        // The inner block starts a server only to learn a free port. The server is destroyed at
        // the closing brace, so nothing of this test listens on that port when the request is
        // made.
        quint16 port = 0;
        {
            LoopbackServer closed;
            QVERIFY(closed.start());
            port = closed.port();
        }
        // A second service with the default time limits. It finds the token that signIn() stored,
        // since both use the same credential store.
        ApiService api(QUrl(QStringLiteral("http://127.0.0.1:%1/api").arg(port)));
        auto result = runTask(api._request("GET", "documents.php"));
        QVERIFY(result.finished && result.threw());
        QCOMPARE(result.errorMessage(), QStringLiteral("Connexion refusée"));
        auto check = runTask(api.checkSession());
        QVERIFY_TASK(check);
        // An unreachable service gives no verdict and raises nothing, so being offline is not
        // taken for being signed out.
        QCOMPARE(*check.value, std::nullopt);
    }

    void plainHttpOnlyForLoopback() {
        ApiFixture f;
        // A token is needed here: without one the request would end as nullopt, as in
        // noTokenSendsNothing(), and the address would not be judged.
        f.signIn();
        // Names under .invalid are reserved and never resolve. The message expected below is about
        // the address itself, not about a failed lookup.
        ApiService api(QUrl(QStringLiteral("http://example.invalid/api")));
        auto result = runTask(api._request("GET", "documents.php"));
        QVERIFY(result.finished && result.threw());
        QCOMPARE(result.errorMessage(), QStringLiteral("Adresse du service non sécurisée"));
        QVERIFY(Settings::isAllowedUrl(QUrl("https://plivora.example/api")));
        QVERIFY(Settings::isAllowedUrl(QUrl("http://localhost:8765/api")));
        QVERIFY(Settings::isAllowedUrl(QUrl("http://[::1]:8765/api")));
        QVERIFY(!Settings::isAllowedUrl(QUrl("http://10.0.0.2/api")));
        // The address the program is configured with has to pass the same rule, or its own
        // requests would be refused.
        QVERIFY(Settings::isAllowedUrl(Settings::serviceBaseUrl()));
    }

    void redirectToAnotherHostIsNotFollowed() {
        ApiFixture f;
        f.signIn("secret-token");
        LoopbackServer other;
        QVERIFY(other.start());
        ScriptedReply redirect = ScriptedReply::empty(302);
        // The target is a second live server that records what it gets. A followed redirect would
        // show up there and could take the token to another host.
        redirect.headers.append({"Location", other.baseUrl().toString().toUtf8() + "/documents.php"});
        f.server.enqueue("documents.php", redirect);
        auto result = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY_TASK(result);
        // The redirect comes back as an ordinary error map, and the caller sees the status 302.
        QCOMPARE((*result.value)->value("http_status").toInt(), 302);
        // Keeps the event loop running a little longer, so that a request sent after the task had
        // ended would still be recorded.
        QTest::qWait(100);
        QVERIFY(other.requests().isEmpty());
    }

    void oversizedAnswerIsRefused() {
        ApiFixture f;
        f.signIn();
        // 65 MiB of blanks. The message expected is about the size and not about unreadable JSON,
        // so the size is judged before the content. The cap therefore lies between the 3 MiB
        // accepted in resultMaps() and this.
        f.server.enqueue("documents.php", ScriptedReply::json(200, QByteArray(65 * 1024 * 1024, ' ')));
        auto result = runTask(f.api->_request("GET", "documents.php"), 30s);
        QVERIFY(result.finished && result.threw());
        QCOMPARE(result.errorMessage(), QStringLiteral("Réponse du serveur trop volumineuse"));
    }

    // Unlike _request(), this call builds no error map: a 403 object is returned as sent, and an
    // empty 500 gives an empty map. Valid JSON that is not an object gives nullopt instead of
    // raising; only text that is not JSON raises.
    void publicRequest_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("outcome"); // 0 map, 1 null, 2 raises
        QTest::newRow("403 object is returned")
            << 403 << QByteArray(R"({"ok":false,"error_message":"Non"})") << 0;
        QTest::newRow("empty is empty map") << 500 << QByteArray() << 0;
        QTest::newRow("array is null") << 200 << QByteArray("[1]") << 1;
        QTest::newRow("number is null") << 200 << QByteArray("42") << 1;
        QTest::newRow("invalid raises") << 200 << QByteArray("{oops") << 2;
    }
    void publicRequest() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, outcome);
        ApiFixture f;
        f.server.enqueue("auth_login.php", ScriptedReply::json(status, body));
        auto result = runTask(f.api->_publicRequest("auth_login.php", {{"email", "a@b.fr"}}));
        QVERIFY(result.finished);
        QCOMPARE(result.threw(), outcome == 2);
        // An empty body has no JSON to parse, so "{}" takes its place as the expected object.
        if (outcome == 0)
            QCOMPARE(**result.value, QJsonDocument::fromJson(body.isEmpty() ? "{}" : body).object());
        if (outcome == 1)
            QCOMPARE(*result.value, std::nullopt);
        const RecordedRequest request = f.server.firstRequest();
        QVERIFY(!request.hasHeader("Authorization"));
        QVERIFY(!request.hasHeader("X-Plivora-Token"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    // The verdict follows the status: 200 is true, 401 is false, and 503 or a timeout gives none.
    // A status of -1 marks the slow row.
    void checkSession_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("verdict"); // 1 true, 0 false, -1 none
        QTest::newRow("200") << 200 << 1;
        QTest::newRow("401") << 401 << 0;
        QTest::newRow("503") << 503 << -1;
        QTest::newRow("slow") << -1 << -1;
    }
    void checkSession() {
        QFETCH(int, status);
        QFETCH(int, verdict);
        ApiFixture f;
        f.signIn();
        // The body is HTML in every row, which shows that the check does not need it to be
        // readable. The slow row answers 200, so only the delay can turn its verdict from true to
        // none.
        ScriptedReply reply = ScriptedReply::raw(status < 0 ? 200 : status, "text/html", "<html>");
        if (status < 0)
            reply.headDelayMs = 2000; // past the 0.8 s given to this check
        f.server.enqueue("auth_me.php", reply);
        auto result = runTask(f.api->checkSession());
        // A timeout must come out as an empty verdict, not as an exception, so the task has to
        // succeed in the slow row too.
        QVERIFY_TASK(result);
        const std::optional<bool> expected = verdict < 0 ? std::nullopt : std::optional<bool>(verdict == 1);
        QCOMPARE(*result.value, expected);
        QCOMPARE(f.server.firstRequest().method, QByteArray("GET"));
        // Even on 401 the check does not renew the session; it only reports on the token it was
        // given.
        QCOMPARE(f.server.count("auth_refresh.php"), 0);
    }

    void logoutOfflineClearsSession() {
        ApiFixture f;
        f.signIn("tok");
        // signIn() stores the token alone, so the other parts of a session are put in by hand to
        // give the sign-out something to remove.
        f.home.preferences().setString(ApiService::kEmailKey, "a@b.fr");
        f.home.preferences().setString(ApiService::kNameKey, "Ana");
        f.home.preferences().setBool(ApiService::kSessionActiveKey, true);
        // Port 1 of the loopback address normally has no listener, so the call to the server
        // fails. The sign-out must still succeed and clear the stores, which this service shares
        // with the fixture.
        ApiService offline(QUrl(QStringLiteral("http://127.0.0.1:1/api")));
        auto done = runTask(offline.logout());
        QVERIFY_TASK(done);
        QCOMPARE(f.storedToken(), std::nullopt);
        QVERIFY(!f.home.preferences().contains(ApiService::kEmailKey));
        QVERIFY(!f.home.preferences().contains(ApiService::kNameKey));
        QVERIFY(!f.home.preferences().contains(ApiService::kSessionActiveKey));
        // Asked of the same service that signed out, so it also shows that it does not go on using
        // a token it remembers.
        QVERIFY(!*runTask(offline.isAuthenticated()).value);
    }

    void logoutTellsServer() {
        ApiFixture f;
        f.signIn("tok");
        f.server.enqueue("auth_logout.php", ScriptedReply::json(200, R"({"ok":true})"));
        QVERIFY_TASK(runTask(f.api->logout()));
        // The server is told exactly once, by POST, and the local token is gone as well; the test
        // above covers the case where no server answers.
        QCOMPARE(f.server.count("auth_logout.php"), 1);
        QCOMPARE(f.server.firstRequest().method, QByteArray("POST"));
        QCOMPARE(f.storedToken(), std::nullopt);
    }
};

// An event loop is enough for the network calls and tasks here, so the tests run without a
// display.
QTEST_GUILESS_MAIN(TstApiCore)
#include "tst_api_core.moc"
