/*
 * Drives the toolkit's scrolling widgets with synthetic keys, wheel turns, mouse drags and
 * accessibility calls, and checks what a user would get: shortened text, pull-to-refresh, grid
 * geometry, row activation and the tree a screen reader reads. Most tests put a list in a page,
 * push the page on a shown AppRoot and wait for layout before acting, because scroll ranges and
 * focus mean nothing earlier. Refresh tests hold the work open with a coroutine that ends on a
 * signal, so the state in between can be checked. No state passes from one test to the next.
 */
#include "task_helpers.h"

#include <toolkit/app_root.h>
#include <toolkit/entry_list.h>
#include <toolkit/list_entry.h>
#include <toolkit/navigator.h>
#include <toolkit/page.h>
#include <toolkit/refresh_indicator.h>
#include <toolkit/responsive_grid.h>
#include <toolkit/scroll_column.h>
#include <toolkit/tab_view.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>

#include <QAccessible>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

using namespace tk;

namespace {
// A refresh whose end the test decides: it waits for `release`.
struct ControlledRefresh : QObject {
    Q_OBJECT
public:
    // Goes up before the first suspension. QCoro tasks start running when called, so a test can
    // read the count right after the gesture without spinning the event loop.
    int started = 0;
    // Read after the release, not at the start: it picks whether the run ends normally or by an
    // exception.
    bool fail = false;
    // A release wakes only the runs already waiting at the `co_await`, since a signal is not
    // remembered. Each new run therefore needs its own emit, made after the run has started.
    QCoro::Task<> run() {
        ++started;
        co_await qCoro(this, &ControlledRefresh::release);
        // The exception leaves through the task, so it reaches the code that awaits the refresh,
        // not the test that emits the signal.
        if (fail)
            throw std::runtime_error("Délai d'attente dépassé");
    }
signals:
    void release();
};
} // namespace

// Holds no fields, so the slots can run alone or in any order. Slots ending in `_data` are not
// tests: Qt Test calls them to fill the table for the slot of the same name, which then runs once
// per row.
class ListsTest : public QObject {
    Q_OBJECT

private slots:
    // What a control shows of a text from outside: cut by characters and lines, never half a
    // character, bidirectional controls dropped and the whole as an isolate.
    void boundedTextCutsAndIsolates_data() {
        // The values streamed into a row must follow the order and types of these columns, because
        // QFETCH looks them up by name and exact type.
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("maxChars");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<QString>("shown");
        // First strong isolate and pop directional isolate. Only the last two rows expect this
        // pair around the text: they are the ones whose input holds bidirectional controls, while
        // plain text is expected back without it.
        const QString fsi(QChar(0x2068)), pdi(QChar(0x2069));
        QTest::newRow("short") << QStringLiteral("Factures") << 500 << 1 << QStringLiteral("Factures");
        // The ellipsis comes on top of the limit: 5 characters kept plus one gives 6. The ten
        // million characters also make a needless pass over the whole text costly.
        QTest::newRow("long") << QString(10'000'000, u'a') << 5 << 1 << QStringLiteral("aaaaa…");
        // The line limit cuts here, long before 500 characters; the newline goes with the dropped
        // text and is not kept before the ellipsis.
        QTest::newRow("second line") << QStringLiteral("un\ndeux") << 500 << 1 << QStringLiteral("un…");
        QTest::newRow("two lines kept")
            << QStringLiteral("un\ndeux") << 500 << 2 << QStringLiteral("un\ndeux");
        // Counted in UTF-16 units, the emoji takes units 3 and 4, so a limit of 3 falls between
        // its halves. The cut moves back to 2 units and leaves "ab…".
        QTest::newRow("surrogate pair") << QStringLiteral("ab😀c") << 3 << 1 << QStringLiteral("ab…");
        // With U+202E in place the tail is drawn backwards and the name reads "factureexe.pdf".
        // Dropping the control is not a cut, so no ellipsis is expected.
        QTest::newRow("override") << QStringLiteral("facture\u202Efdp.exe") << 500 << 1
                                  << fsi + QStringLiteral("facturefdp.exe") + pdi;
        // Both a properly closed isolate and a properly closed embedding are removed: six units go
        // in and only "ab" is left inside the outer pair.
        QTest::newRow("isolates and embeddings")
            << QStringLiteral("\u2067a\u2069\u202Bb\u202C") << 500 << 1 << fsi + QStringLiteral("ab") + pdi;
    }
    void boundedTextCutsAndIsolates() {
        QFETCH(QString, content);
        QFETCH(int, maxChars);
        QFETCH(int, maxLines);
        QFETCH(QString, shown);
        QCOMPARE(boundedText(content, maxChars, maxLines), shown);
    }

