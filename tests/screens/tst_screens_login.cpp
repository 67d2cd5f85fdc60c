// The sign-in screen: the order of its checks and their texts, the server's refusals, creation then
// sign-in, the busy state and a callback that never reaches a screen that is gone.
#include "screens_fixture.h"

#include "auth.h"
#include "reset_password_page.h"
#include "services/settings.h"

#include <toolkit/button.h>
#include <toolkit/card.h>
#include <toolkit/text_field.h>

#include <QLabel>

namespace {

// Pairs a fixture with one mounted LoginPage. The tests build it as a local right after the
// fixture, which must exist first because f is a reference. signedIn counts how often the page's
// success callback runs, so a test can tell one sign-in from none or from a double call.
struct LoginScreen {
    ScreensFixture& f;
    LoginPage* page;
    int signedIn = 0;

    explicit LoginScreen(ScreensFixture& fixture) : f(fixture) {
        // The callback captures this, so a LoginScreen must stay at its address and not be copied
        // or moved while the page may still call it.
        page = new LoginPage(f.api, [this] { ++signedIn; });
        f.mount(page);
    }
    // Overwrites all four fields, so leaving out name clears it.
    void fill(const QString& email, const QString& password, const QString& answer,
              const QString& name = {}) {
        page->emailField()->setText(email);
        page->passwordField()->setText(password);
        page->answerField()->setText(answer);
        page->nameField()->setText(name);
    }
    // Reads the question currently shown. Call it again after a refusal, since a renewed question
    // makes the earlier answer stale.
    QString rightAnswer() const { return QString::number(page->captcha().answer()); }
    // Starts a submission and waits up to 5 s for the page to leave its submitting state. True
    // means that the attempt has finished, not that it succeeded, which is why tests that expect
    // an error also verify it.
    bool submit() {
        page->_submit();
        return waitUntil([&] { return !page->isSubmitting(); }, 5s);
    }
};

} // namespace

// Each test that needs a page builds its own fixture, so queued replies, recorded requests and the
// navigator do not carry over from one test or data row to the next. Slots ending in _data supply
// the rows for the slot of the same name.
class TstScreensLogin : public QObject {
    Q_OBJECT
private slots:
    void captchaDraws() {
        QSet<int> seenA, seenB;
        // With 2000 even draws, the chance of missing a given digit is (8/9)^2000, about 1 in
        // 10^102, so the coverage checks below do not fail by bad luck.
        for (int i = 0; i < 2000; ++i) {
            const LoginPage::_Captcha c = LoginPage::_Captcha::random();
            QVERIFY(c.a >= 1 && c.a <= 9 && c.b >= 1 && c.b <= 9);
            seenA.insert(c.a);
            seenB.insert(c.b);
        }
        // The range check admits nine values, so nine distinct ones means that 1 to 9 all came up,
        // both ends included.
        QCOMPARE(seenA.size(), 9);
        QCOMPARE(seenB.size(), 9);
        LoginPage::_Captcha c;
        c.a = 3;
        c.b = 5;
        QCOMPARE(c.question(), QStringLiteral("3 + 5 = ?"));
        QCOMPARE(c.answer(), 8);
    }

