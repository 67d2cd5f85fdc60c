// Without a credential store (no session bus here) a session cannot be kept: the sign-in fails with a
// storage error and stores nothing, neither in a file nor for this process.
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
    void signInFailsWithoutACredentialStore() {
        TestHome home;
        LoopbackServer server;
        QVERIFY(server.start());
        server.enqueue("auth_login.php",
                       ScriptedReply::json(200, R"({"ok":true,"token":"offline-tok-123"})"));
        ApiService api(server.baseUrl(), 2s);
        auto login = runTask(api.login("a@x.fr", "pw", 1, 1, 2), 30s);
        QVERIFY(login.finished && login.threw());
        QCOMPARE(login.errorMessage(),
                 QStringLiteral("Impossible d'enregistrer la session dans le coffre des identifiants"));
        QVERIFY(!*runTask(api.isAuthenticated(), 30s).value);
        QVERIFY(!runTask(api._request("GET", "documents.php"), 30s).value->has_value()); // nothing sent
        QCOMPARE(server.count("documents.php"), 0);
        QVERIFY(!home.preferences().contains(ApiService::kEmailKey));
        QVERIFY(home.preferences().flush());
        QCOMPARE(home.filesContaining("offline-tok-123"), QStringList());
    }
};

QTEST_GUILESS_MAIN(TstCredentialStoreOffline)
#include "tst_credential_store_offline.moc"
