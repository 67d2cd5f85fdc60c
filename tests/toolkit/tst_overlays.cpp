/*
 * Checks what lies over a page: dialogs, bottom sheets and short messages. A typical test opens an
 * overlay on the page of a fresh window, stores the result of `open` in an optional, acts with the
 * mouse or keyboard and waits for the optional to fill. Other tests look at focus, geometry and
 * timing, where overlays can get in each other's way. Focus checks need an active window, and
 * results are polled because they may arrive in a later turn of the event loop.
 */
#include "task_helpers.h"

#include <toolkit/app_root.h>
#include <toolkit/bottom_sheet.h>
#include <toolkit/button.h>
#include <toolkit/dialog.h>
#include <toolkit/list_entry.h>
#include <toolkit/navigator.h>
#include <toolkit/overlay_host.h>
#include <toolkit/page.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/text_field.h>

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace tk;

namespace {
// The common start of these tests: a shown 800 by 600 root with one page on it. That page is the
// only one at first, so Esc has nothing to go back to unless a test pushes more.
struct Window {
    AppRoot root;
    Page* page = new Page(QStringLiteral("Accueil"));
    Window() {
        root.resize(800, 600);
        root.show();
        root.navigator()->push(page);
    }
};
} // namespace

class OverlaysTest : public QObject {
    Q_OBJECT

private slots:
    void dialogDismissal_data() {
        // The two dismissal switches are separate columns because they are independent: the row
        // with a locked barrier still closes on Esc.
        QTest::addColumn<bool>("barrier");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("closes");
        // Compared only in rows that close by their gesture; elsewhere it is a filler.
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("tap outside, dismissible") << true << true << "outside" << true << QVariant();
        QTest::newRow("tap outside, not dismissible") << false << true << "outside" << false << QVariant();
        QTest::newRow("tap on the card") << true << true << "card" << false << QVariant();
        QTest::newRow("Esc, dismissible") << true << true << "esc" << true << QVariant();
        QTest::newRow("Esc on a barrier-locked dialog") << false << true << "esc" << true << QVariant();
        QTest::newRow("Esc, not dismissible") << false << false << "esc" << false << QVariant();
        // With both dismissals off, an action must still be able to close the dialog and pass its
        // value.
        QTest::newRow("action with a value")
            << false << false << "action" << true << QVariant(QStringLiteral("Nouveau nom"));
        QTest::newRow("Enter runs the default action")
            << false << false << "enter" << true << QVariant(QStringLiteral("Nouveau nom"));
    }
    void dialogDismissal() {
        QFETCH(bool, barrier);
        QFETCH(bool, escape);
        QFETCH(QString, gesture);
        QFETCH(bool, closes);
        QFETCH(QVariant, expected);
        Window w;
        auto* dialog = new Dialog(QStringLiteral("Renommer"));
        dialog->setBarrierDismissible(barrier);
        dialog->setEscapeDismissible(escape);
        auto* field = dialog->add(new TextField(QStringLiteral("Nom du document")));
        // The spaces are there for the handler to trim, so the result "Nouveau nom" shows that the
        // handler's value came back and not the raw text.
        field->setText(QStringLiteral("  Nouveau nom "));
        dialog->addAction(QStringLiteral("Annuler"));
        // The handler copies the pointers, since it runs later on a click. This action is added
        // after "Annuler", and it is the one Enter is expected to run.
        auto* save =
            dialog->addAction(QStringLiteral("Enregistrer"), [=] { dialog->close(field->text().trimmed()); });
        std::optional<QVariant> result;
        storeResult(dialog->open(w.page), &result);
        QVERIFY(dialog->isOpen());
        // The first field takes the focus when the dialog opens.
        QTRY_VERIFY_WITH_TIMEOUT(field->edit()->hasFocus() || QApplication::focusWidget() == nullptr, 1000);
        const StillShown shown(field);
        QVERIFY(shown);

        // The dialog widget takes in the area around its card, so a click at (5, 5) lands outside
        // the card, while the "card" gesture is sent to the card itself.
        if (gesture == "outside")
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        else if (gesture == "card")
            QTest::mouseClick(dialog->card(), Qt::LeftButton, {}, QPoint(30, 10));
        else if (gesture == "esc")
            QTest::keyClick(field->edit(), Qt::Key_Escape);
        else if (gesture == "action")
            save->click();
        else
            QTest::keyClick(field->edit(), Qt::Key_Return);

        if (!closes) {
            // A close might come late, so the event loop gets 50 ms to show one before the dialog
            // is taken to be still open.
            QTest::qWait(50);
            QVERIFY(dialog->isOpen());
            QVERIFY(!result.has_value());
            // Esc with a dialog open never goes back: the page stays.
            QCOMPARE(w.root.navigator()->top(), w.page);
            // Closes by hand so that the waiting `open` completes and the clean-up checks below
            // apply to these rows too.
            dialog->close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        if (closes)
            QCOMPARE(*result, expected);
        QVERIFY(!shown);
        // The overlay must leave the host as well as the screen; one left behind would still be
        // counted here.
        QCOMPARE(w.root.overlays()->count(), 0);
        QCOMPARE(w.root.navigator()->top(), w.page);
    }

    // A confirmation opens with the focus on "Annuler" (a single Enter never destroys) and Enter
    // presses the focused button.
    void confirmIsTrueOnlyForTheConfirmButton_data() {
        // "click N" names a button by index; other values, apart from "outside", are keys
        // separated by spaces and pressed in turn.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("expected");
        QTest::newRow("Supprimer") << "click 1" << true;
        QTest::newRow("Annuler") << "click 0" << false;
        QTest::newRow("tap outside") << "outside" << false;
        QTest::newRow("Enter at once") << "enter" << false;
        QTest::newRow("Tab, then Enter") << "tab enter" << true;
        QTest::newRow("Tab twice, then Enter") << "tab tab enter" << false;
    }
    void confirmIsTrueOnlyForTheConfirmButton() {
        QFETCH(QString, action);
        QFETCH(bool, expected);
        Window w;
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        std::optional<bool> answer;
        storeResult(Dialog::confirm(w.page, QStringLiteral("Supprimer le document ?"),
                                    QStringLiteral("Le PDF et les images seront supprimés de cet appareil."),
                                    QStringLiteral("Annuler"), QStringLiteral("Supprimer")),
                    &answer);
        // `confirm` builds its own dialog and returns only the answer, so the dialog has to be
        // looked up in the window.
        auto* dialog = w.root.findChild<Dialog*>();
        QVERIFY(dialog);
        // `findChildren` gives siblings in child order: index 0 is "Annuler" and index 1
        // "Supprimer". The "click" rows rely on this.
        const auto buttons = dialog->findChildren<Button*>();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(QApplication::focusWidget(), buttons[0]);
        QCOMPARE(buttons[0]->text(), QStringLiteral("Annuler"));
        if (action == QLatin1String("outside"))
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(3, 3));
        else if (action.startsWith(QLatin1String("click")))
            buttons[action.back().digitValue()]->click();
        else
            for (const QString& key : action.split(u' ')) {
                // Read afresh for each key, because Tab moves the focus. With two buttons, one Tab
                // reaches "Supprimer" and Enter answers true; a second Tab wraps back to "Annuler"
                // and Enter answers false.
                QWidget* focus = QApplication::focusWidget();
                QVERIFY(focus && dialog->isAncestorOf(focus));
                QTest::keyClick(focus, key == QLatin1String("tab") ? Qt::Key_Tab : Qt::Key_Return);
            }
        QTRY_VERIFY_WITH_TIMEOUT(answer.has_value(), 2000);
        QCOMPARE(*answer, expected);
    }

