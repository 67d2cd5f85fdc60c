// Without a credential store (no session bus here) the token is kept for this process only: requests
// work, nothing is written to a file, and a new process has no stored session.
#include "loopback_server.h"
#include "services/api_service.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QTest>

using namespace std::chrono_literals;

class TstCredentialStoreOffline : public QObject {
    Q_OBJECT
private slots:
    void noInsecureFallback() {
        TestHome home;
        LoopbackServer server;
        QVERIFY(server.start());
        server.enqueue("auth_login.php",
                       ScriptedReply::json(200, R"({"ok":true,"token":"offline-tok-123"})"));
        server.enqueue("documents.php", ScriptedReply::json(200, R"({"ok":true})"));
        ApiService api(server.baseUrl(), 2s);
        auto login = runTask(api.login("a@x.fr", "pw", 1, 1, 2), 30s);
        QVERIFY(login.finished && !login.threw());
        QVERIFY(*runTask(api.isAuthenticated()).value);
        QVERIFY(runTask(api._request("GET", "documents.php")).finished);
        QCOMPARE(server.requests().last().header("X-Plivora-Token"), QByteArray("offline-tok-123"));
        QVERIFY(home.preferences().flush());
        QCOMPARE(home.filesContaining("offline-tok-123"), QStringList());
        CredentialStore::clearCache(); // as a new process
        QVERIFY(!*runTask(api.isAuthenticated(), 30s).value);
    }
};

QTEST_GUILESS_MAIN(TstCredentialStoreOffline)
#include "tst_credential_store_offline.moc"
