/*
 * Checks how pages are stacked and how a waiting push learns that its page has gone. Pushing a
 * page returns a task, `storeResult` puts its outcome in an optional, and the tests then remove
 * the page by a pop, by replacing the whole stack or by destroying the root. Guards and keys that
 * look at the navigator from outside are read before and after each change.
 */
#include "task_helpers.h"

#include <toolkit/app_bar.h>
#include <toolkit/app_root.h>
#include <toolkit/icon_button.h>
#include <toolkit/navigator.h>
#include <toolkit/navigator_key.h>
#include <toolkit/page.h>
#include <toolkit/still_shown.h>

#include <QLabel>
#include <QTest>

using namespace tk;

class NavigatorTest : public QObject {
    Q_OBJECT

private slots:
    // An invalid QVariant stands for leaving without an answer, by the back button or by Esc.
    void pushCompletesWithThePoppedResult_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("page pops itself with a value") << "pop" << QVariant(QStringLiteral("Factures"));
        QTest::newRow("back button") << "back" << QVariant();
        QTest::newRow("Esc goes back") << "esc" << QVariant();
    }
    void pushCompletesWithThePoppedResult() {
        QFETCH(QString, how);
        QFETCH(QVariant, expected);
        AppRoot root;
        root.resize(600, 400);
        root.show();
        auto* home = new Page(QStringLiteral("Accueil"));
        root.navigator()->push(home);
        auto* child = new Page(QStringLiteral("Nouvelle catégorie"));
        auto* inside = child->setBody(new QLabel(QStringLiteral("corps")));
        // Two layers: an empty optional means the push is still waiting, an invalid QVariant
        // inside it means it completed without a value.
        std::optional<QVariant> result;
        storeResult(root.navigator()->push(child), &result);
        QCOMPARE(root.navigator()->top(), child);
        // `isVisibleTo` asks about the button relative to its own page, so the answer does not
        // depend on which page is in front. Only a page with another below it offers the way back.
        QVERIFY(child->appBar()->backButton()->isVisibleTo(child));
        QVERIFY(!home->appBar()->backButton()->isVisibleTo(home));
        // Guards a label within the page, not the page itself, so the guard has to follow the page
        // the widget lies in.
        const StillShown childShown(inside);
        const StillShown homeShown(home);
        QVERIFY(childShown);

        if (how == "pop")
            child->pop(QStringLiteral("Factures"));
        else if (how == "back")
            child->appBar()->backButton()->click();
        else
            QTest::keyClick(inside, Qt::Key_Escape);

        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 2000);
        QCOMPARE(*result, expected);
        // The guard of the popped page says "no longer shown" from the pop on; the page below stays.
        QVERIFY(!childShown);
        QVERIFY(homeShown);
        QCOMPARE(root.navigator()->top(), home);
        QVERIFY(!root.navigator()->canPop());
        // Esc on the last page does nothing.
        QTest::keyClick(home, Qt::Key_Escape);
        QCOMPARE(root.navigator()->depth(), 1);
    }

    // The root is never shown here: stack, guards and results must work without a visible window.
    void replaceAllCompletesEveryPushAndLeavesNoWayBack() {
        AppRoot root;
        auto* a = new Page(QStringLiteral("A"));
        root.navigator()->push(a);
        std::optional<QVariant> resultB;
        auto* b = new Page(QStringLiteral("B"));
        storeResult(root.navigator()->push(b), &resultB);
        const StillShown aShown(a), bShown(b);
        auto* gate = new Page(QStringLiteral("Gate"));
        root.navigator()->replaceAll(gate);
        QVERIFY(!aShown);
        QVERIFY(!bShown);
        QCOMPARE(root.navigator()->depth(), 1);
        QCOMPARE(root.navigator()->top(), gate);
        QVERIFY(!root.navigator()->canPop());
        QTRY_VERIFY_WITH_TIMEOUT(resultB.has_value(), 2000);
        // A page removed from outside counts as left without an answer.
        QVERIFY(!resultB->isValid());
        QVERIFY(!gate->appBar()->backButton()->isVisibleTo(gate));
    }

    void keyGivesTheCurrentContextWhileMounted() {
        // Declared outside the inner block so that it outlives the root and can be asked after the
        // navigator is gone.
        NavigatorKey key;
        QVERIFY(key.currentContext() == nullptr);
        std::optional<QVariant> pending;
        {
            auto root = std::make_unique<AppRoot>(&key);
            auto* home = new Page(QStringLiteral("Accueil"));
            root->navigator()->push(home);
            QCOMPARE(key.currentContext(), home);
            auto* docs = new Page(QStringLiteral("Document"));
            storeResult(root->navigator()->push(docs), &pending);
            QCOMPARE(key.currentContext(), docs);
            QVERIFY(NavigatorKey::isMounted(key.currentContext()));
            docs->pop();
            QCOMPARE(key.currentContext(), home);
            QTRY_VERIFY_WITH_TIMEOUT(pending.has_value(), 2000);
            // The same optional serves the next push; without the reset, the final wait would pass
            // on the old result.
            pending.reset();
            // Left unanswered on purpose: the root is destroyed at the end of this block while
            // this push is waiting.
            storeResult(root->navigator()->push(new Page), &pending);
        }
        // The navigator is gone: no context, and the push that was waiting completes.
        QVERIFY(key.currentContext() == nullptr);
        QVERIFY(key.navigator() == nullptr);
        QTRY_VERIFY_WITH_TIMEOUT(pending.has_value(), 2000);
    }

    // Compares addresses, so a function that returned a new key at each call would fail.
    void processKeyIsOneAndTheSame() { QCOMPARE(&plivoraNavigatorKey(), &plivoraNavigatorKey()); }

    void guardIsFalseForADeletedWidget() {
        auto* widget = new QWidget;
        const StillShown shown(widget);
        QVERIFY(!shown); // not in a navigator
        delete widget;
        // The guard is read after its widget has been deleted, so it must notice the deletion and
        // not follow a stale pointer.
        QVERIFY(!shown);
    }
};

// Hands over a parentless suite, which the caller has to delete.
QObject* makeNavigatorTest() {
    return new NavigatorTest;
}

#include "tst_navigator.moc"