    // A window of the platform (here a plain top-level dialog standing for the file picker) that
    // closes gives the activation back to the program's window: the dialog opened next has the focus
    // on its first field, and Tab leaves that field.
    void dialogAfterAWindowOfThePlatformHasItsFirstFieldFocused() {
        Window w;
        w.root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.root));
        auto* picker = new QDialog; // of its own, as a picker of the platform is
        // Qt deletes the picker once it closes, so the pointer is not used after `accept`.
        picker->setAttribute(Qt::WA_DeleteOnClose);
        picker->open();
        picker->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(picker));
        // The new dialog is opened straight after this, while the activation may still be on its
        // way back. That is the moment under test.
        picker->accept();
        auto* dialog = new Dialog(QStringLiteral("Protéger le PDF"));
        auto* password = dialog->add(new TextField(QStringLiteral("Mot de passe")));
        auto* confirmation = dialog->add(new TextField(QStringLiteral("Confirmer le mot de passe")));
        dialog->addAction(QStringLiteral("Annuler"));
        dialog->addAction(QStringLiteral("Protéger"));
        std::optional<QVariant> result;
        storeResult(dialog->open(w.page), &result);
        QTRY_VERIFY_WITH_TIMEOUT(w.root.isActiveWindow(), 2000);
        // Polled rather than compared at once: the field can take the focus only when the window
        // is active again.
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), password->edit(), 2000);
        QTest::keyClicks(password->edit(), QStringLiteral("ab"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), confirmation->edit());
        // Typed into whatever has the focus, not into a named field. "ab" and "cd" ending up in
        // separate fields shows that Tab really moved the typing.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("cd"));
        QCOMPARE(password->text(), QStringLiteral("ab"));
        QCOMPARE(confirmation->text(), QStringLiteral("cd"));
        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
    }

    // A message is an alert for screen readers, named by its text while it shows. (The alert event
    // itself only leaves a program whose platform speaks to an accessibility bus: the offscreen
    // platform has none.)
    void snackIsAnAlert() {
        Window w;
        // Four seconds is far longer than the checks take, so the message is still showing when
        // the node is read.
        w.root.snacks()->show(QStringLiteral("Lien copié."), 4000);
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w.root.snacks());
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::AlertMessage);
        QCOMPARE(node->text(QAccessible::Name), QStringLiteral("Lien copié."));
        QVERIFY(!node->state().invisible);
    }

    // A shown dialog whose content grows keeps its top edge (its buttons move only by the growth,
    // never re-centred under the pointer); a new window size centres it again.
    void growingDialogKeepsItsTopEdge() {
        Window w;
        auto* dialog = new Dialog(QStringLiteral("Placer la signature"));
        dialog->addText(QStringLiteral("Page 1"));
        dialog->addAction(QStringLiteral("Annuler"));
        Button* add = dialog->addAction(QStringLiteral("Ajouter"));
        std::optional<QVariant> result;
        storeResult(dialog->open(w.page), &result);
        // The position means nothing until the card has been laid out, so its first height is
        // awaited before the top edge is noted.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->card()->height() > 0, 2000);
        const int top = dialog->card()->y();
        const int height = dialog->card()->height();
        for (int i = 0; i < 3; ++i)
            dialog->addText(QStringLiteral("Signature ajoutée"));
        // Waits for the growth itself; comparing the top edge earlier would pass on the old
        // layout.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->card()->height() > height, 2000);
        QCOMPARE(dialog->card()->y(), top);
        QVERIFY(add->mapTo(&w.root, QPoint(0, 0)).y() > top);
        w.root.resize(900, 700);
        // One pixel of slack, since the centre of an odd or even height rounds differently.
        QTRY_VERIFY_WITH_TIMEOUT(
            qAbs(dialog->card()->geometry().center().y() - dialog->rect().center().y()) <= 1, 2000);
        dialog->close();
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
    }

    // Two ways to finish give different values: the field's handler adds the prefix "from-enter:",
    // the button's does not. The result therefore tells which of them ran.
    void enterInAFieldWithASubmitHandlerDoesNotRunTheDefault() {
        Window w;
        auto* dialog = new Dialog(QStringLiteral("Nouveau dossier"));
        auto* field = dialog->add(new TextField(QStringLiteral("Nom du dossier")));
        field->onSubmit([=] { dialog->close(QStringLiteral("from-enter:") + field->text().trimmed()); });
        dialog->addAction(QStringLiteral("Annuler"));
        dialog->addAction(QStringLiteral("Créer"), [=] {
            if (!field->text().trimmed().isEmpty())
                dialog->close(field->text().trimmed());
        });
        std::optional<QVariant> result;
        storeResult(dialog->open(w.page), &result);
        // Pressed with an empty field, so its handler declines and the dialog stays open for the
        // second half of the test.
        dialog->defaultAction()->click();
        QTest::qWait(20);
        QVERIFY(dialog->isOpen()); // empty text: the button keeps the dialog open
        // The text is still empty. If Return ran the default action instead, nothing would close
        // and the wait below would time out.
        QTest::keyClick(field->edit(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        QCOMPARE(result->toString(), QStringLiteral("from-enter:"));
    }

    void tabStaysInsideTheDialog() {
        Window w;
        // A field under the dialog gives Tab somewhere wrong to go.
        w.page->setBody(new TextField(QStringLiteral("Sous le dialogue")));
        w.root.activateWindow();
        auto* dialog = new Dialog(QStringLiteral("Filigrane"));
        auto* field = dialog->add(new TextField(QStringLiteral("Texte du filigrane")));
        dialog->addAction(QStringLiteral("Annuler"));
        dialog->addAction(QStringLiteral("Appliquer"), [=] { dialog->close(field->text()); });
        dialog->open(w.page);
        field->edit()->setFocus();
        // Six presses go twice round the three stops in the dialog: the field and its two buttons.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : field->edit(),
                            Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            // No focus at all is accepted, because this test does not wait for the window to
            // become active; focus outside the dialog is not.
            QVERIFY(focus == nullptr || dialog->isAncestorOf(focus));
        }
        dialog->close();
    }

    void bottomSheetReturnsTheChosenEntry_data() {
        // -1 stands for no entry: the test then clicks beside the sheet.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("first category") << 0 << QVariant(QStringLiteral("c1"));
        QTest::newRow("Sans catégorie") << 1 << QVariant(QStringLiteral("none"));
        QTest::newRow("tap outside is no choice") << -1 << QVariant();
    }
    void bottomSheetReturnsTheChosenEntry() {
        QFETCH(int, entry);
        QFETCH(QVariant, expected);
        Window w;
        auto* sheet = new BottomSheet(QStringLiteral("Changer de catégorie"));
        // The last argument is the value `open` returns when the entry is chosen. The one before
        // it is a handler, left empty here, so choosing has to close the sheet by itself.
        auto* first = sheet->addEntry(QStringLiteral("radio_button_checked"), QStringLiteral("Factures"),
                                      QStringLiteral("3 document(s)"), {}, QStringLiteral("c1"));
        auto* none = sheet->addEntry(QStringLiteral("radio_button_unchecked"),
                                     QStringLiteral("Sans catégorie"), {}, {}, QStringLiteral("none"));
        std::optional<QVariant> result;
        storeResult(sheet->open(w.page), &result);
        QVERIFY(sheet->card()->geometry().bottom() >= sheet->height() - 2); // rises from the bottom
        // The first entry is chosen by mouse and the second by Return, so both ways of activating
        // are covered.
        if (entry == 0)
            QTest::mouseClick(first, Qt::LeftButton);
        else if (entry == 1)
            QTest::keyClick(none, Qt::Key_Return);
        else
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        QCOMPARE(*result, expected);
    }

    void snackShowsForFourSecondsAndOutlivesItsPage() {
        Window w;
        auto* reset = new Page(QStringLiteral("Réinitialiser le mot de passe"));
        w.root.navigator()->push(reset);
        SnackArea* snacks = w.root.snacks();
        // Connected before the message is shown, so that its end cannot be missed.
        QSignalSpy hidden(snacks, &SnackArea::messageHidden);
        // Called on the class and without a duration: it has to find the window's message area
        // itself and use the default time.
        SnackArea::show(QStringLiteral("Mot de passe réinitialisé. Vous pouvez vous connecter."));
        // The page that showed the message goes at once, yet the text must stay.
        reset->pop();
        QCOMPARE(snacks->currentText(),
                 QStringLiteral("Mot de passe réinitialisé. Vous pouvez vous connecter."));
        QVERIFY(snacks->isVisible());
        // Together with the wait below this brackets the four seconds: still there after 3.6 s,
        // gone by about 5.1 s.
        QTest::qWait(3600);
        QCOMPARE(snacks->currentText(),
                 QStringLiteral("Mot de passe réinitialisé. Vous pouvez vous connecter."));
        QTRY_COMPARE_WITH_TIMEOUT(hidden.size(), 1, 1500);
        QVERIFY(snacks->currentText().isEmpty());
        QVERIFY(!snacks->isVisible());
    }

    // The message never sits on the control under it: the topmost widget at the centre of the
    // sheet's last button (or of the bottom bar) is that control, and a click there reaches it.
    void snackLeavesTheSheetAndTheBottomBarFree_data() {
        QTest::addColumn<QString>("under");
        // Both orders matter: a message already showing must make room for a sheet that opens
        // later, and a new one must take account of a sheet already open.
        QTest::addColumn<bool>("snackFirst");
        QTest::addColumn<QSize>("size");
        QTest::newRow("sheet opened, then the message") << "sheet" << false << QSize(800, 600);
        QTest::newRow("message, then the sheet") << "sheet" << true << QSize(800, 600);
        QTest::newRow("sheet in a small window") << "sheet" << false << QSize(640, 480);
        QTest::newRow("bottom bar") << "bar" << false << QSize(800, 600);
        QTest::newRow("bottom bar, narrow") << "bar" << true << QSize(360, 480);
    }
    void snackLeavesTheSheetAndTheBottomBarFree() {
        QFETCH(QString, under);
        QFETCH(bool, snackFirst);
        QFETCH(QSize, size);
        Window w;
        w.root.resize(size);
        auto* bar = new Button(QStringLiteral("Accueil"), Button::Text);
        bar->setMinimumHeight(64);
        w.page->setBottomBar(bar);
        // Lets the new size and the bottom bar take effect before a message may be placed.
        QApplication::processEvents();
        const QString message = QStringLiteral("Synchronisation terminée : 3/4 document(s).");
        if (snackFirst)
            SnackArea::show(message);
        Button* target = bar;
        std::optional<QVariant> result;
        if (under == QLatin1String("sheet")) {
            auto* sheet = new BottomSheet(QStringLiteral("Mon compte"));
            sheet->addEntry(QStringLiteral("lock"), QStringLiteral("Modifier mon mot de passe"), {}, [] {});
            sheet->addEntry(QStringLiteral("sync"), QStringLiteral("Synchroniser mes documents"), {}, [] {});
            target = new Button(QStringLiteral("Se déconnecter"));
            sheet->add(target);
            storeResult(sheet->open(w.page), &result);
        }
        // The geometry below is read from the target, so it must be visible and have its size.
        QTRY_VERIFY(target->isVisible() && target->width() > 0);
        if (!snackFirst)
            SnackArea::show(message);
        SnackArea* snacks = w.root.snacks();
        QCOMPARE(snacks->currentText(), message);
        QVERIFY(snacks->isVisible());
        const QPoint centre = target->mapTo(&w.root, target->rect().center());
        QVERIFY(!snacks->geometry().contains(centre));
        // `childAt` returns the deepest widget at the point, which may be a child inside the
        // button; hence the test for either.
        QWidget* hit = w.root.childAt(centre);
        QVERIFY(hit == target || target->isAncestorOf(hit));
        // Stricter than leaving the centre free: the whole message must end above the top edge of
        // the control.
        QVERIFY(snacks->geometry().bottom() < target->mapTo(&w.root, QPoint(0, 0)).y());
        bool clicked = false;
        target->onClick([&clicked] { clicked = true; });
        // The click goes to the widget found at that point, in its own coordinates, so something
        // lying over the button would take it and `clicked` would stay false.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&w.root, centre));
        QVERIFY(clicked);
        // Takes the message away at once instead of leaving its time to run out.
        snacks->dismissCurrent();
    }

    void snackTextIsBounded() {
        Window w;
        // About ten million characters without a space, so there is no natural place to wrap.
        const QString huge(10 * 1024 * 1024, QLatin1Char('x'));
        QElapsedTimer timer;
        timer.start();
        SnackArea::show(huge);
        QApplication::processEvents();
        QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
        SnackArea* snacks = w.root.snacks();
        // The area keeps the full text; only what the label draws is shortened.
        QCOMPARE(snacks->currentText().size(), huge.size());
        const QLabel* label = snacks->findChild<QLabel*>();
        // 500 characters kept plus the ellipsis.
        QCOMPARE(label->text().size(), 501);
        QVERIFY(label->text().endsWith(QChar(0x2026)));
        QVERIFY(snacks->height() < w.root.height() / 2);
        snacks->dismissCurrent();
    }

    void snacksQueueOneAfterTheOther() {
        Window w;
        SnackArea* snacks = w.root.snacks();
        QSignalSpy shown(snacks, &SnackArea::messageShown);
        // Short times of 150 ms keep the test quick while leaving room to check the first message
        // before it goes.
        SnackArea::show(QStringLiteral("Lien copié."), 150);
        SnackArea::show(QStringLiteral("Chargement impossible : délai"), 150);
        QCOMPARE(snacks->currentText(), QStringLiteral("Lien copié."));
        // Counts those waiting, without the one on screen.
        QCOMPARE(snacks->pendingCount(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(snacks->currentText(), QStringLiteral("Chargement impossible : délai"),
                                  1000);
        QTRY_VERIFY_WITH_TIMEOUT(snacks->currentText().isEmpty(), 1000);
        // Each message is announced once, when its turn comes and not when it is queued or asked
        // for again.
        QCOMPARE(shown.size(), 2);
    }
};

// Returns the suite without a parent, as a QObject for a runner that does not know the class; the
// caller owns it.
QObject* makeOverlaysTest() {
    return new OverlaysTest;
}

#include "tst_overlays.moc"
