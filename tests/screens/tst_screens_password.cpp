// The forgotten-password flow and the password change: their steps, the server's messages, the
// validation rules, and a success message that outlives the screen that showed it.
#include "screens_fixture.h"

#include "auth.h"
#include "reset_password_page.h"

#include <QLabel>

// Drives the reset page and the change page inside a navigator, with a scripted server behind the
// first and a coroutine callback behind the second. Each test pushes a page below the tested one,
// so that closing the tested page shows as a change of the navigator's top. Replies are queued
// before the call that consumes them, and the waits run the event loop until the page is idle or
// has left. Messages are read from a shared record, which is emptied between steps where a later
// check must see new ones alone.
class TstScreensPassword : public QObject {
    Q_OBJECT
private slots:
    // Walks one page object through the whole flow: ask for a code, go back to the e-mail step,
    // ask again, then change the password. Because the object stays the same, text typed before a
    // change of step can be checked after it.
    void resetFlow() {
        ScreensFixture f;
        auto snacks = f.recordSnacks();
        auto* below = new tk::Page(QStringLiteral("Connexion"));
        f.navigator()->push(below);
        auto* reset = new ResetPasswordPage(f.server.baseUrl());
        f.navigator()->push(reset);
        QCOMPARE(reset->appBar()->title(), QStringLiteral("Réinitialiser le mot de passe"));
        QVERIFY(reset->appBar()->backButton()->isVisible());
        QCOMPARE(reset->step(), ResetPasswordPage::EmailStep);

        // A 2xx with an empty body is a success; nothing is checked on the screen.
        f.server.enqueue("auth_forgot_password.php", ScriptedReply::empty(200));
        // The spaces around the address tell two rules apart: the request body holds it trimmed,
        // while the label of the code step shows the field's text as typed, spaces included.
        reset->emailField()->setText(QStringLiteral("  Ana@Exemple.fr "));
        reset->_sendCode();
        // The call has returned but its reply needs the event loop, so the busy state can be seen
        // here without a race.
        QVERIFY(reset->isBusy());
        QVERIFY(!reset->sendButton()->isEnabled());
        QVERIFY(waitUntil([&] { return !reset->isBusy(); }));
        QCOMPARE(reset->step(), ResetPasswordPage::CodeStep);
        QCOMPARE(snacks->value(0), QString::fromUtf8(ResetPasswordPage::kCodeSent));
        f.snacks()->dismissCurrent();
        QCOMPARE(f.server.firstRequest("auth_forgot_password.php").body,
                 QByteArray(R"({"email":"Ana@Exemple.fr"})"));
        QVERIFY(reset->findChild<QLabel*>() != nullptr);
        bool sentToShown = false;
        for (QLabel* label : reset->findChildren<QLabel*>())
            sentToShown |= label->text() == QStringLiteral("Code envoyé à   Ana@Exemple.fr ");
        QVERIFY(sentToShown);

        // "Modifier l’email" keeps what was typed.
        reset->codeField()->setText(QStringLiteral(" 123456 "));
        reset->newPasswordField()->setText(QStringLiteral(" court "));
        QVERIFY(reset->newPasswordField()->isObscured());
        QVERIFY(!reset->newPasswordField()->visibilityToggle());
        reset->changeEmailButton()->click();
        QCOMPARE(reset->step(), ResetPasswordPage::EmailStep);
        QCOMPARE(reset->codeField()->text(), QStringLiteral(" 123456 "));
        f.server.enqueue("auth_forgot_password.php", ScriptedReply::json(200, R"({"ok":true})"));
        reset->_sendCode();
        // Both conditions are needed: the page must have reached the code step and also finished
        // its work before the next request starts.
        QVERIFY(waitUntil([&] { return reset->step() == ResetPasswordPage::CodeStep && !reset->isBusy(); }));
        QCOMPARE(reset->newPasswordField()->text(), QStringLiteral(" court "));
        f.snacks()->dismissCurrent();
        snacks->clear();

        // The reset: trimmed code and e-mail, the password as typed (7 characters are sent).
        f.server.enqueue("auth_reset_password.php", ScriptedReply::json(200, R"({"ok":true})"));
        // A QPointer turns null when its object is deleted, so the test can watch the page's end
        // without touching freed memory. Leaving the navigator's top and being deleted are waited
        // for separately, as the second may come later.
        QPointer<ResetPasswordPage> guard(reset);
        reset->_changePassword();
        QVERIFY(waitUntil([&] { return f.navigator()->top() == below; }));
        QCOMPARE(f.server.firstRequest("auth_reset_password.php").body,
                 QByteArray(R"({"email":"Ana@Exemple.fr","code":"123456","new_password":" court "})"));
        // The message stays over the screen below once the reset screen is gone.
        QVERIFY(waitUntil([&] { return !guard; }));
        // The record was cleared after the second code request, so comparing the whole list also
        // proves that the reset shows one message and no more.
        QCOMPARE(*snacks, QStringList{QString::fromUtf8(ResetPasswordPage::kResetDone)});
        QCOMPARE(f.snacks()->currentText(), QString::fromUtf8(ResetPasswordPage::kResetDone));
        QVERIFY(f.snacks()->isVisible());
    }