    void indicatorStaysUntilTheRefreshEnds_data() {
        // Takes "f5", "wheel" or "drag"; the test treats a value other than the first two as a
        // drag.
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("fail");
        QTest::newRow("F5") << "f5" << false;
        QTest::newRow("wheel at the top") << "wheel" << false;
        QTest::newRow("mouse pull at the top") << "drag" << false;
        QTest::newRow("refresh that fails") << "f5" << true;
    }
    // Follows one refresh from gesture to end, then starts a second. The failing row goes through
    // the same checks as the others, so an exception must also take the indicator away and leave
    // the list ready to refresh again.
    void indicatorStaysUntilTheRefreshEnds() {
        QFETCH(QString, trigger);
        QFETCH(bool, fail);
        AppRoot root;
        root.resize(600, 500);
        root.show();
        auto* page = new Page(QStringLiteral("Accueil"));
        auto* list = page->setBody(new EntryList);
        QList<ListItem> items;
        // Fifty rows overflow the 500-pixel window, which gives the list a scroll range; the wheel
        // and the pull then act on a list that could scroll but stands at its top.
        for (int i = 0; i < 50; ++i)
            items.append(
                ListItem::entry(QStringLiteral("description"), QStringLiteral("Doc %1").arg(i), {}, i));
        list->setItems(items);
        ControlledRefresh refresh;
        refresh.fail = fail;
        // The callback holds a mere reference to a local, so the test ends both runs before it
        // returns.
        auto* indicator = RefreshIndicator::attach(list, [&refresh] { return refresh.run(); });
        root.navigator()->push(page);
        // Layout happens in the event loop. A wheel turn or a drag sent before it would meet a
        // viewport without its final size.
        QTRY_VERIFY(list->isVisible() && list->verticalScrollBar()->maximum() > 0); // laid out

        if (trigger == "f5") {
            QTest::keyClick(list, Qt::Key_F5);
        } else if (trigger == "wheel") {
            // One notch may not be enough to trigger a refresh, so up to three are sent. The loop
            // stops at the first that does, which keeps extra notches out of the running refresh.
            for (int i = 0; i < 3 && !indicator->isRefreshing(); ++i) {
                // An angle delta of +120 is one notch of a common mouse wheel, turned up. The
                // pixel delta and the scroll phase stay empty, as for a wheel and unlike a
                // touchpad.
                QWheelEvent wheel(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)),
                                  QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                  false);
                QApplication::sendEvent(list->viewport(), &wheel);
            }
        } else {
            // Events go to the viewport, since that is where a scroll area receives the mouse. The
            // press at y = 20 is followed by twelve moves of 10 pixels, from 30 to 140, so the
            // pull grows step by step over 120 pixels.
            QWidget* vp = list->viewport();
            QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(100, 20));
            for (int y = 30; y <= 140; y += 10)
                QTest::mouseMove(vp, QPoint(100, y));
            QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(100, 140));
        }
        // Checked with no wait: the gesture itself must start the refresh, not a later turn of the
        // event loop.
        QVERIFY(indicator->isRefreshing());
        QCOMPARE(refresh.started, 1);
        // Asking again while it runs starts nothing.
        QTest::keyClick(list, Qt::Key_F5);
        QCOMPARE(refresh.started, 1);
        // Gives the event loop time to hide the indicator by mistake; with no release emitted, it
        // has to stay.
        QTest::qWait(100);
        QVERIFY(indicator->isRefreshing());
        // The coroutine resumes here and, in the failing row, throws.
        emit refresh.release();
        QTRY_VERIFY_WITH_TIMEOUT(!indicator->isRefreshing(), 2000);
        QTest::keyClick(list, Qt::Key_F5);
        // A count of 2 shows that the block on overlapping refreshes was lifted when the first run
        // ended.
        QCOMPARE(refresh.started, 2);
        emit refresh.release();
        QTRY_VERIFY_WITH_TIMEOUT(!indicator->isRefreshing(), 2000);
    }

    // The counterpart of the wheel row above: the same notch up must not count as a pull when
    // there is still content above the view.
    void wheelBelowTheTopScrollsInsteadOfRefreshing() {
        AppRoot root;
        root.resize(600, 400);
        root.show();
        auto* page = new Page(QStringLiteral("Accueil"));
        auto* list = page->setBody(new EntryList);
        QList<ListItem> items;
        for (int i = 0; i < 200; ++i)
            items.append(ListItem::entry({}, QStringLiteral("Doc %1").arg(i), {}));
        list->setItems(items);
        ControlledRefresh refresh;
        RefreshIndicator::attach(list, [&refresh] { return refresh.run(); });
        root.navigator()->push(page);
        // `setValue` clamps to the maximum, so the range must reach 500 first; on a list not yet
        // laid out the position would stay at the top and the test would exercise the wrong case.
        QTRY_VERIFY(list->isVisible() && list->verticalScrollBar()->maximum() >= 500); // laid out
        list->verticalScrollBar()->setValue(500);
        QWheelEvent wheel(QPointF(100, 100), list->viewport()->mapToGlobal(QPointF(100, 100)), QPoint(),
                          QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        // Needs no wait, because a refresh raises the count as soon as it is started.
        QCOMPARE(refresh.started, 0);
    }

    // The key goes to the page and not to a list, so the refresh has to be routed to the tab in
    // view. Two separate counters tell which of the lists was asked.
    void f5RefreshesTheListOfTheTabInView() {
        AppRoot root;
        root.resize(600, 400);
        root.show();
        auto* page = new Page(QStringLiteral("Dossiers et partages"));
        auto* tabs = page->setTabs(new TabView);
        auto* folders = new ScrollColumn;
        auto* links = new ScrollColumn;
        tabs->addTab(QStringLiteral("folder"), QStringLiteral("Dossiers"), folders);
        tabs->addTab(QStringLiteral("link"), QStringLiteral("Liens partagés"), links);
        ControlledRefresh a, b;
        RefreshIndicator::attach(folders, [&a] { return a.run(); });
        RefreshIndicator::attach(links, [&b] { return b.run(); });
        root.navigator()->push(page);
        QTRY_VERIFY(folders->isVisible());
        // Index 1 is the second tab added, `links`; from here on `folders` is the hidden one and
        // must stay untouched.
        tabs->tabBar()->setCurrentIndex(1);
        QTest::keyClick(page, Qt::Key_F5);
        QCOMPARE(a.started, 0);
        QCOMPARE(b.started, 1);
        // Ends the waiting run while `b` still exists.
        emit b.release();
    }

    // 899 and 900 stand on either side of the breakpoint and show that 900 itself belongs to the
    // wide layout. The other two rows guard against a rule that holds only near the limit.
    void gridColumnsAndAspectAtTheBreakpoint_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("aspect");
        QTest::newRow("899") << 899 << 2 << 1.55;
        QTest::newRow("900") << 900 << 3 << 2.15;
        QTest::newRow("narrow window") << 400 << 2 << 1.55;
        QTest::newRow("wide window") << 1400 << 3 << 2.15;
    }
    void gridColumnsAndAspectAtTheBreakpoint() {
        QFETCH(int, width);
        QFETCH(int, columns);
        QFETCH(double, aspect);
        ResponsiveGrid grid;
        // Two columns at ratio 1.55 below a width of 900, three at 2.15 from there on.
        grid.setColumns(2, 1.55, 3, 2.15, 900);
        QList<QWidget*> cells;
        // Six divides evenly by both 2 and 3, so the last row is full in either layout and the
        // height formula below needs no rounding up.
        for (int i = 0; i < 6; ++i)
            cells.append(grid.add(new QWidget));
        // The height is asked of the grid for this very width, so that the cells are measured at
        // the size it wants and not in some arbitrary one.
        grid.resize(width, grid.heightForWidth(width));
        grid.show();
        QCOMPARE(grid.columnCount(), columns);
        // The first row holds `columns` cells; the next cell starts a new row.
        QCOMPARE(cells[columns - 1]->y(), 0);
        QVERIFY(cells[columns]->y() > 0);
        const QRect cell = cells[0]->geometry();
        // Cell sides are whole pixels, so the ratio can only be close. A cell 443 wide at 1.55
        // would be about 286 high, which gives 1.549.
        QVERIFY(qAbs(double(cell.width()) / cell.height() - aspect) < 0.02);
        // Rows plus the 12-pixel gaps between them, with nothing above or below. Two columns give
        // 3 rows and 2 gaps, 3h + 24; three columns give 2 rows and 1 gap, 2h + 12.
        QCOMPARE(grid.heightForWidth(width), (6 / columns) * cell.height() + (6 / columns - 1) * 12);
    }

    void entryListHoldsTwentyThousandEntriesAndActivatesByKeyboard() {
        AppRoot root;
        root.resize(700, 600);
        root.show();
        auto* page = new Page(QStringLiteral("Accueil"));
        auto* list = page->setBody(new EntryList);
        QList<ListItem> items{ListItem::heading(QStringLiteral("Scans récents"))};
        for (int i = 0; i < 20000; ++i)
            items.append(
                ListItem::entry(QStringLiteral("description"), QStringLiteral("Doc %1").arg(i), {}, i));
        list->setItems(items);
        root.navigator()->push(page);
        // The heading counts as a row, hence 20001, and entry i sits at row i + 1.
        QCOMPARE(list->rowCount(), 20001);
        QList<int> opened;
        list->onActivated([&opened](const ListItem& item) { opened.append(item.data.toInt()); });
        list->setFocus();
        // Row 19001 holds the entry with data 19000, so a mix-up between row number and entry
        // number would show in the result.
        list->setCurrentIndex(list->model()->index(19001, 0));
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(opened, QList<int>{19000});
        // Only the rows in view are painted: no row is a widget.
        QCOMPARE(list->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 0);
    }

    void groupsStartCollapsedAndOpenOnActivation() {
        EntryList list;
        list.resize(500, 400);
        list.setItems(
            {ListItem::group(QStringLiteral("Factures"), QStringLiteral("2 document(s)"),
                             {ListItem::entry({}, QStringLiteral("EDF"), {}, 1),
                              ListItem::entry({}, QStringLiteral("Eau"), {}, 2)}),
             ListItem::group(QStringLiteral("Sans catégorie"), QStringLiteral("0 document(s)"), {})});
        QCOMPARE(list.rowCount(), 2);
        QVERIFY(!list.isGroupExpanded(0));
        // Activating a closed group inserts its entries right under it: Factures 0, EDF 1, Eau 2,
        // and Sans catégorie moves from row 1 to row 3.
        list.activateRow(0);
        QCOMPARE(list.rowCount(), 4);
        QCOMPARE(list.itemAt(2)->title, QStringLiteral("Eau"));
        QCOMPARE(list.itemAt(3)->title, QStringLiteral("Sans catégorie"));
        // The optional tells "the handler was not called" from "it was called with an empty
        // value".
        std::optional<QVariant> opened;
        list.onActivated([&opened](const ListItem& item) { opened = item.data; });
        // Rows are counted as currently shown, so the entry inside the open group is reached by
        // its visible position.
        list.activateRow(2);
        QCOMPARE(opened, QVariant(2));
        list.activateRow(0);
        QCOMPARE(list.rowCount(), 2);
    }

    // Up and Down stop only on rows that can be activated; the focus enters on the first of them.
    void keyboardStepsOverRowsThatCannotBeActivated_data() {
        // `visited` has one title more than there are keys: the first is the row the focus enters
        // on, before a key is pressed.
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QStringList>("visited");
        const int down = Qt::Key_Down, up = Qt::Key_Up;
        // The fourth Down finds no further row to stop on and stays on the last, so its title
        // appears twice.
        QTest::newRow("down over headings, notices and disabled entries")
            << QList<int>{down, down, down, down}
            << QStringList{"Factures", "Bail", "EDF", "Sans catégorie", "Sans catégorie"};
        // The last Up has only a heading above it and leaves the focus on "Factures" instead of
        // wrapping round.
        QTest::newRow("up from the last")
            << QList<int>{Qt::Key_End, up, up, up, up}
            << QStringList{"Factures", "Sans catégorie", "EDF", "Bail", "Factures", "Factures"};
        QTest::newRow("home and end")
            << QList<int>{Qt::Key_End, Qt::Key_Home} << QStringList{"Factures", "Sans catégorie", "Factures"};
    }
    void keyboardStepsOverRowsThatCannotBeActivated() {
        QFETCH(QList<int>, keys);
        QFETCH(QStringList, visited);
        AppRoot root;
        root.resize(600, 900);
        root.show();
        auto* page = new Page(QStringLiteral("Accueil"));
        auto* list = page->setBody(new EntryList);
        ListItem waiting = ListItem::entry({}, QStringLiteral("Contrat"), {}, 3);
        waiting.enabled = false;
        // Of the nine rows only 1, 4, 6 and 8 can be activated. Headings, the disabled entry and
        // the notice lie between them, and the groups count even though they are empty.
        list->setItems(
            {ListItem::heading(QStringLiteral("Outils PDF")),
             ListItem::entry({}, QStringLiteral("Factures"), {}, 1),
             ListItem::heading(QStringLiteral("Scans récents")), waiting,
             ListItem::entry({}, QStringLiteral("Bail"), {}, 2),
             ListItem::notice(QStringLiteral("folder"), QStringLiteral("Aucun scan pour le moment")),
             ListItem::group(QStringLiteral("EDF"), {}, {}),
             ListItem::heading(QStringLiteral("Mes fichiers")),
             ListItem::group(QStringLiteral("Sans catégorie"), {}, {})});
        root.navigator()->push(page);
        root.activateWindow();
        // `hasFocus` is true only in the active window, so the focus checks below depend on this
        // wait.
        QVERIFY(QTest::qWaitForWindowActive(&root));
        list->setFocus(Qt::TabFocusReason);
        QVERIFY(list->hasFocus());
        // Falls back to an empty string when no row is current, so a lost position shows as a
        // readable mismatch instead of a crash.
        auto currentTitle = [&] {
            const ListItem* item = list->itemAt(list->currentIndex().row());
            return item ? item->title : QString();
        };
        QStringList seen{currentTitle()};
        for (int key : keys) {
            QTest::keyClick(list, Qt::Key(key));
            seen.append(currentTitle());
        }
        QCOMPARE(seen, visited);
        // The row with the focus draws the indicator: the focused row's pixels hold the theme colour.
        const QRect rect = list->visualRect(list->currentIndex());
        const QImage image = list->viewport()->grab(rect).toImage();
        const QColor primary = Theme::color(Theme::colors().primary);
        int matches = 0;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                matches += image.pixelColor(x, y) == primary;
        // A single line one pixel thick across the row would give exactly `rect.width()` matches
        // at most, so more than that is asked for. The count is printed on failure.
        QVERIFY2(matches > rect.width(), qPrintable(QString::number(matches)));
    }

    // The rows given again while the keyboard is in the list (a library read again after a document
    // closed): the row it was on stays current, found by its title, wherever it now is; a row that went
    // leaves it on the first that can be activated.
    void rowsGivenAgainKeepTheKeyboardsRow() {
        AppRoot root;
        root.resize(600, 900);
        root.show();
        auto* page = new Page(QStringLiteral("Accueil"));
        auto* list = page->setBody(new EntryList);
        // The data of each entry is its index in the titles, so the same title gets new data when
        // rows are put before it.
        const auto rows = [](const QStringList& titles) {
            QList<ListItem> items{ListItem::heading(QStringLiteral("Scans récents"))};
            for (int i = 0; i < titles.size(); ++i)
                items << ListItem::entry({}, titles[i], {}, i);
            return items;
        };
        list->setItems(rows({"Avis", "Bail", "Contrat"}));
        root.navigator()->push(page);
        root.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&root));
        list->setFocus(Qt::TabFocusReason);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->itemAt(list->currentIndex().row())->title, QStringLiteral("Bail"));
        // "Bail" moves from row 2 to row 3 and its data from 1 to 2; only its title still
        // identifies it.
        list->setItems(rows({"Nouveau", "Avis", "Bail", "Contrat"}));
        QCOMPARE(list->itemAt(list->currentIndex().row())->title, QStringLiteral("Bail"));
        // "Bail" is gone, and row 0 is a heading, so the first possible stop is "Avis" at row 1.
        list->setItems(rows({"Avis", "Contrat"}));
        QCOMPARE(list->itemAt(list->currentIndex().row())->title, QStringLiteral("Avis"));
    }

    void disabledEntriesDoNothing() {
        EntryList list;
        list.resize(500, 400);
        ListItem waiting = ListItem::entry({}, QStringLiteral("Contrat"), {}, 1);
        waiting.enabled = false;
        list.setItems({waiting, ListItem::entry({}, QStringLiteral("Bail"), {}, 2)});
        QList<int> opened;
        list.onActivated([&opened](const ListItem& item) { opened.append(item.data.toInt()); });
        // The disabled row is tried both ways, by a direct call and by Return. The current index
        // is set by hand because the arrow keys step over such a row.
        list.activateRow(0);
        list.setFocus();
        list.setCurrentIndex(list.model()->index(0, 0));
        QTest::keyClick(&list, Qt::Key_Return);
        // The enabled row shows that the handler is connected; without it, an empty result could
        // also mean a callback that was never wired.
        list.activateRow(1);
        QCOMPARE(opened, QList<int>{2});
    }

    // A screen reader reads an entry list row by row: headings as headings, entries named by their
    // title with the subtitle as description and pressed through their action (a disabled one says
    // so), and a widget row as its widget, whose controls are in the tree and pressed like a click.
    void entryListRowsInTheTree() {
        AppRoot root; // installs the toolkit's accessibility
        root.resize(600, 700);
        root.show();
        auto* page = new Page(QStringLiteral("Accueil"));
        auto* list = page->setBody(new EntryList);
        // This row is a real widget with its own click handler, unlike the others, which the list
        // draws itself.
        auto* tools = new ListEntry(QStringLiteral("picture_as_pdf"), QStringLiteral("Tous les outils PDF"));
        int toolsOpened = 0;
        tools->onClick([&toolsOpened] { ++toolsOpened; });
        ListItem waiting = ListItem::entry({}, QStringLiteral("Contrat"), {}, 3);
        waiting.enabled = false;
        list->setItems({ListItem::heading(QStringLiteral("Outils PDF")), ListItem::custom(tools),
                        ListItem::entry({}, QStringLiteral("Bail"), QStringLiteral("2 page(s)"), 2),
                        waiting});
        QList<int> opened;
        list->onActivated([&opened](const ListItem& item) { opened.append(item.data.toInt()); });
        root.navigator()->push(page);
        QVERIFY(QTest::qWaitForWindowExposed(&root));

        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(list);
        QVERIFY(node);
        QCOMPARE(node->role(), QAccessible::List);
        QCOMPARE(node->childCount(), 4);
        QCOMPARE(node->child(0)->role(), QAccessible::Heading);
        QCOMPARE(node->child(0)->text(QAccessible::Name), QStringLiteral("Outils PDF"));
        QVERIFY(!node->child(0)->state().focusable);
        // The widget row: its control, a button named by its title, inside it.
        QAccessibleInterface* row = node->child(1);
        QVERIFY(row && row->object());
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(tools);
        // Climbs from the button to the row and compares the objects behind the interfaces. If the
        // button is not inside the row, the climb ends at null and the check after it fails.
        QAccessibleInterface* up = button;
        while (up && up->object() != row->object())
            up = up->parent();
        QVERIFY(up);
        QCOMPARE(node->indexOfChild(row), 1);
        QCOMPARE(button->role(), QAccessible::Button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Tous les outils PDF"));
        QVERIFY(button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // Polled, because an accessible press need not run the handler before `doAction` returns.
        QTRY_COMPARE(toolsOpened, 1);
        // Rows drawn by the list.
        QAccessibleInterface* bail = node->child(2);
        QCOMPARE(bail->role(), QAccessible::ListItem);
        QCOMPARE(bail->text(QAccessible::Name), QStringLiteral("Bail"));
        QCOMPARE(bail->text(QAccessible::Description), QStringLiteral("2 page(s)"));
        // `indexOfChild` must be the inverse of `child`, for drawn rows as well as for the widget
        // row.
        QCOMPARE(node->indexOfChild(bail), 2);
        QVERIFY(bail->state().focusable && !bail->state().disabled);
        list->setFocus(Qt::TabFocusReason);
        // A drawn row has no keyboard focus of its own: it is reported as focused when the list
        // has the focus and the row is current.
        list->setCurrentIndex(list->model()->index(2, 0));
        QVERIFY(bail->state().focused);
        bail->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(opened, QList<int>{2});
        QVERIFY(node->child(3)->state().disabled);
        // A disabled row offers no action at all, so there is nothing for a screen reader to
        // press.
        QVERIFY(node->child(3)->actionInterface()->actionNames().isEmpty());
        // New items: the same nodes read the new rows.
        list->setItems({ListItem::entry({}, QStringLiteral("Avis"), {}, 5)});
        QCOMPARE(node->childCount(), 1);
        QCOMPARE(node->child(0)->text(QAccessible::Name), QStringLiteral("Avis"));
        // The interface taken for row 2 can still be asked after the list shrank to one row, and
        // answers that it no longer stands for anything.
        QVERIFY(!bail->isValid());
    }
};

// The class is local to this source file, so callers get it as a plain QObject to run. The object
// has no parent, which leaves deleting it to the caller.
QObject* makeListsTest() {
    return new ListsTest;
}

#include "tst_lists.moc"
