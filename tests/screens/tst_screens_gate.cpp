// The session gate: its routes from the stored session and the server's verdict, and the sign-in
// callback that shows the home screen in the gate's place.
#include "screens_fixture.h"

#include "auth.h"
#include "main.h"

#include <QLabel>

namespace {

// The builder that each gate in these tests receives. Its plain label makes no requests, so the
// server sees only the gate's own traffic, and the object name is what the tests look for to know
// that the gate shows home.
QWidget* makeHome() {
    auto* home = new QLabel(QStringLiteral("accueil"));
    home->setObjectName(QStringLiteral("FakeHome"));
    return home;
}

// Passed to waitUntil, which polls it. The null test comes first, so isChecking() is not called on
// a null gate.
bool settled(AuthGate* gate) {
    return gate && !gate->isChecking();
}

} // namespace

class TstScreensGate : public QObject {
    Q_OBJECT
private slots:
    // Two ways to have no usable session: nothing stored at all, and a session stored with an
    // empty token. Both must end on the sign-in page.
    void noTokenShowsSignInWithoutRequest_data() {
        QTest::addColumn<bool>("emptyToken");
        QTest::newRow("first run") << false;
        QTest::newRow("empty token") << true;
    }
    void noTokenShowsSignInWithoutRequest() {
        QFETCH(bool, emptyToken);
        ScreensFixture f;
        if (emptyToken)
            f.signIn(QString());
        auto* gate = new AuthGate(&makeHome, f.api);
        // The test does not run the event loop between this push and the checks below, so they see
        // the gate before it has settled.
        f.navigator()->push(gate);
        // While checking: only the progress indicator.
        QVERIFY(gate->isChecking());
        QCOMPARE(gate->content()->objectName(), QStringLiteral("AuthGateProgress"));
        QVERIFY(!gate->hasAppBar());
        QVERIFY(waitUntil([&] { return settled(gate); }));
        QVERIFY(qobject_cast<LoginPage*>(gate->content()));
        QCOMPARE(f.server.requests().size(), 0);
    }

    // Among these cases only a 401 ends the session. A 403, a 500, a time-out and a refused
    // connection all keep the user on home. In modes 1 and 2 no answer arrives, so status stays 0
    // and is not read.
    void verdicts_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("mode"); // 0 answer, 1 no answer within the limit, 2 connection refused
        QTest::addColumn<bool>("home");
        QTest::newRow("accepted") << 200 << 0 << true;
        QTest::newRow("rejected 401") << 401 << 0 << false;
        QTest::newRow("server error 500") << 500 << 0 << true;
        QTest::newRow("forbidden 403") << 403 << 0 << true;
        QTest::newRow("time-out") << 0 << 1 << true;
        QTest::newRow("refused") << 0 << 2 << true;
    }
    void verdicts() {
        QFETCH(int, status);
        QFETCH(int, mode);
        QFETCH(bool, home);
        ScreensFixture f;
        f.signIn();
        std::shared_ptr<ApiService> api = f.api;
        if (mode == 0) {
            // The body says ok:false for the 200 row too, and that row still expects home: the
            // status decides, not the ok field.
            f.server.enqueue("auth_me.php", ScriptedReply::json(status, R"({"ok":false})"));
            // A 401 on the session check is final (no refresh on this path); sign-out may be called.
            f.server.enqueue("auth_logout.php", ScriptedReply::json(200, R"({"ok":true})"));
        } else if (mode == 1) {
            ScriptedReply hang;
            hang.hang = true;
            f.server.enqueue("auth_me.php", hang);
        } else {
            // A port that nothing listens on.
            LoopbackServer closed;
            // The server is started only to obtain a free port. It goes out of scope at the end of
            // this block, before the gate is built, so the connection is refused.
            QVERIFY(closed.start());
            const QUrl url = closed.baseUrl();
            // The shortest of these limits is 800 ms, so the bound of 700 ms checked at the end
            // tells an immediate refusal from a wait that ran out.
            api = std::make_shared<ApiService>(url, 1500ms, 800ms, 1000ms, 1500ms, 1500ms);
        }
        QElapsedTimer clock;
        clock.start();
        auto* gate = new AuthGate(&makeHome, api);
        f.navigator()->push(gate);
        QVERIFY(waitUntil([&] { return settled(gate); }, 5s));
        QCOMPARE(gate->isSignedIn(), home);
        if (home) {
            QCOMPARE(gate->content()->objectName(), QStringLiteral("FakeHome"));
            QCOMPARE(f.storedToken(), QStringLiteral("tok-1")); // the session is kept
        } else {
            QVERIFY(qobject_cast<LoginPage*>(gate->content()));
            QCOMPARE(f.storedToken(), std::nullopt);
            // A rejected session must lose its e-mail, name and active flag along with the token.
            for (const char* key :
                 {ApiService::kEmailKey, ApiService::kNameKey, ApiService::kSessionActiveKey})
                QVERIFY(!f.home.preferences().contains(QString::fromLatin1(key)));
        }
        if (mode == 2)
            QVERIFY(clock.elapsed() < 700); // refused at once, not after the limit
        QCOMPARE(f.navigator()->depth(), 1);
    }

    // With nothing stored the gate settles on the sign-in page, and a successful sign-in there
    // must swap the gate's content without touching the navigator.
    void signedInCallbackShowsHomeInPlace() {
        ScreensFixture f;
        auto* gate = new AuthGate(&makeHome, f.api);
        f.navigator()->push(gate);
        QVERIFY(waitUntil([&] { return settled(gate); }));
        auto* login = qobject_cast<LoginPage*>(gate->content());
        QVERIFY(login);
        const int a = login->captcha().a, b = login->captcha().b;
        f.server.enqueue("auth_login.php", ScriptedReply::json(200, R"({"ok":true,"token":"T9"})"));
        login->emailField()->setText(QStringLiteral("ana@exemple.fr"));
        login->passwordField()->setText(QStringLiteral("motdepasse"));
        login->answerField()->setText(QString::number(a + b));
        login->_submit();
        QVERIFY(waitUntil([&] { return gate->isSignedIn(); }));
        QCOMPARE(gate->content()->objectName(), QStringLiteral("FakeHome"));
        QCOMPARE(f.navigator()->depth(), 1); // no route pushed
        QCOMPARE(f.navigator()->top(), gate);
    }

    // The answer is held for 300 ms. The test waits until the request has reached the server,
    // removes the gate, then waits 500 ms, so the late answer falls after the gate's destruction.
    // QPointer turns null when the gate is deleted, which makes that moment visible.
    void gateGoneDuringCheckShowsNothing() {
        ScreensFixture f;
        f.signIn();
        ScriptedReply slow = ScriptedReply::json(200, R"({"ok":true})");
        slow.headDelayMs = 300;
        f.server.enqueue("auth_me.php", slow);
        auto* gate = new AuthGate(&makeHome, f.api);
        f.navigator()->push(gate);
        QPointer<AuthGate> guard(gate);
        QVERIFY(waitUntil([&] { return f.server.count("auth_me.php") == 1; }));
        f.navigator()->replaceAll(new tk::Page);
        QVERIFY(waitUntil([&] { return !guard; }));
        QTest::qWait(500);
        QCOMPARE(f.navigator()->depth(), 1);
        QVERIFY(!f.root->findChild<QWidget*>(QStringLiteral("FakeHome")));
    }
};

QTEST_MAIN(TstScreensGate)
#include "tst_screens_gate.moc"
