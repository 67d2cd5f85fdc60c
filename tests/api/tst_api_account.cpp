// Sign-in, account creation, password change and the forgotten-password client.
#include "api_fixture.h"
#include "password_reset_api.h"
#include "services/service_error.h"

#include <QDir>

// Each test builds its own ApiFixture, queues replies by endpoint name, runs the client call with
// runTask, then checks the returned value, the bytes the server recorded or what was left in the
// stores. Qt Test runs each private slot as a test, except that a slot ending in _data fills the
// rows for the slot of the same name.
class TstApiAccount : public QObject {
    Q_OBJECT
private slots:
    void loginBodyAndSession() {
        ApiFixture f;
        f.server.enqueue("auth_login.php",
                         ScriptedReply::json(200, R"({"ok":true,"token":"T1","display_name":"Ana"})"));
        // The password has a blank at each end on purpose: the body expected below keeps both, so
        // login must send it untrimmed.
        auto result = runTask(f.api->login("ana@exemple.fr", " mot de passe ", 3, 4, 7));
        QVERIFY_TASK(result);
        QVERIFY(JsonText::isTrue((*result.value)->value("ok")));
        const RecordedRequest request = f.server.firstRequest();
        // The raw bytes are compared, so the order of the members, the compact form and the
        // unquoted captcha numbers are all fixed by this test.
        QCOMPARE(
            request.body,
            QByteArray(
                R"({"email":"ana@exemple.fr","password":" mot de passe ","captcha_a":3,"captcha_b":4,"captcha_answer":7})"));
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(f.storedToken(), QStringLiteral("T1"));
        // No "email" in the answer: the one typed is stored.
        QCOMPARE(f.home.preferences().getString(ApiService::kEmailKey), QStringLiteral("ana@exemple.fr"));
        QCOMPARE(f.home.preferences().getString(ApiService::kNameKey), QStringLiteral("Ana"));
        QCOMPARE(f.home.preferences().getBool(ApiService::kSessionActiveKey), true);
        QVERIFY(*runTask(f.api->isAuthenticated()).value);
        // The token is never written to a file.
        QVERIFY(f.home.preferences().flush());
        // The flush has to come first: the search could otherwise pass simply because the
        // preferences had not reached the disk yet.
        QCOMPARE(f.home.filesContaining("T1"), QStringList());
    }

    void loginWithoutDisplayName() {
        ApiFixture f;
        // The answer differs from the call in three ways: the token is a number, stored as the
        // text "99"; the email returned wins over the one typed; and the missing display_name
        // reads back as empty text.
        f.server.enqueue("auth_login.php",
                         ScriptedReply::json(200, R"({"ok":true,"token":99,"email":"Server@x.fr"})"));
        QVERIFY_TASK(runTask(f.api->login("typed@x.fr", "p", 1, 1, 2)));
        QCOMPARE(f.storedToken(), QStringLiteral("99"));
        QCOMPARE(f.home.preferences().getString(ApiService::kEmailKey), QStringLiteral("Server@x.fr"));
        QCOMPARE(f.home.preferences().getString(ApiService::kNameKey), QString(""));
    }