    // Rows that break several rules at once fix the order of the checks: answer, then credentials,
    // then name. The renewed column says whether the answer field must end up empty.
    void checksInOrder_data() {
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("answer"); // "=" for the right one
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("renewed");
        const QString wrong = QString::fromUtf8(LoginPage::kWrongAnswer);
        const QString creds = QString::fromUtf8(LoginPage::kBadCredentials);
        const QString noName = QString::fromUtf8(LoginPage::kNoName);
        // Answer, e-mail, password and name are all invalid here, yet the answer's error is the
        // one expected.
        QTest::newRow("wrong answer first") << true << ""
                                            << ""
                                            << ""
                                            << "x" << wrong << true;
        QTest::newRow("empty answer") << false << ""
                                      << "a@b.fr"
                                      << "motdepasse"
                                      << "" << wrong << true;
        // Sums start at 1 + 1 = 2, so this text could equal the right value in one case. It must
        // be refused even then, because the answer has to be written as a whole number.
        QTest::newRow("decimal answer") << false << ""
                                        << "a@b.fr"
                                        << "motdepasse"
                                        << "2.0" << wrong << true;
        // Spaces alone count as no e-mail. The answer is right in this row, so the question is not
        // renewed.
        QTest::newRow("empty e-mail") << false << ""
                                      << "   "
                                      << "motdepasse"
                                      << "=" << creds << false;
        QTest::newRow("no @") << false << ""
                              << "ana.exemple.fr"
                              << "motdepasse"
                              << "=" << creds << false;
        // One character under the minimum: signInSendsAsTyped gets through with a password of
        // exactly 8, its leading space included.
        QTest::newRow("7 characters") << false << ""
                                      << "a@b.fr"
                                      << "1234567"
                                      << "=" << creds << false;
        // The five-character password and the missing name are both wrong in create mode; the
        // credentials error wins.
        QTest::newRow("credentials before name") << true << ""
                                                 << "a@b.fr"
                                                 << "court"
                                                 << "=" << creds << false;
        QTest::newRow("blank name") << true << "  "
                                    << "a@b.fr"
                                    << "motdepasse"
                                    << "=" << noName << false;
    }
    void checksInOrder() {
        QFETCH(bool, create);
        QFETCH(QString, name);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        QFETCH(bool, renewed);
        ScreensFixture f;
        LoginScreen s(f);
        s.page->setCreateMode(create);
        // The question is drawn at random when the page is built, so the table cannot hold the
        // right answer. The "=" marker is resolved here, against the live page.
        s.fill(email, password, answer == "=" ? s.rightAnswer() : answer, name);
        // Forces a different question so that "renewed" is visible even when the draw repeats.
        const QString typedAnswer = s.page->answerField()->text();
        QVERIFY(s.submit());
        QCOMPARE(s.page->errorText(), error);
        // isVisibleTo asks whether the box would show if the page did, so the result does not
        // depend on the window being on screen.
        QVERIFY(s.page->findChild<tk::Card*>(QStringLiteral("LoginError"))->isVisibleTo(s.page));
        QCOMPARE(s.page->answerField()->text(), renewed ? QString() : typedAnswer);
        QCOMPARE(s.page->emailField()->text(), email); // the other fields stay
        QCOMPARE(s.page->passwordField()->text(), password);
        QCOMPARE(f.server.requests().size(), 0); // nothing is sent
        QCOMPARE(s.signedIn, 0);
    }

    // The e-mail is trimmed but keeps its capitals, the password goes out untouched with its
    // leading space, and the answer is accepted with spaces around it.
    void signInSendsAsTyped() {
        ScreensFixture f;
        LoginScreen s(f);
        f.server.enqueue("auth_login.php", ScriptedReply::json(200, R"({"ok":true,"token":"T"})"));
        // Saved before submitting, so the request is compared with the question that was answered
        // even if the page draws another one afterwards.
        const int a = s.page->captcha().a, b = s.page->captcha().b;
        s.fill(QStringLiteral("  Ana@Exemple.fr "), QStringLiteral(" 8 chars"),
               QStringLiteral("  ") + s.rightAnswer() + " ");
        QVERIFY(s.submit());
        QCOMPARE(s.signedIn, 1);
        QCOMPARE(f.server.count("auth_login.php"), 1);
        const QJsonObject body = f.server.firstRequest("auth_login.php").json();
        QCOMPARE(body.value("email").toString(), QStringLiteral("Ana@Exemple.fr"));
        QCOMPARE(body.value("password").toString(), QStringLiteral(" 8 chars"));
        // toInt gives 0 for a JSON string, so these three checks also require the values to be
        // sent as numbers.
        QCOMPARE(body.value("captcha_a").toInt(), a);
        QCOMPARE(body.value("captcha_b").toInt(), b);
        QCOMPARE(body.value("captcha_answer").toInt(), a + b);
    }