    // One row is one failing request. codeStep chooses which request fails: false is the code
    // request on the first step, true is the password change on the second. drop cuts the
    // connection instead of answering, and an empty message means that the wording is left open.
    void resetErrors_data() {
        QTest::addColumn<bool>("codeStep");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("drop");
        QTest::addColumn<QString>("message");
        // With no error_message in the body, the text of error itself is shown.
        QTest::newRow("only error") << false << 429 << QByteArray("application/json")
                                    << QByteArray(R"({"error":"trop_de_demandes"})") << false
                                    << "trop_de_demandes";
        // When both keys are present error_message wins: the user sees "Code invalide ou expiré"
        // and not "code".
        QTest::newRow("server message")
            << true << 400 << QByteArray("application/json")
            << QByteArray(R"({"error":"code","error_message":"Code invalide ou expiré"})") << false
            << "Code invalide ou expiré";
        // A body that is not JSON gives a general message built from the status, here 500, and
        // none of the HTML reaches the user.
        QTest::newRow("HTML 500") << true << 500 << QByteArray("text/html") << QByteArray("<h1>Erreur</h1>")
                                  << false << "Erreur serveur (500)";
        // The leading "Exception: " is cut from the server's text, which leaves "adresse refusée".
        QTest::newRow("exception prefix")
            << false << 400 << QByteArray("application/json")
            << QByteArray(R"({"error_message":"Exception: adresse refusée"})") << false << "adresse refusée";
        QTest::newRow("no connection") << true << 0 << QByteArray() << QByteArray() << true << "";
    }
    void resetErrors() {
        QFETCH(bool, codeStep);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, drop);
        QFETCH(QString, message);
        ScreensFixture f;
        auto snacks = f.recordSnacks();
        f.navigator()->push(new tk::Page);
        auto* reset = new ResetPasswordPage(f.server.baseUrl());
        f.navigator()->push(reset);
        if (codeStep) {
            // The code step can be reached only through a successful code request. The e-mail
            // field is left empty, which the page accepts, and 204 stands for a success without a
            // body.
            f.server.enqueue("auth_forgot_password.php", ScriptedReply::empty(204));
            reset->_sendCode();
            QVERIFY(
                waitUntil([&] { return reset->step() == ResetPasswordPage::CodeStep && !reset->isBusy(); }));
            // Removes the "code sent" message from the screen and from the record, so that the
            // size check further down counts the failure's message alone.
            f.snacks()->dismissCurrent();
            snacks->clear();
        }
        ScriptedReply reply = ScriptedReply::raw(status, contentType, body);
        reply.drop = drop;
        f.server.enqueue(codeStep ? "auth_reset_password.php" : "auth_forgot_password.php", reply);
        if (codeStep)
            reset->_changePassword();
        else
            reset->_sendCode();
        QVERIFY(waitUntil([&] { return !reset->isBusy(); }, 5s));
        QCOMPARE(snacks->size(), 1);
        // For a dropped connection the text must exist and must not carry the raw exception
        // prefix; its exact words are not fixed here.
        if (message.isEmpty())
            QVERIFY(!snacks->first().isEmpty() && !snacks->first().contains("Exception: "));
        else
            QCOMPARE(snacks->first(), message);
        // A failure moves nothing: the user stays on the same page and step and can try again.
        QCOMPARE(reset->step(), codeStep ? ResetPasswordPage::CodeStep : ResetPasswordPage::EmailStep);
        QCOMPARE(f.navigator()->top(), reset);
    }

    // The errors column lists the expected texts in the order current, new, confirmation; an empty
    // string means that the field has no error.
    void changeValidation_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QStringList>("errors");
        // The empty confirmation equals the empty new password, so the third field has no error
        // even though the other two do.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << "" << QStringList{"Requis", "8 caractères minimum", ""};
        QTest::newRow("7 characters") << "ancien"
                                      << "1234567"
                                      << "1234567" << QStringList{"", "8 caractères minimum", ""};
        // "nouveau1" has exactly 8 characters and passes the length rule. The confirmation has one
        // space more, so the mismatch shows that the two are compared untrimmed.
        QTest::newRow("trailing space")
            << "ancien"
            << "nouveau1"
            << "nouveau1 " << QStringList{"", "", "Les mots de passe ne correspondent pas"};
        QTest::newRow("all wrong") << ""
                                   << "court"
                                   << "autre"
                                   << QStringList{"Requis", "8 caractères minimum",
                                                  "Les mots de passe ne correspondent pas"};
    }
    void changeValidation() {
        QFETCH(QString, current);
        QFETCH(QString, next);
        QFETCH(QString, confirm);
        QFETCH(QStringList, errors);
        ScreensFixture f;
        int calls = 0;
        f.navigator()->push(new tk::Page);
        // The callback counts its calls, so the test can prove that a form with errors never
        // reaches it.
        auto* page = new ChangePasswordPage([&calls](QString, QString) -> QCoro::Task<bool> {
            ++calls;
            co_return true;
        });
        f.navigator()->push(page);
        QCOMPARE(page->appBar()->title(), QStringLiteral("Modifier mon mot de passe"));
        QVERIFY(page->currentField()->error().isEmpty()); // only computed on the button
        page->currentField()->setText(current);
        page->newField()->setText(next);
        page->confirmField()->setText(confirm);
        page->submitButton()->click();
        // Gives the event loop 50 ms, so that a callback or a page change started by mistake would
        // have happened before the checks below.
        QTest::qWait(50);
        QCOMPARE(page->currentField()->error(), errors[0]);
        QCOMPARE(page->newField()->error(), errors[1]);
        QCOMPARE(page->confirmField()->error(), errors[2]);
        QCOMPARE(calls, 0);
        QCOMPARE(f.navigator()->top(), page);
    }

    // The callback's three endings: true closes the page with a message, false keeps it open with
    // a message, and an exception keeps it open and adds no message.
    void changeOutcomes_data() {
        QTest::addColumn<int>("outcome"); // 1 true, 0 false, -1 raises
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closed");
        QTest::newRow("changed") << 1 << "Mot de passe modifié." << true;
        QTest::newRow("refused") << 0 << "Impossible de modifier le mot de passe." << false;
        QTest::newRow("raised") << -1 << "" << false;
    }
    void changeOutcomes() {
        QFETCH(int, outcome);
        QFETCH(QString, message);
        QFETCH(bool, closed);
        ScreensFixture f;
        auto snacks = f.recordSnacks();
        auto* below = new tk::Page;
        f.navigator()->push(below);
        QString sentCurrent, sentNext;
        // The captures live in the lambda object and not in the coroutine's frame, so that object
        // must outlive the sleep: outcome is read after it. The two parameters are copied into the
        // frame and stay valid.
        auto* page = new ChangePasswordPage([&, outcome](QString current, QString next) -> QCoro::Task<bool> {
            sentCurrent = current;
            sentNext = next;
            // Keeps the task unfinished long enough for the busy state and the button's text to be
            // checked after _submit() returns.
            co_await QCoro::sleepFor(50ms);
            if (outcome < 0)
                throw std::runtime_error("Connexion refusée");
            co_return outcome == 1;
        });
        f.navigator()->push(page);
        for (tk::TextField* field : {page->currentField(), page->newField(), page->confirmField()})
            QVERIFY(field->isObscured());
        page->currentField()->setText(QStringLiteral(" ancien "));
        page->newField()->setText(QStringLiteral("nouveau mot"));
        page->confirmField()->setText(QStringLiteral("nouveau mot"));
        page->_submit();
        QVERIFY(page->isBusy());
        QCOMPARE(page->submitButton()->text(), QStringLiteral("Modification..."));
        QVERIFY(!page->submitButton()->isEnabled());
        // A closed page may already be deleted, so success is read from the navigator, and the
        // page is asked about its state only when it is meant to stay.
        QVERIFY(waitUntil([&] { return closed ? f.navigator()->top() == below : !page->isBusy(); }));
        QCOMPARE(sentCurrent, QStringLiteral(" ancien "));
        QCOMPARE(sentNext, QStringLiteral("nouveau mot"));
        // value(0) gives an empty string on an empty list, so the same line serves the "raised"
        // row; the size check then confirms that nothing was shown.
        QCOMPARE(snacks->value(0), message);
        QCOMPARE(snacks->size(), message.isEmpty() ? 0 : 1);
        if (!closed) {
            QCOMPARE(page->submitButton()->text(), QStringLiteral("Modifier le mot de passe"));
            QCOMPARE(page->newField()->text(), QStringLiteral("nouveau mot"));
        }
    }

    void escapeGoesBack() {
        ScreensFixture f;
        auto* below = new tk::Page;
        f.navigator()->push(below);
        auto* reset = new ResetPasswordPage(f.server.baseUrl());
        f.navigator()->push(reset);
        // Keyboard focus needs an active window. The key goes to the inner line edit, which shows
        // that Escape still closes the page while the user is typing in a field.
        QApplication::setActiveWindow(f.root.get());
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        reset->emailField()->edit()->setFocus();
        QTest::keyClick(reset->emailField()->edit(), Qt::Key_Escape);
        QCOMPARE(f.navigator()->top(), below);
    }
};

QTEST_MAIN(TstScreensPassword)
#include "tst_screens_password.moc"
