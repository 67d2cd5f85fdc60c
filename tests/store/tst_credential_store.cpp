// The session token lives in the credential store, never in a file; the other session keys stay in the
// preferences store.
#include "loopback_server.h"
#include "services/api_service.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QTest>

using namespace std::chrono_literals;

// Runs the credential store alone, then through a whole session of ApiService against a scripted
// local server: login, a refused request, refresh, retry. Each test makes its own TestHome first,
// and drops the store's cache before reading back what it wrote.
class TstCredentialStore : public QObject {
    Q_OBJECT
private slots:
    void secretsRoundTrip() {
        TestHome home;
        // Two layers: the task's result, then the secret itself, which is empty for an unknown
        // key.
        QVERIFY(!runTask(CredentialStore::read("k")).value->has_value());
        // The é takes the round trip beyond ASCII.
        QVERIFY(*runTask(CredentialStore::write("k", "s3cr3t-é")).value);
        CredentialStore::clearCache();
        QCOMPARE(*runTask(CredentialStore::read("k")).value, QStringLiteral("s3cr3t-é"));
        QVERIFY(*runTask(CredentialStore::remove("k")).value);
        CredentialStore::clearCache();
        QVERIFY(!runTask(CredentialStore::read("k")).value->has_value());
    }

    void tokenIsInNoFile() {
        TestHome home;
        LoopbackServer server;
        QVERIFY(server.start());
        const QByteArray token = "tok-9f8e7d6c5b4a";
        server.enqueue("auth_login.php", ScriptedReply::json(200, R"({"ok":true,"token":")" + token +
                                                                      R"(","email":"ana@x.fr"})"));
        server.enqueue("auth_refresh.php",
                       ScriptedReply::json(200, R"({"ok":true,"token":")" + token + R"(-2"})"));
        // The 401 makes the client refresh its token and send the request again, which takes the
        // 200 queued next.
        server.enqueue("documents.php", ScriptedReply::empty(401));
        server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        ApiService api(server.baseUrl(), 2s);
        QVERIFY_TASK(runTask(api.login("ana@x.fr", "pw", 1, 2, 3)));
        QVERIFY_TASK(runTask(api._request("GET", "documents.php")));
        QCOMPARE(server.lastRequest().header("X-Plivora-Token"), token + "-2");
        // Written out before the search: with no preferences file on disk, finding no token would
        // prove nothing.
        QVERIFY(home.preferences().flush());
        QVERIFY(QFile::exists(home.preferencesPath()));
        QCOMPARE(home.preferences().getString(ApiService::kEmailKey), QStringLiteral("ana@x.fr"));
        // The refreshed token is the first one plus "-2", so one search finds either.
        QCOMPARE(home.filesContaining(token), QStringList());
        // A new process finds the session in the credential store.
        home.reopenPreferences();
        CredentialStore::clearCache();
        QCOMPARE(*runTask(api._token()).value, QString::fromUtf8(token + "-2"));
    }
};

QTEST_GUILESS_MAIN(TstCredentialStore)
#include "tst_credential_store.moc"