    // Two families of failure. A reply that can be read but does not grant access shows the
    // server's own text, or kRefused when it gives none; a reply that is not JSON, or never
    // arrives, shows kUnreachable.
    void refusals_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("error");
        // Both keys are present, and error_message is preferred over the error code.
        QTest::newRow("server message")
            << QByteArray("auth_login.php") << 403
            << QByteArray(R"({"ok":false,"error_message":"Mot de passe incorrect","error":"bad"})") << false
            << "Mot de passe incorrect";
        QTest::newRow("error code only")
            << QByteArray("auth_login.php") << 400 << QByteArray(R"({"ok":false,"error":"captcha"})") << false
            << "captcha";
        // A 200 status does not make a success, since ok is false, and a numeric message is shown
        // as its digits.
        QTest::newRow("number message") << QByteArray("auth_login.php") << 200
                                        << QByteArray(R"({"ok":false,"error_message":42})") << false << "42";
        // ok has to be the boolean true. The string "true" is refused, even with a token beside
        // it.
        QTest::newRow("ok as text") << QByteArray("auth_login.php") << 200
                                    << QByteArray(R"({"ok":"true","token":"t"})") << false
                                    << QString::fromUtf8(LoginPage::kRefused);
        // An empty body counts as a refusal without a message, unlike the broken JSON below, which
        // counts as unreachable.
        QTest::newRow("empty body") << QByteArray("auth_login.php") << 200 << QByteArray() << false
                                    << QString::fromUtf8(LoginPage::kRefused);
        QTest::newRow("array body (null)") << QByteArray("auth_login.php") << 200 << QByteArray("[1]")
                                           << false << QString::fromUtf8(LoginPage::kRefused);
        QTest::newRow("HTML error page")
            << QByteArray("auth_login.php") << 502 << QByteArray("<html>Bad gateway</html>") << false
            << QString::fromUtf8(LoginPage::kUnreachable);
        QTest::newRow("garbage 200") << QByteArray("auth_login.php") << 200 << QByteArray("{oops") << false
                                     << QString::fromUtf8(LoginPage::kUnreachable);
        QTest::newRow("dropped") << QByteArray("auth_login.php") << 0 << QByteArray() << true
                                 << QString::fromUtf8(LoginPage::kUnreachable);
    }
    void refusals() {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, error);
        ScreensFixture f;
        LoginScreen s(f);
        // Status 502 marks the one row whose body is HTML, so it needs its own content type
        // instead of the JSON one.
        ScriptedReply reply =
            status == 502 ? ScriptedReply::raw(status, "text/html", body) : ScriptedReply::json(status, body);
        reply.drop = drop;
        f.server.enqueue(path, reply);
        s.fill(QStringLiteral("a@b.fr"), QStringLiteral("motdepasse"), s.rightAnswer());
        QVERIFY(s.submit());
        // The unreachable text is followed by a description of the failure that differs between
        // rows, so only its start is compared. The other errors must match exactly.
        if (error == QString::fromUtf8(LoginPage::kUnreachable)) {
            QVERIFY2(s.page->errorText().startsWith(error), qPrintable(s.page->errorText()));
            QVERIFY(s.page->errorText().size() > error.size()); // the description follows
        } else {
            QCOMPARE(s.page->errorText(), error);
        }
        // Once a request has gone out, a refusal clears the answer whatever its cause, whereas the
        // local credentials and name errors in checksInOrder keep it.
        QCOMPARE(s.page->answerField()->text(), QString()); // a new question
        QCOMPARE(s.signedIn, 0);
        QVERIFY(s.page->submitButton()->isEnabled());
    }

    // A refusal of 10 MB: the error text keeps the whole message, the box shows its first 500
    // characters and an ellipsis, on a few lines.
    void hugeRefusalShowsABoundedText() {
        ScreensFixture f;
        LoginScreen s(f);
        // Plain ASCII, so its byte count, 6 + 10,485,760 = 10,485,766, equals the number of
        // characters and can be compared with errorText().size().
        const QByteArray message = "Refus " + QByteArray(10 * 1024 * 1024, 'x');
        f.server.enqueue("auth_login.php",
                         ScriptedReply::json(403, R"({"ok":false,"error_message":")" + message + R"("})"));
        s.fill(QStringLiteral("a@b.fr"), QStringLiteral("motdepasse"), s.rightAnswer());
        QVERIFY(s.submit());
        QCOMPARE(s.page->errorText().size(), message.size());
        auto* box = s.page->findChild<tk::Card*>(QStringLiteral("LoginError"));
        QVERIFY(box && box->isVisible());
        const QLabel* label = box->findChild<QLabel*>();
        // 500 characters of the message plus the single ellipsis character.
        QCOMPARE(label->text().size(), 501);
        QVERIFY(label->text().startsWith(QStringLiteral("Refus xxx")));
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(box->height() < 400);
    }

    // In create mode one submission sends two requests in turn, auth_register.php then
    // auth_login.php. The three rounds share one page and cover sign-in refused, creation refused,
    // and both accepted.
    void creationThenSignIn() {
        ScreensFixture f;
        LoginScreen s(f);
        s.page->setCreateMode(true);
        f.server.enqueue("auth_register.php", ScriptedReply::json(200, R"({"ok":true})"));
        // The account is created but the sign-in is refused, so the error shown is the sign-in's
        // and the page stays in create mode.
        f.server.enqueue("auth_login.php",
                         ScriptedReply::json(429, R"({"ok":false,"error_message":"Trop d’essais"})"));
        s.fill(QStringLiteral("a@b.fr "), QStringLiteral("motdepasse"), s.rightAnswer(),
               QStringLiteral(" Ana "));
        QVERIFY(s.submit());
        QCOMPARE(s.page->errorText(), QStringLiteral("Trop d’essais"));
        QVERIFY(s.page->isCreateMode());
        QCOMPARE(s.signedIn, 0);
        const QJsonObject registered = f.server.firstRequest("auth_register.php").json();
        QCOMPARE(registered.value("display_name").toString(), QStringLiteral("Ana"));
        QCOMPARE(registered.value("email").toString(), QStringLiteral("a@b.fr"));
        QCOMPARE(f.server.firstRequest("auth_login.php").json().value("captcha_answer"),
                 registered.value("captcha_answer")); // the same check for both

        // A refused creation does not try to sign in.
        f.server.enqueue("auth_register.php",
                         ScriptedReply::json(409, R"({"ok":false,"error_message":"Compte existant"})"));
        // The refusal kept the other fields but renewed the question, so only the answer has to be
        // typed again.
        s.page->answerField()->setText(s.rightAnswer());
        QVERIFY(s.submit());
        QCOMPARE(s.page->errorText(), QStringLiteral("Compte existant"));
        // Still the single sign-in request of the first round.
        QCOMPARE(f.server.count("auth_login.php"), 1);

        // Creation and sign-in both accepted: the callback.
        f.server.enqueue("auth_register.php", ScriptedReply::json(200, R"({"ok":true})"));
        f.server.enqueue("auth_login.php", ScriptedReply::json(200, R"({"ok":true,"token":"T"})"));
        s.page->answerField()->setText(s.rightAnswer());
        QVERIFY(s.submit());
        QCOMPARE(s.signedIn, 1);
    }

    void modeSwitchKeepsFormAndError() {
        ScreensFixture f;
        LoginScreen s(f);
        QCOMPARE(s.page->submitButton()->text(), QStringLiteral("Se connecter"));
        QVERIFY(!s.page->nameField()->isVisibleTo(s.page));
        QVERIFY(s.page->forgotButton()->isVisibleTo(s.page));
        // The password is too short, so the attempt stops at a local check and needs no queued
        // reply. It leaves an error on screen for the mode switch to preserve.
        s.fill(QStringLiteral("a@b.fr"), QStringLiteral("court"), s.rightAnswer());
        QVERIFY(s.submit());
        // A copy, so it keeps the old operands if the page draws a new question.
        const LoginPage::_Captcha before = s.page->captcha();
        s.page->modeButton()->click();
        QVERIFY(s.page->isCreateMode());
        QCOMPARE(s.page->submitButton()->text(), QStringLiteral("Créer mon compte"));
        QCOMPARE(s.page->modeButton()->text(), QStringLiteral("J’ai déjà un compte"));
        QVERIFY(s.page->nameField()->isVisibleTo(s.page));
        QVERIFY(!s.page->forgotButton()->isVisibleTo(s.page));
        QCOMPARE(s.page->errorText(), QString::fromUtf8(LoginPage::kBadCredentials));
        QCOMPARE(s.page->captcha().a, before.a);
        QCOMPARE(s.page->emailField()->text(), QStringLiteral("a@b.fr"));
    }

    void busyStateAndCallbackAfterScreenGone() {
        ScreensFixture f;
        LoginScreen s(f);
        ScriptedReply slow = ScriptedReply::json(200, R"({"ok":true,"token":"T"})");
        // Holds the reply back for 400 ms, so the request is still pending while the busy state is
        // inspected and the screen replaced.
        slow.headDelayMs = 400;
        f.server.enqueue("auth_login.php", slow);
        s.fill(QStringLiteral("a@b.fr"), QStringLiteral("motdepasse"), s.rightAnswer());
        // Calls _submit() directly because LoginScreen::submit() would wait for the end. The
        // coroutine runs at once up to its first suspension, so the busy state can be checked on
        // the next line; the task is kept to be awaited later.
        QCoro::Task<> submitting = s.page->_submit();
        QVERIFY(s.page->isSubmitting());
        QVERIFY(!s.page->submitButton()->isEnabled());
        QVERIFY(s.page->submitButton()->isBusy());
        QVERIFY(!s.page->modeButton()->isEnabled());
        QVERIFY(!s.page->forgotButton()->isEnabled());
        // The buttons are locked during the request, but the fields remain editable.
        QVERIFY(s.page->emailField()->isEnabled());
        QVERIFY(s.page->answerField()->isEnabled());
        // The screen goes away before the answer.
        f.navigator()->replaceAll(new tk::Page);
        // Proves that the request really went out, so a zero count below cannot come from a
        // submission that never started. From here on s.page is no longer touched, since its
        // screen has been replaced.
        QVERIFY(waitUntil([&] { return f.server.count("auth_login.php") == 1; }));
        QVERIFY_TASK(runTask(std::move(submitting), 8s));
        // The queued reply was a success, so a callback that ignored the missing screen would have
        // made this 1.
        QCOMPARE(s.signedIn, 0);
    }

    void linksAndReset() {
        ScreensFixture f;
        LoginScreen s(f);
        QCOMPARE(s.page->websiteButton()->text(), Settings::websiteUrl().toString());
        QVERIFY(s.page->websiteButton()->font().underline());
        s.page->websiteButton()->click();
        // The fixture's platform records opened addresses in a list, which lets the test compare
        // the address requested.
        QVERIFY(waitUntil([&] { return f.platform.openedUrls.size() == 1; }));
        QCOMPARE(f.platform.openedUrls.first(), Settings::websiteUrl());
        s.page->forgotButton()->click();
        // The reset page is pushed on top of the sign-in page rather than replacing it, so a
        // single pop leads back.
        QCOMPARE(f.navigator()->depth(), 2);
        QVERIFY(qobject_cast<ResetPasswordPage*>(f.navigator()->top()));
        f.navigator()->pop();
        QCOMPARE(f.navigator()->depth(), 1);
    }

    void enterMovesThenSubmits() {
        ScreensFixture f;
        LoginScreen s(f);
        // Qt reports a focus widget only for the active window, so the focus comparisons below
        // would fail without this activation and the wait that follows.
        QApplication::setActiveWindow(f.root.get());
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        // Focus and key presses go to the inner edit, the widget that focusWidget() returns, not
        // to the tk::TextField around it.
        s.page->emailField()->edit()->setFocus();
        QTest::keyClick(s.page->emailField()->edit(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), s.page->passwordField()->edit());
        QTest::keyClick(s.page->passwordField()->edit(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), s.page->answerField()->edit());
        QTest::keyClick(s.page->answerField()->edit(), Qt::Key_Return); // submits: the answer is wrong
        // The key press starts the submission, so there is no submit() result to check and the
        // error text signals the end. E-mail and password are empty too, but the answer is checked
        // first.
        QVERIFY(waitUntil([&] { return !s.page->errorText().isEmpty(); }));
        QCOMPARE(s.page->errorText(), QString::fromUtf8(LoginPage::kWrongAnswer));
    }
};

// Supplies main() with the application object that widgets need. The .moc include below is
// required because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TstScreensLogin)
#include "tst_screens_login.moc"