    // A session is opened only when "ok" is the JSON boolean true and a token is present and not
    // null. The text "true" is not enough, even with the token "x" beside it.
    void loginStoresNothing_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("token null") << 200 << QByteArray(R"({"ok":true,"token":null})");
        QTest::newRow("no token") << 200 << QByteArray(R"({"ok":true})");
        QTest::newRow("ok string") << 200 << QByteArray(R"({"ok":"true","token":"x"})");
        QTest::newRow("refused 403") << 403
                                     << QByteArray(
                                            R"({"ok":false,"error_message":"Mot de passe incorrect"})");
    }
    void loginStoresNothing() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ApiFixture f;
        f.server.enqueue("auth_login.php", ScriptedReply::json(status, body));
        auto result = runTask(f.api->login("a@b.fr", "p", 1, 2, 3));
        QVERIFY_TASK(result);
        QCOMPARE(**result.value, QJsonDocument::fromJson(body).object()); // returned unchanged
        QCOMPARE(f.storedToken(), std::nullopt);
        QVERIFY(!f.home.preferences().contains(ApiService::kEmailKey));
        QVERIFY(!f.home.preferences().contains(ApiService::kSessionActiveKey));
    }

    // A session that cannot be stored: the preferences file cannot be written (its folder is a regular
    // file) or cannot be read (a folder in its place). The sign-in raises and leaves no part of the
    // session behind; the refresh is false, so the request keeps its 401 answer and is not repeated.
    void sessionThatCannotBeStored_data() {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("login");
        QTest::newRow("sign-in, file not writable") << false << true;
        QTest::newRow("sign-in, file not readable") << true << true;
        QTest::newRow("refresh, file not writable") << false << false;
        QTest::newRow("refresh, file not readable") << true << false;
    }
    void sessionThatCannotBeStored() {
        QFETCH(bool, unreadable);
        QFETCH(bool, login);
        ApiFixture f;
        QString path = f.home.writeFile("blocked", "a regular file") + "/preferences.json";
        if (unreadable) {
            path = f.home.path() + "/folder.json";
            QVERIFY(QDir().mkpath(path));
        }
        PreferencesStore preferences(path);
        // The store is handed over by address, so it has to live through the calls run below.
        f.api->setPreferencesStore(&preferences);
        if (login) {
            f.server.enqueue("auth_login.php", ScriptedReply::json(200, R"({"ok":true,"token":"T1"})"));
            auto result = runTask(f.api->login("ana@exemple.fr", "p", 1, 1, 2));
            QVERIFY(result.finished && result.threw());
            QCOMPARE(result.errorMessage(),
                     QStringLiteral("Impossible d'enregistrer la session sur le disque"));
            // The token has to be gone too: one left behind after a failed sign-in would be a
            // session the user was told does not exist.
            QCOMPARE(f.storedToken(), std::nullopt);
            QVERIFY(!*runTask(f.api->isAuthenticated()).value);
            // The keys are asked for only where the file is merely unwritable; with a folder in
            // its place there is no content to read.
            if (!unreadable) {
                QVERIFY(!preferences.contains(ApiService::kEmailKey));
                QVERIFY(!preferences.contains(ApiService::kSessionActiveKey));
            }
            return;
        }
        // This writes straight to the credential store, so the blocked preferences do not stop it
        // and the request below has a token to send.
        f.signIn("old");
        f.server.enqueue("documents.php", ScriptedReply::empty(401));
        f.server.enqueue("auth_refresh.php",
                         ScriptedReply::json(200, R"({"ok":true,"token":"new","email":"ana@exemple.fr"})"));
        // The server grants the new token, but storing the session fails, so the refresh counts as
        // failed and the caller gets the map of the first 401.
        auto refreshed = runTask(f.api->_request("GET", "documents.php"));
        QVERIFY_TASK(refreshed);
        QCOMPARE((*refreshed.value)->value("http_status").toInt(), 401);
        QCOMPARE(f.server.count("auth_refresh.php"), 1);
        QCOMPARE(f.server.count("documents.php"), 1);
    }

    void registerBody() {
        ApiFixture f;
        // The answer carries a token so that the last check can show registerAccount ignores it.
        f.server.enqueue("auth_register.php", ScriptedReply::json(200, R"({"ok":true,"token":"nope"})"));
        auto result = runTask(f.api->registerAccount("Ana Lopès", "a@b.fr", "pw", 5, 6, 11));
        QVERIFY_TASK(result);
        QCOMPARE(
            f.server.firstRequest().body,
            QByteArray(
                R"({"email":"a@b.fr","password":"pw","display_name":"Ana Lopès","captcha_a":5,"captcha_b":6,"captcha_answer":11})"));
        QCOMPARE(f.storedToken(), std::nullopt); // creating an account does not sign in
    }

    // True needs both a successful status and "ok" as a boolean: {"ok":1} with 200 is false, and
    // so is {"ok":true} with 400. An empty 204 is false as well.
    void changePassword_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("expected");
        QTest::newRow("ok") << 200 << QByteArray(R"({"ok":true})") << true;
        QTest::newRow("ok 1") << 200 << QByteArray(R"({"ok":1})") << false;
        QTest::newRow("refused") << 400 << QByteArray(R"({"ok":true})") << false;
        QTest::newRow("empty") << 204 << QByteArray() << false;
    }
    void changePassword() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, expected);
        ApiFixture f;
        f.signIn();
        f.server.enqueue("auth_change_password.php", ScriptedReply::json(status, body));
        auto result = runTask(f.api->changePassword("ancien", "nouveau"));
        // A refusal is reported as the value false, not as an exception, so the task has to
        // succeed in every row.
        QVERIFY_TASK(result);
        QCOMPARE(*result.value, expected);
        QCOMPARE(f.server.firstRequest().body,
                 QByteArray(R"({"current_password":"ancien","new_password":"nouveau"})"));
    }

    // On 200 the body does not matter, even if it is HTML. On other statuses the message is
    // error_message, then error, then a text with the status, as in "Erreur serveur (500)".
    void resetFlow_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // empty: success
        QTest::newRow("200 empty") << 200 << QByteArray() << QByteArray() << QString();
        QTest::newRow("200 html") << 200 << QByteArray("text/html") << QByteArray("<p>ok") << QString();
        QTest::newRow("429 error only")
            << 429 << QByteArray("application/json") << QByteArray(R"({"error":"Trop de demandes"})")
            << QStringLiteral("Trop de demandes");
        QTest::newRow("400 message first")
            << 400 << QByteArray("application/json")
            << QByteArray(R"({"error":"code","error_message":"Code invalide"})")
            << QStringLiteral("Code invalide");
        QTest::newRow("500 html") << 500 << QByteArray("text/html") << QByteArray("<html>")
                                  << QStringLiteral("Erreur serveur (500)");
        // The byte FF never occurs in valid UTF-8, so the body cannot be read despite its JSON
        // type and the message falls back to the status.
        QTest::newRow("500 bad utf8")
            << 500 << QByteArray("application/json") << QByteArray("{\"error\":\"\xFF\"}")
            << QStringLiteral("Erreur serveur (500)");
    }
    void resetFlow() {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        ApiFixture f;
        PasswordResetApi reset(f.server.baseUrl(), 1500ms);
        f.server.enqueue("auth_reset_password.php", ScriptedReply::raw(status, contentType, body));
        // The code and the email lose their outer blanks, while the new password keeps them, as
        // the body expected below shows.
        auto result = runTask(reset.resetPassword("  123456 ", "  ana@b.fr ", " new pass "));
        QVERIFY(result.finished);
        // The error message is empty when nothing was thrown, so this one comparison serves the
        // success rows and the failure rows.
        QCOMPARE(result.errorMessage(), error);
        const RecordedRequest request = f.server.firstRequest();
        QCOMPARE(request.body,
                 QByteArray(R"({"email":"ana@b.fr","code":"123456","new_password":" new pass "})"));
        QCOMPARE(request.header("Accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
    }

    void requestCodeLimitsTheWholeExchange() {
        ApiFixture f;
        // The 600 ms must cover head and body together. The head arrives at once, so a limit on
        // the head alone would let the call wait 3000 ms for the body.
        PasswordResetApi reset(f.server.baseUrl(), 600ms);
        ScriptedReply slow = ScriptedReply::json(200, "{}");
        slow.bodyDelayMs = 3000; // the head comes at once, the body too late
        f.server.enqueue("auth_forgot_password.php", slow);
        QElapsedTimer clock;
        clock.start();
        auto result = runTask(reset.requestCode(" ana@b.fr "));
        QVERIFY(result.finished && result.threw());
        QCOMPARE(result.errorMessage(), QStringLiteral("Délai d'attente dépassé"));
        // 2500 ms lies between the 600 ms limit and the 3000 ms delay: it leaves room for a slow
        // machine and still proves that the body was not waited for.
        QVERIFY(clock.elapsed() < 2500);
        QCOMPARE(f.server.firstRequest().body, QByteArray(R"({"email":"ana@b.fr"})"));
    }
};

// Runs the tests under a QCoreApplication, which gives an event loop without a display. The
// include after it is needed because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstApiAccount)
#include "tst_api_account.moc"
