// The category screens, the folders and sharing screen and its shared links, against the loopback
// server: the default-category rules, the folder dialogs, the category choice, the share dialog's
// requests, the share result, the links tab and the loads that fail.
#include "screens_fixture.h"

#include "categories_sharing_card_list.h"
#include "categories_sharing_page.h"
#include "screens/home_page.h"
#include "services/document_store.h"
#include "shell_navigation.h"

#include <toolkit/dialog.h>
#include <toolkit/fab.h>
#include <toolkit/switch_row.h>
#include <toolkit/tab_view.h>

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QTimer>

namespace {

// storeFor uses this address as the owner unless told otherwise, and the category tests also sign
// in with it. The session, the store given to the page and the stores the tests read back
// therefore name the same account.
const QString kEmail = QStringLiteral("ana@exemple.fr");

// The account on the loopback server: categories.php, folders.php and shares.php answer from these.
struct Account {
    // These fields are the whole state of the scripted account. A POST or DELETE does not change
    // the list: after creating "5" next to "1", a GET would still answer with "1" alone. An
    // expected list of "1", "5" therefore comes from what the page does with the reply to its
    // POST.
    QByteArray categories = R"({"ok":true,"categories":[]})";
    QByteArray createdCategory = R"({"ok":true,"category":{"id":"5","name":"Factures","document_count":0}})";
    // Holds back the reply to a creation so that a test can look at the screen while the request
    // is still running. With 0 the busy state may pass before a wait sees it.
    int createDelayMs = 0;
    QByteArray folders = R"({"ok":true,"folders":[],"shares":[]})";
    int foldersDelayMs = 0;
    QByteArray folderChange = R"({"ok":true})";
    QByteArray shareChange = R"({"ok":true})";

    // The handler keeps a pointer to this object and reads the fields at each request. A test can
    // thus change the next answer by assigning a field after serve(), as loads() does. The account
    // must stay at the same address while requests are being answered.
    void serve(LoopbackServer& server) {
        server.setHandler([this](const RecordedRequest& request) {
            // The POST test comes before the general one for the same path. In the other order, a
            // creation would be answered with the list and would have no "category" to read.
            if (request.path == "categories.php" && request.method == "POST") {
                ScriptedReply reply = ScriptedReply::json(200, createdCategory);
                reply.headDelayMs = createDelayMs;
                return reply;
            }
            if (request.path == "categories.php")
                return ScriptedReply::json(200, request.method == "DELETE" ? QByteArray(R"({"ok":true})")
                                                                           : categories);
            // The GET is the load of the folder screen and the one reply that foldersDelayMs holds
            // back. The other methods on this path are changes and get folderChange.
            if (request.path == "folders.php" && request.method == "GET") {
                ScriptedReply reply = ScriptedReply::json(200, folders);
                reply.headDelayMs = foldersDelayMs;
                return reply;
            }
            if (request.path == "folders.php")
                return ScriptedReply::json(200, folderChange);
            if (request.path == "shares.php")
                return ScriptedReply::json(200, shareChange);
            // Any path not matched above ends here, so a screen that asks for something else gets
            // a definite refusal and does not wait for an answer.
            return ScriptedReply::json(404, R"({"ok":false})");
        });
    }
};

// Builds the categories from their ids, so cats({"1", "2"}) gives "Catégorie 1" and "Catégorie 2"
// with 2 documents each. The scripted creation has 0 documents, which lets a card's subtitle tell
// a created category from these.
QList<ScanCategory> cats(const QStringList& ids) {
    QList<ScanCategory> list;
    for (const QString& id : ids)
        list.append(ScanCategory(id, QStringLiteral("Catégorie ") + id, 2));
    return list;
}

// Goes through cats() so that the server's answer has the same names and counts as the list handed
// to the page. With the same ids on both sides, a refresh brings nothing new, and a difference
// seen by a test comes from the action under test.
QByteArray categoriesJson(const QStringList& ids) {
    QJsonArray array;
    for (const ScanCategory& c : cats(ids))
        array.append(QJsonObject{{"id", c.id()}, {"name", c.name()}, {"document_count", 2}});
    return QJsonDocument(QJsonObject{{"ok", true}, {"categories", array}}).toJson(QJsonDocument::Compact);
}

// Each call makes a new DocumentStore. A value read back in a test has therefore passed from the
// page's instance to another one, and does not come from a field of the page's own object.
std::shared_ptr<DocumentStore> storeFor(const QString& email = kEmail) {
    auto store = std::make_shared<DocumentStore>();
    store->setOwnerEmail(email);
    return store;
}

// Runs the read to its end before returning. The outer value must be present, which means the task
// must have succeeded; the inner optional is empty when no default category is stored.
std::optional<QString> storedDefault() {
    return *runTask(storeFor()->getDefaultCategoryId()).value;
}

// The open dialog of the window, or null.
tk::Dialog* openDialog(ScreensFixture& f) {
    // The search covers the whole window because a dialog is not a child of the page that asked
    // for it as far as the tests know. A closed dialog may still be among the children until it is
    // deleted, hence the isOpen() test.
    for (tk::Dialog* dialog : f.root->findChildren<tk::Dialog*>())
        if (dialog->isOpen())
            return dialog;
    return nullptr;
}

// The title of a dialog (its first label with a text).
QString titleOf(QWidget* dialog) {
    // A null dialog gives an empty text. A title comparison then fails with a readable message
    // where a missing dialog would otherwise be dereferenced.
    if (dialog)
        for (QLabel* label : dialog->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                return label->text();
    return {};
}

// Keyboard focus follows the active window, so tests that check or use the focus call this first.
// A QVERIFY that fails in a helper or constructor normally returns from that function alone: the
// test is marked as failed, but its body carries on.
void activate(ScreensFixture& f) {
    f.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
}

// The text must match in full, accents included, and the first match is taken. Two buttons with
// the same text under one parent cannot be told apart here, so callers pass the open dialog or the
// page and not the whole window.
tk::Button* buttonIn(QWidget* parent, const QString& text) {
    if (parent)
        for (tk::Button* button : parent->findChildren<tk::Button*>())
            if (button->text() == text)
                return button;
    return nullptr;
}

// A missing or disabled button gives false and is not clicked. QVERIFY(clickIn(...)) thus fails at
// the click itself, and not seconds later in a wait for an effect that cannot come.
bool clickIn(QWidget* parent, const QString& text) {
    tk::Button* button = buttonIn(parent, text);
    if (!button || !button->isEnabled())
        return false;
    button->click();
    return true;
}

// Opens the real menu to read its entries. A row whose menu does not open gives an empty list,
// which differs from the expected entries in the same way as a wrong menu does.
QStringList menuTexts(CardList* list, int row) {
    QStringList texts;
    if (QMenu* menu = list->openMenu(row)) {
        for (QAction* action : menu->actions())
            texts << action->text();
        // An open popup takes the keys and clicks that follow, so the menu is closed before the
        // test goes on.
        menu->close();
    }
    return texts;
}

// Chooses a menu entry by its exact text. False means either that the row has no menu to open or
// that the menu lacks the entry; in the second case the menu is closed again.
bool trigger(CardList* list, int row, const QString& entry) {
    QMenu* menu = list->openMenu(row);
    if (!menu)
        return false;
    for (QAction* action : menu->actions())
        if (action->text() == entry) {
            // The menu closes before the action runs, since the action may open a dialog or a page
            // that should not appear under a popup. The action is used after close(), so closing
            // must not delete the menu's actions at once.
            menu->close();
            action->trigger();
            return true;
        }
    menu->close();
    return false;
}

// The body of the last POST to `path`.
QJsonObject lastPost(const LoopbackServer& server, const QByteArray& path) {
    // Searches from the newest request backwards and skips other methods. A folder change is
    // followed by a reload of the same path, for example GET, POST, GET, so the last request would
    // be the reload and not the change.
    const QList<RecordedRequest> list = server.requests(path);
    for (auto it = list.crbegin(); it != list.crend(); ++it)
        if (it->method == "POST")
            return it->json();
    // Without a POST the result is an empty object, which makes the comparison with an expected
    // body fail.
    return {};
}

// Opens the category page above an empty one and gives the tests its usual actions. The
// constructor returns once the first refresh and the first read of the default have both ended, so
// the tests start from a settled screen.
struct CategoryScreen {
    ScreensFixture& f;
    CategoryPage* page;

    CategoryScreen(ScreensFixture& fixture, const QList<ScanCategory>& received) : f(fixture) {
        f.mount(new QWidget); // the screen below, as the home screen is
        page = new CategoryPage(f.api, storeFor(), received);
        f.navigator()->push(page);
        // The list and the default are loaded separately and may end in either order. Waiting for
        // one of them would leave the other free to change the page in the middle of a test.
        QVERIFY(waitUntil([&] { return page->refreshCount() >= 1 && page->defaultLoadCount() >= 1; }, 8s));
    }
    QJsonObject lastBody(const QByteArray& path) const { return lastPost(f.server, path); }
    QStringList ids() const {
        QStringList list;
        for (const ScanCategory& c : page->categories())
            list << c.id();
        return list;
    }
    // Takes the path of a user: open the form, type, submit, wait for the outcome. The form is
    // looked up right after _create(), so _create() has to push it before it first suspends.
    void create(const QString& name) {
        page->_create();
        auto* newPage = qobject_cast<NewCategoryPage*>(f.navigator()->top());
        QVERIFY(newPage);
        newPage->nameField()->setText(name);
        newPage->submit();
        // The page is also not busy before the request starts, so the notice is what shows that
        // the creation has ended. This needs a page without an earlier notice;
        // setDefaultAndRefusedCreation has one and therefore goes through the steps itself.
        QVERIFY(waitUntil([&] { return page->notice().has_value() && !page->isBusy(); }, 8s));
    }
    // Deletes through the card's menu. With confirm false it returns right after the menu entry,
    // and the caller checks that neither a dialog nor a request followed.
    void remove(int index, bool confirm) {
        const int before = f.server.count("categories.php");
        // The id is read before the deletion because the index moves on to the next category
        // afterwards. For index 1 of "1", "2", "3" it is "2" now, but would be "3" once the row is
        // gone.
        const QString id = ids().value(index);
        QVERIFY(trigger(page->list(), page->rowOf(index), QStringLiteral("Supprimer")));
        if (!confirm)
            return;
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        QVERIFY(clickIn(openDialog(f), QStringLiteral("Supprimer")));
        // The server has the request before the screen has its answer: wait for the row to go.
        QVERIFY(waitUntil([&] {
            return f.server.count("categories.php") > before && !openDialog(f) && !ids().contains(id);
        }));
        // The page may show its new default before the store has written it. Waiting until both
        // agree lets the caller compare the stored value without a wait of its own.
        QVERIFY(waitUntil([&] { return storedDefault() == page->defaultId(); }));
    }
};

// Opens the folder screen above an empty page and waits for its first load. Tests then follow one
// pattern: read loadCount(), act, call reloaded() with that number, and look at the request and
// the lists.
struct FolderScreen {
    ScreensFixture& f;
    FolderSharingPage* page;

    FolderScreen(ScreensFixture& fixture, const QList<ScanCategory>& categories = {}) : f(fixture) {
        f.mount(new QWidget);
        page = new FolderSharingPage(f.api, categories);
        f.navigator()->push(page);
        QVERIFY(waitUntil([&] { return page->loadCount() >= 1 && !page->isLoading(); }, 8s));
    }
    // The count must be read before the action. A reload that ended before the count was taken
    // would already be in it, and the wait would run out. The isLoading() test keeps the lists
    // from being read halfway through a load.
    bool reloaded(int before) {
        return waitUntil([&] { return page->loadCount() > before && !page->isLoading(); }, 8s);
    }
    QJsonObject lastBody(const QByteArray& path) const { return lastPost(f.server, path); }
};

// The values mix types on purpose of the checks: folder 7 is a number while the share refers to it
// as "7", and the category ids hold both kinds. The second share names folder "404", which is not
// in the list, and its has_password is a text and not a boolean.
const QByteArray kFolderAndShares =
    R"({"ok":true,"folders":[{"id":7,"name":"Impôts","category_ids":["1",2],"share_count":1}],)"
    R"("shares":[{"id":"s1","folder_id":"7","label":"","email":"ada@exemple.fr","has_password":true,"share_url":"https:\/\/x.test/s/aaaaaaaaaaaaaaaa"},)"
    R"({"id":9,"folder_id":"404","label":"Famille","has_password":"true","share_url":"https:\/\/x.test/s/bbbbbbbbbbbbbbbb"}]})";

// The longest gap between two ticks of a 5 ms timer on the UI thread while it lives.
struct GapProbe {
    // The timer can tick only when the UI thread returns to its event loop. Work that blocks the
    // thread therefore shows as a late tick: ticks at 5, 10 and 210 ms give a longest gap of 200.
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    GapProbe() {
        clock.start();
        timer.setInterval(5);
        // The slot holds a pointer to this probe, so the probe must not be copied or moved. The
        // connection belongs to the timer member and ends with it.
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            // A gap is counted when the tick after it arrives, so a block still in progress is not
            // in longest yet. Since last starts at 0, the time before the first tick counts as
            // well.
            longest = qMax(longest, now - last);
            last = now;
        });
        timer.start();
    }
};

// Every drawn card of `list` holds bounded texts: one title line, a few subtitle lines, each short.
bool cardsBounded(CardList* list) {
    for (int i = 0; i < list->rowCount(); ++i) {
        const CardRow* row = list->rowAt(i);
        // A row with a widget of its own is skipped, as the limits here concern the texts held by
        // the card rows.
        if (row->widget)
            continue;
        const QStringList lines = row->subtitle.split(u'\n');
        // The limits are inclusive: a title of 502 characters and a subtitle of 6 lines pass, 503
        // or 7 do not. An empty subtitle splits into one empty line and passes.
        if (row->title.size() > 502 || row->title.contains(u'\n') || lines.size() > 6)
            return false;
        for (const QString& line : lines)
            if (line.size() > 502)
                return false;
    }
    return true;
}

// Paints every card of `list` and hovers each, as a user moving the mouse over them does.
void paintAndHover(CardList* list) {
    // grab() renders the viewport at once, without waiting for a paint event. The cost of drawing
    // thus falls inside the time the caller is measuring.
    list->viewport()->grab();
    for (int i = 0; i < list->rowCount(); ++i) {
        const QRect r = list->visualRect(list->model()->index(i, 0));
        if (r.isEmpty())
            continue;
        // The event is sent and not posted, so the tooltip is handled before sendEvent returns and
        // its cost is measured too. The point is in viewport coordinates, and the global position
        // is the same point on the desktop.
        QHelpEvent tip(QEvent::ToolTip, r.center(), list->viewport()->mapToGlobal(r.center()));
        QCoreApplication::sendEvent(list->viewport(), &tip);
    }
}

} // namespace

// Qt Test runs a slot once for each row of the slot with the same name and "_data". Each test
// builds its own ScreensFixture, so the home, the server and the window are new for each row, and
// no row relies on what an earlier one stored.
class TstScreensCategories : public QObject {
    Q_OBJECT
private slots:
    void init() { UpdateService::resetForNewRun(); }

    // The default category: which one is shown and stored after opening, creating or deleting.
    void defaultCategoryRules_data() {
        // "received" is the list handed to the page when it is built, "server" is what a refresh
        // answers, and "stored" is the default saved beforehand. The expected columns describe the
        // state after the action, with "" standing for no default and no notice.
        QTest::addColumn<QStringList>("received");
        QTest::addColumn<QString>("stored"); // "" for none
        QTest::addColumn<QStringList>("server");
        QTest::addColumn<QString>("action"); // "", "create", "delete:N"
        QTest::addColumn<QString>("expectedDefault");
        QTest::addColumn<QString>("expectedNotice");
        QTest::addColumn<QStringList>("expectedIds");
        // The stored "9" is not among "1" and "2", so the first category takes its place, both on
        // the screen and in the store.
        QTest::newRow("stored default missing") << QStringList{"1", "2"} << "9" << QStringList{"1", "2"} << ""
                                                << "1"
                                                << "" << QStringList{"1", "2"};
        QTest::newRow("empty list") << QStringList{} << "" << QStringList{} << ""
                                    << ""
                                    << "" << QStringList{};
        // The id "5" is the one in the scripted reply of Account. With no category before it, the
        // new one becomes the default and the notice says so; the next row shows that an existing
        // default is kept.
        QTest::newRow("first creation")
            << QStringList{} << "" << QStringList{} << "create"
            << "5"
            << "« Factures » est maintenant la catégorie par défaut." << QStringList{"5"};
        QTest::newRow("creation with a default") << QStringList{"1"} << "1" << QStringList{"1"} << "create"
                                                 << "1"
                                                 << "Catégorie créée." << QStringList{"1", "5"};
        // Index 1 is category "2", the default. After its deletion the first one left, "1", takes
        // over without a notice.
        QTest::newRow("delete of the default out of three")
            << QStringList{"1", "2", "3"} << "2" << QStringList{"1", "2", "3"} << "delete:1"
            << "1"
            << "" << QStringList{"1", "3"};
        // Index 2 is category "3", which is not the default, so the default stays "2".
        QTest::newRow("delete of another")
            << QStringList{"1", "2", "3"} << "2" << QStringList{"1", "2", "3"} << "delete:2"
            << "2"
            << "" << QStringList{"1", "2"};
        // The last category cannot be deleted: the page shows a notice and asks nothing. The test
        // body takes a notice on a "delete" row to mean a refusal, so a new row for a deletion
        // that goes through must leave the notice empty.
        QTest::newRow("the only default")
            << QStringList{"1"} << "1" << QStringList{"1"} << "delete:0"
            << "1"
            << "Conservez au moins une catégorie pour vos nouveaux scans." << QStringList{"1"};
    }
    void defaultCategoryRules() {
        QFETCH(QStringList, received);
        QFETCH(QString, stored);
        QFETCH(QStringList, server);
        QFETCH(QString, action);
        QFETCH(QString, expectedDefault);
        QFETCH(QString, expectedNotice);
        QFETCH(QStringList, expectedIds);
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        // The default is stored before the page is built, because the page reads it while opening.
        // An empty text is turned into no value, since an empty id would not be the same thing as
        // no default.
        QVERIFY_TASK(runTask(
            storeFor()->setDefaultCategoryId(stored.isEmpty() ? std::nullopt : std::optional(stored))));
        Account account;
        account.categories = categoriesJson(server);
        account.serve(f.server);
        CategoryScreen s(f, cats(received));
        if (action == QLatin1String("create")) {
            s.create(QStringLiteral("  Factures "));
            const QJsonObject sent = s.lastBody("categories.php");
            // The whole body is compared, which checks that the blanks around the typed name are
            // gone and that no other field is sent.
            QCOMPARE(sent, (QJsonObject{{"name", "Factures"}}));
        } else if (action.startsWith(QLatin1String("delete:"))) {
            // "delete:" has 7 characters, so "delete:2" leaves "2" and gives index 2.
            const int index = action.mid(7).toInt();
            const bool asks = expectedNotice.isEmpty();
            const int before = f.server.count("categories.php");
            s.remove(index, asks);
            if (!asks) {
                QVERIFY(!openDialog(f));
                QCOMPARE(f.server.count("categories.php"), before);
            } else {
                // This looks at the newest request on the path, so it also shows that no new list
                // request has followed the deletion at this point.
                QCOMPARE(f.server.lastRequest("categories.php").method, QByteArray("DELETE"));
            }
        }
        QCOMPARE(s.ids(), expectedIds);
        QCOMPARE(s.page->defaultId().value_or(QString()), expectedDefault);
        // Read without a wait, so after a creation the page must have stored the default by the
        // time it shows the notice and stops being busy. After a deletion, remove() has already
        // waited for it.
        QCOMPARE(storedDefault().value_or(QString()), expectedDefault);
        QCOMPARE(s.page->notice().value_or(QString()), expectedNotice);
        const auto cachedIds = [] {
            QStringList ids;
            const QList<ScanCategory> cached = *runTask(storeFor()->loadCategories()).value;
            for (const ScanCategory& c : cached)
                ids << c.id();
            return ids;
        };
        // The list is read through a new store and may be written after the screen has changed,
        // hence the wait. It must hold the same ids in the same order as the screen.
        QVERIFY(waitUntil([&] { return cachedIds() == expectedIds; }));
        // What the cards show: the star, the chip and the menu follow the default.
        CardList* list = s.page->list();
        if (expectedIds.isEmpty())
            QVERIFY(s.page->findChild<QLabel*>(QStringLiteral("CategoryEmpty")));
        for (int i = 0; i < expectedIds.size(); ++i) {
            // Cards are looked up through rowOf() because a category's index need not be its row
            // in the list.
            const CardRow* row = list->rowAt(s.page->rowOf(i));
            QVERIFY(row);
            const bool isDefault = expectedIds[i] == expectedDefault;
            QCOMPARE(row->icon, isDefault ? QStringLiteral("star") : QStringLiteral("folder"));
            QCOMPARE(row->chip, isDefault ? QStringLiteral("Par défaut") : QString());
            QCOMPARE(row->subtitle, expectedIds[i] == QLatin1String("5") ? QStringLiteral("0 document(s)")
                                                                         : QStringLiteral("2 document(s)"));
            QCOMPARE(menuTexts(list, s.page->rowOf(i)),
                     (isDefault ? QStringList{"Supprimer"} : QStringList{"Définir par défaut", "Supprimer"}));
        }
    }

    void setDefaultAndRefusedCreation() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Account account;
        account.categories = categoriesJson({"1", "2"});
        // The server gives a reason, "duplicate", but the notice expected below is the general one
        // about an invalid answer. A refused creation does not show the server's own text.
        account.createdCategory = R"({"ok":false,"error":"duplicate"})";
        account.createDelayMs = 300;
        account.serve(f.server);
        CategoryScreen s(f, cats({"1", "2"}));
        // No default was stored in this new home, so the page has taken the first category.
        QCOMPARE(s.page->defaultId(), std::optional<QString>("1"));
        QVERIFY(trigger(s.page->list(), s.page->rowOf(1), QStringLiteral("Définir par défaut")));
        QVERIFY(waitUntil([&] { return s.page->defaultId() == std::optional<QString>("2"); }));
        QCOMPARE(*s.page->notice(),
                 QStringLiteral("« Catégorie 2 » est maintenant la catégorie par défaut."));
        QCOMPARE(storedDefault(), std::optional<QString>("2"));
        // While a creation runs, the floating button and every menu are disabled.
        s.page->_create();
        auto* newPage = qobject_cast<NewCategoryPage*>(f.navigator()->top());
        QVERIFY(newPage);
        newPage->nameField()->setText(QStringLiteral("Factures"));
        newPage->submit();
        // The creation is held back for 300 ms, which leaves time to see the busy state and check
        // the disabled controls before the answer comes.
        QVERIFY(waitUntil([&] { return s.page->isBusy(); }));
        QVERIFY(!s.page->fab()->isEnabled());
        QVERIFY(!s.page->list()->rowAt(s.page->rowOf(0))->menuEnabled);
        QVERIFY(!s.page->list()->openMenu(s.page->rowOf(0)));
        // The wait is on isBusy() and not on the notice, because the notice of the default change
        // above is still there and would end the wait at once.
        QVERIFY(waitUntil([&] { return !s.page->isBusy(); }, 8s));
        QCOMPARE(*s.page->notice(),
                 QStringLiteral("Impossible de créer la catégorie : Réponse serveur invalide."));
        QVERIFY(s.page->fab()->isEnabled());
        QCOMPARE(s.ids(), (QStringList{"1", "2"}));
    }

    void newCategoryPage() {
        ScreensFixture f;
        activate(f);
        f.mount(new QWidget);
        auto* page = new NewCategoryPage;
        f.navigator()->push(page);
        // Depends on activate() above: an inactive window gives its field no focus. On failure the
        // message names the class of the widget that has the focus.
        QVERIFY2(waitUntil([&] { return page->nameField()->edit()->hasFocus(); }),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                             : "none");
        // The field cuts the text to 80 characters, and does so for a text set from code as well
        // as for a typed one.
        page->nameField()->setText(QString(100, u'a'));
        QCOMPARE(page->nameField()->text().size(), 80);
        page->nameField()->setText(QStringLiteral("   "));
        QTest::keyClick(page->nameField()->edit(), Qt::Key_Return);
        QCOMPARE(f.navigator()->top(), page); // a name of blanks: the page stays
        QVERIFY(clickIn(page, QStringLiteral("Créer la catégorie")));
        QCOMPARE(f.navigator()->top(), page);
        page->nameField()->setText(QStringLiteral(" Santé "));
        QTest::keyClick(page->nameField()->edit(), Qt::Key_Return);
        // The form closes on a usable name, which leaves just the empty page mounted first, at
        // depth 1.
        QVERIFY(waitUntil([&] { return f.navigator()->depth() == 1; }));
    }

    void deleteFailureAndKeyboard() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Account account;
        account.categories = categoriesJson({"1", "2"});
        account.serve(f.server);
        CategoryScreen s(f, cats({"1", "2"}));
        // Recording starts once the screen is open, so messages from its opening are not in the
        // list.
        auto snacks = f.recordSnacks();
        // Delete on the focused card asks, like the menu entry; Esc answers no.
        CardList* list = s.page->list();
        // Delete acts on the current card, so the list needs both the focus and a current index
        // before the key is sent.
        list->setFocus();
        list->setCurrentIndex(list->model()->index(s.page->rowOf(1), 0));
        QTest::keyClick(list, Qt::Key_Delete);
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        QCOMPARE(titleOf(openDialog(f)), QStringLiteral("Supprimer « Catégorie 2 » ?"));
        QTest::keyClick(openDialog(f), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return !openDialog(f); }));
        QCOMPARE(s.ids(), (QStringList{"1", "2"}));
        // Shift+F10 opens the card's menu with its first entry active.
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QVERIFY(list->openedMenu());
        QCOMPARE(list->openedMenu()->activeAction()->text(), QStringLiteral("Définir par défaut"));
        list->openedMenu()->close();
        // A deletion that fails on the way changes nothing and says so.
        f.server.setHandler([](const RecordedRequest&) {
            ScriptedReply reply;
            reply.drop = true;
            return reply;
        });
        QVERIFY(trigger(list, s.page->rowOf(1), QStringLiteral("Supprimer")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        QVERIFY(clickIn(openDialog(f), QStringLiteral("Supprimer")));
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        // Just the start is compared, because the rest is the text of the network error.
        QVERIFY2(snacks->first().startsWith(QStringLiteral("Suppression impossible : ")),
                 qPrintable(snacks->first()));
        // The card must stay after a failure, since the category still exists for the server.
        QCOMPARE(s.ids(), (QStringList{"1", "2"}));
    }

    // The folder name dialog: its buttons and Enter follow different rules.
    void folderNameDialog_data() {
        QTest::addColumn<bool>("renaming");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how"); // "enter", "button", "cancel"
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("staysOpen");
        QTest::addColumn<QString>("sentName"); // "" when nothing is sent
        QTest::addColumn<QString>("snack");
        // Enter on blanks closes the dialog like a cancel, while the button in the next row keeps
        // it open. Neither sends a request.
        QTest::newRow("enter, empty") << false << "  "
                                      << "enter" << QByteArray(R"({"ok":true})") << false << ""
                                      << "";
        QTest::newRow("button, empty") << false << "  "
                                       << "button" << QByteArray(R"({"ok":true})") << true << ""
                                       << "";
        QTest::newRow("cancel") << false << "Impôts"
                                << "cancel" << QByteArray(R"({"ok":true})") << false << ""
                                << "";
        QTest::newRow("create") << false << " Impôts "
                                << "button" << QByteArray(R"({"ok":true})") << false << "Impôts"
                                << "";
        // When the answer has both texts, error_message is the one shown. The next row has just
        // error, which is then used, and the last one has neither and falls back to a general
        // text.
        QTest::newRow("create refused")
            << false << "Impôts"
            << "enter" << QByteArray(R"({"ok":false,"error_message":"Nom déjà pris","error":"dup"})") << false
            << "Impôts"
            << "Création du dossier impossible : Nom déjà pris";
        QTest::newRow("rename refused, error only")
            << true << "Banque"
            << "button" << QByteArray(R"({"ok":false,"error":"introuvable"})") << false << "Banque"
            << "Renommage impossible : introuvable";
        // Here "ok" is the text "true" and not the boolean, and the page treats that as a refusal.
        QTest::newRow("rename refused, nothing")
            << true << "Banque"
            << "button" << QByteArray(R"({"ok":"true"})") << false << "Banque"
            << "Renommage impossible : Erreur inconnue du serveur.";
    }
    void folderNameDialog() {
        QFETCH(bool, renaming);
        QFETCH(QString, typed);
        QFETCH(QString, how);
        QFETCH(QByteArray, answer);
        QFETCH(bool, staysOpen);
        QFETCH(QString, sentName);
        QFETCH(QString, snack);
        ScreensFixture f;
        f.signIn();
        Account account;
        account.folders = R"({"ok":true,"folders":[{"id":7,"name":"Impôts"}]})";
        account.folderChange = answer;
        account.serve(f.server);
        activate(f);
        FolderScreen s(f);
        auto snacks = f.recordSnacks();
        const int loads = s.page->loadCount();
        if (renaming)
            QVERIFY(trigger(s.page->foldersList(), s.page->firstFolderRow(), QStringLiteral("Renommer")));
        else
            QVERIFY(clickIn(s.page, QStringLiteral("Nouveau")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        tk::Dialog* dialog = openDialog(f);
        auto* field = dialog->findChild<tk::TextField*>();
        // Renaming starts from the current name and creating from an empty field.
        QCOMPARE(field->text(), renaming ? QStringLiteral("Impôts") : QString());
        field->setText(typed);
        if (how == QLatin1String("enter"))
            QTest::keyClick(field->edit(), Qt::Key_Return);
        else
            QVERIFY(clickIn(dialog, how == QLatin1String("cancel") ? QStringLiteral("Annuler")
                                    : renaming                     ? QStringLiteral("Enregistrer")
                                                                   : QStringLiteral("Créer")));
        // Checked without a wait, so the dialog has to close in the same step as the key or the
        // click, before the server answers.
        QCOMPARE(openDialog(f) != nullptr, staysOpen);
        if (sentName.isEmpty()) {
            // Nothing marks the absence of a request, so a short wait gives an unwanted one time
            // to arrive. The single request counted is the GET of the screen's first load.
            QTest::qWait(100);
            QCOMPARE(f.server.count("folders.php"), 1);
            return;
        }
        // The screen reloads after a refusal too, so this wait serves the rows with an error as
        // well.
        QVERIFY(s.reloaded(loads));
        const QJsonObject body = s.lastBody("folders.php");
        QCOMPARE(body.value("action").toString(),
                 renaming ? QStringLiteral("rename") : QStringLiteral("create"));
        QCOMPARE(body.value("name").toString(), sentName);
        // The server sent the id as the number 7, and the page sends it back as the text "7".
        if (renaming)
            QCOMPARE(body.value("id"), QJsonValue(QStringLiteral("7")));
        // Joining covers both cases in one comparison: no message gives an empty text, and an
        // unexpected second one would show after a "|".
        QCOMPARE(snacks->join('|'), snack);
    }

    void categoryChoiceOrder() {
        ScreensFixture f;
        f.signIn();
        Account account;
        account.folders =
            R"({"ok":true,"folders":[{"id":"7","name":"Impôts","category_ids":["2",1,"2",{"x":1}]}]})";
        account.serve(f.server);
        FolderScreen s(f, cats({"1", "2", "3"}));
        // The count covers the ids as received, so the repeated "2" and the object each count,
        // which makes 4.
        QCOMPARE(FolderSharingPage::folderSubtitle(s.page->folders().first()),
                 QStringLiteral("4 catégorie(s) • 0 partage(s)"));
        QVERIFY(
            trigger(s.page->foldersList(), s.page->firstFolderRow(), QStringLiteral("Gérer les catégories")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        tk::Dialog* dialog = openDialog(f);
        QCOMPARE(titleOf(dialog), QStringLiteral("Catégories de « Impôts »"));
        QCOMPARE(dialog->findChild<QWidget*>(QStringLiteral("CategoryChoiceBox"))->sizeHint(),
                 QSize(420, 420));
        auto* list = dialog->findChild<CardList*>();
        QCOMPARE(list->rowCount(), 3);
        // Category "1" is checked although its id came as a number, and "2" has one checked row
        // although it is listed twice.
        QCOMPARE(list->rowAt(0)->checked, true);
        QCOMPARE(list->rowAt(1)->checked, true);
        QCOMPARE(list->rowAt(2)->checked, false);
        // Unchecking and re-checking "2" moves it to the end; Space toggles the focused row.
        list->setCurrentIndex(list->model()->index(1, 0));
        // Trace of the ids: "2", "1", "2", object. The first Space removes both "2" and leaves
        // "1", object; the second adds "2" at the end; Space on the third row then adds "3". The
        // result is "1", object, "2", "3", which is what is sent.
        QTest::keyClick(list, Qt::Key_Space);
        QTest::keyClick(list, Qt::Key_Space);
        list->setCurrentIndex(list->model()->index(2, 0));
        QTest::keyClick(list, Qt::Key_Space);
        const int loads = s.page->loadCount();
        QTest::keyClick(list, Qt::Key_Return); // Enter confirms the dialog
        QVERIFY(s.reloaded(loads));
        // The object is an id no row stands for, and it survives the edit as its compact JSON
        // text. Losing it would mean that opening and saving the dialog drops ids the screen does
        // not know.
        QCOMPARE(s.lastBody("folders.php").value("category_ids").toArray(),
                 (QJsonArray{"1", R"({"x":1})", "2", "3"}));
    }

    void categoryChoiceWithoutCategories() {
        ScreensFixture f;
        f.signIn();
        Account account;
        // The folder has no name, so the dialog title uses "Dossier". Its ids match no known
        // category, since the page is given none.
        account.folders = R"({"ok":true,"folders":[{"id":"7","category_ids":["4","3"]}]})";
        account.serve(f.server);
        FolderScreen s(f, {});
        QVERIFY(
            trigger(s.page->foldersList(), s.page->firstFolderRow(), QStringLiteral("Gérer les catégories")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        QStringList texts;
        for (QLabel* label : openDialog(f)->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("Aucune catégorie.")));
        QVERIFY(texts.contains(QStringLiteral("Catégories de « Dossier »")));
        const int loads = s.page->loadCount();
        QVERIFY(clickIn(openDialog(f), QStringLiteral("Enregistrer")));
        QVERIFY(s.reloaded(loads));
        // Saving with no row to check sends the ids back in their order, "4" then "3", and does
        // not empty the folder.
        QCOMPARE(s.lastBody("folders.php").value("category_ids").toArray(), (QJsonArray{"4", "3"}));
    }

    void folderDeletion() {
        ScreensFixture f;
        f.signIn();
        Account account;
        account.folders = R"({"ok":true,"folders":[{"id":7,"name":"Impôts"}]})";
        // The deletion is refused, yet the test expects a reload and no message: the reloaded list
        // is what tells the user the folder is still there.
        account.folderChange = R"({"ok":false})";
        account.serve(f.server);
        FolderScreen s(f);
        auto snacks = f.recordSnacks();
        CardList* list = s.page->foldersList();
        list->setFocus();
        list->setCurrentIndex(list->model()->index(s.page->firstFolderRow(), 0));
        QTest::keyClick(list, Qt::Key_Delete);
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        QCOMPARE(titleOf(openDialog(f)), QStringLiteral("Supprimer « Impôts » ?"));
        // Taken while the dialog is open and before the keys that confirm, so that the reload
        // after the request is the one counted.
        const int loads = s.page->loadCount();
        // The focus starts on "Annuler": Tab reaches "Supprimer", which Enter presses.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(qobject_cast<tk::Button*>(QApplication::focusWidget())->text(), QStringLiteral("Supprimer"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(s.reloaded(loads));
        QCOMPARE(s.lastBody("folders.php"), (QJsonObject{{"action", "delete"}, {"id", "7"}}));
        QVERIFY(snacks->isEmpty());
    }

    // The share dialog: what the form sends.
    void shareDialogRequests_data() {
        QTest::addColumn<bool>("editing");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");    // typed after the switch steps
        QTest::addColumn<QString>("switchSteps"); // "on", "off", "offon", "" (untouched)
        QTest::addColumn<QJsonObject>("expected");
        // A creation names the folder and has no remove_password; the update below names the share
        // by its id and leaves the folder out. The bodies are compared whole, so a field too many
        // fails as well.
        const QJsonObject create{{"action", "create"},
                                 {"folder_id", "7"},
                                 {"email", "ada@exemple.fr"},
                                 {"label", "Pour Ada"},
                                 {"password", ""}};
        // The password keeps its blanks, unlike the e-mail and the label, because a blank can be
        // part of a password.
        QJsonObject typed = create;
        typed.insert("password", " s3cret ");
        const QJsonObject update{{"action", "update"},  {"id", "s1"},     {"email", "ada@exemple.fr"},
                                 {"label", "Pour Ada"}, {"password", ""}, {"remove_password", false}};
        // In an update an empty password does not say whether to keep or remove the present one.
        // remove_password carries that: false when the switch is left alone, true when it is
        // turned off.
        QJsonObject removed = update;
        removed.insert("remove_password", true);
        // After off and on again with "n" typed, the new password is sent and remove_password is
        // false, so the body shows the final state of the form and not the clicks that led there.
        QJsonObject renewed = update;
        renewed.insert("password", "n");
        QTest::newRow("new, switch off") << false << " ada@exemple.fr "
                                         << ""
                                         << "" << create;
        QTest::newRow("new, switch on, nothing typed") << false << "ada@exemple.fr"
                                                       << ""
                                                       << "on" << create;
        QTest::newRow("new, typed password kept as typed") << false << "ada@exemple.fr"
                                                           << " s3cret "
                                                           << "on" << typed;
        QTest::newRow("edit protected, untouched") << true << "ada@exemple.fr"
                                                   << ""
                                                   << "" << update;
        QTest::newRow("edit protected, switch off") << true << "ada@exemple.fr"
                                                    << ""
                                                    << "off" << removed;
        QTest::newRow("edit protected, off then on") << true << "ada@exemple.fr"
                                                     << "n"
                                                     << "offon" << renewed;
    }
    void shareDialogRequests() {
        QFETCH(bool, editing);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, switchSteps);
        QFETCH(QJsonObject, expected);
        ScreensFixture f;
        f.signIn();
        Account account;
        account.folders =
            R"({"ok":true,"folders":[{"id":7,"name":"Impôts"}],)"
            R"("shares":[{"id":"s1","folder_id":7,"label":"Pour Ada","email":"ada@exemple.fr","has_password":true}]})";
        account.shareChange = R"({"ok":true})"; // no share_url: nothing is shown
        account.serve(f.server);
        FolderScreen s(f);
        if (editing)
            QVERIFY(trigger(s.page->linksList(), s.page->firstShareRow(), QStringLiteral("Modifier")));
        else
            QVERIFY(trigger(s.page->foldersList(), s.page->firstFolderRow(), QStringLiteral("Partager")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        tk::Dialog* dialog = openDialog(f);
        QCOMPARE(titleOf(dialog),
                 editing ? QStringLiteral("Modifier le partage") : QStringLiteral("Partager « Impôts »"));
        auto* protect = dialog->findChild<tk::SwitchRow*>(QStringLiteral("ShareProtect"));
        auto* passwordField = dialog->findChild<tk::TextField*>(QStringLiteral("SharePassword"));
        // The switch starts on for the share being edited, which has a password, and off for a new
        // one. The password field is shown accordingly.
        QCOMPARE(protect->isChecked(), editing);
        QCOMPARE(passwordField->isVisibleTo(dialog), editing);
        dialog->findChild<tk::TextField*>(QStringLiteral("ShareEmail"))->edit()->setText(email);
        dialog->findChild<tk::TextField*>(QStringLiteral("ShareLabel"))
            ->edit()
            ->setText(QStringLiteral("Pour Ada "));
        // One click reverses the switch, so "on" fits the rows for a new share, which start off,
        // and "off" the rows that edit a protected one. "offon" takes two clicks, and an empty
        // text none.
        const int clicks = switchSteps == QLatin1String("offon") ? 2 : switchSteps.isEmpty() ? 0 : 1;
        for (int i = 0; i < clicks; ++i)
            protect->click();
        QCOMPARE(passwordField->isVisibleTo(dialog), protect->isChecked());
        // Typed after the clicks, since the field is visible just while the switch is on.
        if (!password.isEmpty())
            passwordField->edit()->setText(password);
        const int loads = s.page->loadCount();
        // Enter in a field of the form submits it, without the button. The label was set with a
        // blank at its end, which the expected body does not have.
        QTest::keyClick(dialog->findChild<tk::TextField*>(QStringLiteral("ShareLabel"))->edit(),
                        Qt::Key_Return);
        QVERIFY(s.reloaded(loads));
        QCOMPARE(s.lastBody("shares.php"), expected);
        QVERIFY(!openDialog(f));
    }

    // The share result: the mail message, the "Lien créé" dialog and its buttons.
    void shareResult_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("mail"); // "" when no mail is prepared
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<QString>("button");
        // The link's own "?", "=" and "&" are escaped, so "?a=1&b=2" becomes "%3Fa%3D1%26b%3D2".
        // Left as they are, "&b=2" would end the body and start another field of the mailto
        // address. "%0A" is a line break.
        const QByteArray body = "&body=Bonjour%2C%0A%0AVoici%20le%20dossier%20partag%C3%A9%20%3A%0A"
                                "https%3A%2F%2Fx.test%2Fs%2Fabc%3Fa%3D1%26b%3D2%0A%0APlivora";
        QTest::newRow("mail to a plain address")
            << QByteArray(
                   R"({"ok":true,"email":"ada.lovelace+scan@exemple.fr","share_url":"https:\/\/x.test/s/abc?a=1&b=2"})")
            << "mailto:ada.lovelace+scan@exemple.fr?subject=Partage%20Plivora" + body << true << "Copier";
        // In the part before "@", the characters "?", "=", "&", "#" and "%" are escaped, so
        // "a?cc=b" stays one address and adds no copy recipient. The "+" of the row above stays as
        // it is.
        QTest::newRow("an address that would add headers")
            << QByteArray("{\"ok\":true,\"email\":\"a?cc=b&x#%@exemple.fr\",\"share_url\":\"https://x.test/s/"
                          "abc?a=1&b=2\"}")
            << "mailto:a%3Fcc%3Db%26x%23%25@exemple.fr?subject=Partage%20Plivora" + body << true
            << "Partager";
        QTest::newRow("no e-mail") << QByteArray(
                                          R"({"ok":true,"email":"","share_url":"https:\/\/x.test/s/abc"})")
                                   << QByteArray() << true << "Copier";
        // Without a link there is nothing to send or copy: no mail is prepared even though there
        // is an address, and no dialog follows.
        QTest::newRow("no link") << QByteArray(R"({"ok":true,"email":"ada@exemple.fr"})") << QByteArray()
                                 << false << "";
        // Only text in the mail and the share: a link that is not a web address goes there as it is.
        QTest::newRow("a link that is not http")
            << QByteArray("{\"ok\":true,\"email\":\"ada@exemple.fr\",\"share_url\":\"javascript:alert(1)\"}")
            << QByteArray("mailto:ada@exemple.fr?subject=Partage%20Plivora&body=Bonjour%2C%0A%0AVoici%20le%"
                          "20dossier%20"
                          "partag%C3%A9%20%3A%0Ajavascript%3Aalert(1)%0A%0APlivora")
            << true << "Partager";
    }
    void shareResult() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, mail);
        QFETCH(bool, dialog);
        QFETCH(QString, button);
        ScreensFixture f;
        f.signIn();
        Account account;
        account.folders = R"({"ok":true,"folders":[{"id":7,"name":"Impôts"}]})";
        account.shareChange = answer;
        account.serve(f.server);
        FolderScreen s(f);
        const int loads = s.page->loadCount();
        QVERIFY(trigger(s.page->foldersList(), s.page->firstFolderRow(), QStringLiteral("Partager")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        // The form is submitted untouched. The address in the mail therefore comes from the
        // server's answer and not from what was typed.
        QVERIFY(clickIn(openDialog(f), QStringLiteral("Créer le lien")));
        if (!dialog) {
            QVERIFY(s.reloaded(loads));
            QVERIFY(!openDialog(f));
            QVERIFY(f.platform.openedUrls.isEmpty());
            return;
        }
        // The share form may still be open for a moment, and openDialog() would return it. The
        // title makes sure that the result dialog is the one found.
        QVERIFY(waitUntil([&] {
            tk::Dialog* d = openDialog(f);
            return d && titleOf(d) == QStringLiteral("Lien créé");
        }));
        QCOMPARE(f.platform.openedUrls.size(), mail.isEmpty() ? 0 : 1);
        // Compared in encoded form, byte for byte, because a decoded address would hide whether
        // the characters were escaped.
        if (!mail.isEmpty())
            QCOMPARE(f.platform.openedUrls.first().toEncoded(), mail);
        // Parsing the answer turns "\/" back into "/", which gives the link as it must reach the
        // clipboard and the shared text.
        const QString link = QJsonDocument::fromJson(answer).object().value("share_url").toString();
        tk::Button* share = buttonIn(openDialog(f), QStringLiteral("Partager"));
        QVERIFY(share->isEnabled());
        QVERIFY(clickIn(openDialog(f), button));
        // The count dates from before the share form was opened, so the reload is accepted whether
        // it comes before or after this click.
        QVERIFY(s.reloaded(loads));
        if (button == QLatin1String("Copier")) {
            QCOMPARE(f.platform.clipboard, link);
        } else {
            QVERIFY(waitUntil([&] { return !f.platform.sharedTexts.isEmpty(); }));
            QCOMPARE(f.platform.sharedTexts,
                     QStringList{QStringLiteral("Dossier partagé Plivora : ") + link});
        }
    }

    void linksTabAndStandIn() {
        ScreensFixture f;
        f.signIn();
        Account account;
        account.folders = kFolderAndShares;
        account.serve(f.server);
        FolderScreen s(f);
        CardList* links = s.page->linksList();
        // These row pointers are read before anything below reloads the list. Later steps ask for
        // the row number again.
        const CardRow* first = links->rowAt(s.page->firstShareRow());
        const CardRow* second = links->rowAt(s.page->firstShareRow() + 1);
        QCOMPARE(first->icon, QStringLiteral("lock"));
        // An empty label is shown as "Partage".
        QCOMPARE(first->title, QStringLiteral("Partage"));
        QCOMPARE(first->subtitle,
                 QStringLiteral("Dossier : Impôts\nE-mail : ada@exemple.fr\n🔒 Protégé par mot de passe"));
        QCOMPARE(second->icon, QStringLiteral("link")); // "true" as a text is not a password
        QCOMPARE(second->title, QStringLiteral("Famille"));
        // Folder "404" is unknown, so its name falls back to "Dossier".
        QCOMPARE(second->subtitle, QStringLiteral("Dossier : Dossier\nLien public"));
        QCOMPARE(menuTexts(links, s.page->firstShareRow()),
                 (QStringList{"Copier le lien", "Modifier", "Révoquer le lien"}));
        QCOMPARE(s.page->foldersList()->rowAt(s.page->firstFolderRow())->subtitle,
                 QStringLiteral("2 catégorie(s) • 1 partage(s)"));
        auto snacks = f.recordSnacks();
        QVERIFY(trigger(links, s.page->firstShareRow(), QStringLiteral("Copier le lien")));
        QCOMPARE(f.platform.clipboard, QStringLiteral("https://x.test/s/aaaaaaaaaaaaaaaa"));
        QCOMPARE(snacks->join('|'), QStringLiteral("Lien copié."));
        // The share of an unknown folder is edited with a stand-in and its own id.
        QVERIFY(trigger(links, s.page->firstShareRow() + 1, QStringLiteral("Modifier")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        QCOMPARE(openDialog(f)->findChild<tk::SwitchRow*>()->isChecked(), false);
        int loads = s.page->loadCount();
        QVERIFY(clickIn(openDialog(f), QStringLiteral("Enregistrer")));
        QVERIFY(s.reloaded(loads));
        QCOMPARE(s.lastBody("shares.php").value("id"), QJsonValue("9"));
        // The folder returned keeps the id the share names, "404", and does not point to one of
        // the known folders.
        QCOMPARE(s.page->folderOf(s.page->shares()[1]),
                 Folder(QStringLiteral("404"), QStringLiteral("Dossier")));
        // Revoking asks nothing and reloads.
        loads = s.page->loadCount();
        QVERIFY(trigger(links, s.page->firstShareRow(), QStringLiteral("Révoquer le lien")));
        QVERIFY(s.reloaded(loads));
        QCOMPARE(s.lastBody("shares.php"), (QJsonObject{{"action", "delete"}, {"id", "s1"}}));
    }

    // Loads that fail, answers of the wrong shape, and a screen closed during its load.
    void loads_data() {
        // "second" answers the reload; the numbers are the folders and shares left on the screen
        // afterwards. The first load gave 1 and 2, so these numbers after a failure mean that the
        // old lists were kept.
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<int>("folders");
        QTest::addColumn<int>("shares");
        QTest::newRow("folders is an object")
            << QByteArray(R"({"ok":true,"folders":{"id":1},"shares":[]})") << true << 1 << 2;
        // The folders of this answer are valid and the shares are not. The screen ends with 0
        // folders and the 2 old shares, so the new folders are taken before the shares are read.
        QTest::newRow("shares hold a number")
            << QByteArray(R"({"ok":true,"folders":[],"shares":[1]})") << true << 0 << 2;
        // Missing or null lists count as empty ones and not as a failure, even when "ok" is false.
        QTest::newRow("missing keys") << QByteArray(R"({"ok":false,"error":"x"})") << false << 0 << 0;
        QTest::newRow("null lists") << QByteArray(R"({"ok":true,"folders":null,"shares":null})") << false << 0
                                    << 0;
        QTest::newRow("html") << QByteArray("<html>panne</html>") << true << 1 << 2;
    }
    void loads() {
        QFETCH(QByteArray, second);
        QFETCH(bool, fails);
        QFETCH(int, folders);
        QFETCH(int, shares);
        ScreensFixture f;
        f.signIn();
        Account account;
        account.folders = kFolderAndShares;
        account.serve(f.server);
        FolderScreen s(f);
        auto snacks = f.recordSnacks();
        // The handler reads the field when the request arrives, so the reload started by F5 gets
        // this answer.
        account.folders = second;
        const int loads = s.page->loadCount();
        QTest::keyClick(s.page->foldersList(), Qt::Key_F5);
        QVERIFY(s.reloaded(loads));
        QCOMPARE(s.page->folders().size(), folders);
        QCOMPARE(s.page->shares().size(), shares);
        QCOMPARE(snacks->size(), fails ? 1 : 0);
        if (fails)
            QVERIFY(snacks->first().startsWith(QStringLiteral("Chargement impossible : ")));
        if (folders == 0)
            QVERIFY(s.page->findChild<QWidget*>(QStringLiteral("NoFolderCard")));
        // Closed during a slow load: nothing is shown afterwards.
        account.foldersDelayMs = 300;
        // A list of the wrong shape would bring a message on an open screen, as the first row
        // shows. No new message can then be put down to the screen being closed.
        account.folders = R"({"ok":true,"folders":{}})";
        // The coroutine runs up to its first wait as soon as it is called, so the load is under
        // way when pop() closes the page. The task is kept and run to its end, which is when a
        // late message would appear.
        QCoro::Task<> lateLoad = s.page->_load();
        f.navigator()->pop();
        QVERIFY_TASK(runTask(std::move(lateLoad), 8s));
        QCOMPARE(snacks->size(), fails ? 1 : 0);
    }

    // Texts of megabytes in every list: the cards hold bounded texts, draw and hover without
    // measuring the whole value, and the records keep it whole for what is sent back.
    void hugeTexts_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("folder name") << QStringLiteral("folder");
        QTest::newRow("share label") << QStringLiteral("label");
        QTest::newRow("share url") << QStringLiteral("url");
        QTest::newRow("share e-mail") << QStringLiteral("email");
        QTest::newRow("category name") << QStringLiteral("category");
    }
    void hugeTexts() {
        QFETCH(QString, field);
        // The text starts with a right-to-left override and holds line breaks, so it tests the
        // length, the one-line title and the direction together. Its size is 1 + 8 + 10,000,000 +
        // 7 + 1,000, or 10,001,016 characters.
        const QString huge = QString(u'\u202E') + QStringLiteral("fdp.exe ") + QString(10'000'000, u'x') +
                             QStringLiteral("\nligne\n") + QString(1000, u'y');
        // Just the field under test gets the huge text. The keys "label" and "email" are also the
        // names in the request body, which the last check of the test relies on.
        auto valueFor = [&](const QString& key, const QString& normal) {
            return key == field ? huge : normal;
        };
        ScreensFixture f;
        f.signIn();
        Account account;
        const QJsonObject folder{
            {"id", 7}, {"name", valueFor("folder", "Impôts")}, {"category_ids", QJsonArray{"1"}}};
        const QJsonObject share{{"id", "s1"},
                                {"folder_id", "7"},
                                {"label", valueFor("label", "Famille")},
                                {"email", valueFor("email", "ada@exemple.fr")},
                                {"share_url", valueFor("url", "https://x.test/s/aaaaaaaaaaaaaaaa")}};
        account.folders =
            QJsonDocument(
                QJsonObject{{"ok", true}, {"folders", QJsonArray{folder}}, {"shares", QJsonArray{share}}})
                .toJson(QJsonDocument::Compact);
        account.categories =
            QJsonDocument(
                QJsonObject{{"ok", true},
                            {"categories", QJsonArray{QJsonObject{{"id", "1"},
                                                                  {"name", valueFor("category", "Factures")},
                                                                  {"document_count", 2}}}}})
                .toJson(QJsonDocument::Compact);
        account.serve(f.server);
        QList<CardList*> lists;
        QString kept;
        // Building either of these opens its screen, so they are optional and one of them is
        // filled in.
        std::optional<FolderScreen> folders;
        std::optional<CategoryScreen> categories;
        if (field == QLatin1String("category")) {
            // The page gets no categories to start with, so the huge name has to come from the
            // server; hence the wait for the list to fill.
            categories.emplace(f, QList<ScanCategory>{});
            QVERIFY(waitUntil([&] { return !categories->page->categories().isEmpty(); }, 8s));
            lists << categories->page->list();
            kept = categories->page->categories().first().name();
        } else {
            folders.emplace(f);
            QCOMPARE(folders->page->shares().size(), 1);
            lists << folders->page->foldersList() << folders->page->linksList();
            const Share& s = folders->page->shares().first();
            kept = field == QLatin1String("folder")  ? folders->page->folders().first().name()
                   : field == QLatin1String("label") ? s.label()
                   : field == QLatin1String("email") ? s.email()
                                                     : s.shareUrl();
        }
        QCOMPARE(kept.size(), huge.size()); // the record keeps the whole value
        // No label of the screen holds the whole value (the cards above the lists, the notice).
        QWidget* screen = categories ? static_cast<QWidget*>(categories->page) : folders->page;
        for (const QLabel* label : screen->findChildren<QLabel*>())
            QVERIFY2(label->text().size() <= 4000, qPrintable(label->objectName()));
        // Started after the loads, so the time spent receiving and parsing the answer is not
        // counted.
        GapProbe probe;
        for (CardList* list : lists) {
            QVERIFY(cardsBounded(list));
            paintAndHover(list);
            // A right-to-left override does not turn the name around where it is shown.
            for (int i = 0; i < list->rowCount(); ++i)
                if (const CardRow* row = list->rowAt(i); !row->widget)
                    QVERIFY(!row->title.contains(QChar(0x202E)) && !row->subtitle.contains(QChar(0x202E)));
        }
        const qint64 painted = probe.clock.elapsed();
        QVERIFY(waitUntil([&] { return probe.last > painted; })); // the gap after the paint is counted
        // The gap is reported and not compared with a limit, as it depends on the machine. The
        // test itself fails on the size of the texts.
        qInfo("%s: longest UI-thread gap while painting and hovering %lld ms", qPrintable(field),
              probe.longest);
        // The share form has fields for these two values, so the other rows end here.
        if (field != QLatin1String("label") && field != QLatin1String("email"))
            return;
        // The share dialog shows the start of the value; saved unedited, the whole value goes back.
        QVERIFY(
            trigger(folders->page->linksList(), folders->page->firstShareRow(), QStringLiteral("Modifier")));
        QVERIFY(waitUntil([&] { return openDialog(f) != nullptr; }));
        const QString name =
            field == QLatin1String("label") ? QStringLiteral("ShareLabel") : QStringLiteral("ShareEmail");
        QVERIFY(openDialog(f)->findChild<tk::TextField*>(name)->text().size() <= 1000);
        const int loads = folders->page->loadCount();
        QVERIFY(clickIn(openDialog(f), QStringLiteral("Enregistrer")));
        QVERIFY(folders->reloaded(loads));
        // Had the shortened text in the field been sent, saving without an edit would cut the
        // stored value. The size shows that an untouched field sends back the value of the record.
        QCOMPARE(folders->lastBody("shares.php").value(field).toString().size(), huge.size());
    }

    // The home screen's entries open the screens and the home screen reloads when they close.
    void homeEntries() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Account account;
        account.categories = categoriesJson({"1"});
        account.serve(f.server);
        auto* home = new HomePage(f.api, std::make_shared<ShellNavigation>());
        // Points the update check at the loopback server, whose handler has no such path and
        // answers 404, so the test does not depend on an outside address.
        home->setUpdateManifestUrl(QUrl(f.server.baseUrl().toString() + QStringLiteral("/none.json")));
        f.mount(home);
        QVERIFY(waitUntil([&] { return home->loadCount() >= 1; }, 8s));
        for (const QString& entry :
             {QStringLiteral("Gérer les catégories"), QStringLiteral("Dossiers et partages")}) {
            // Read before the screen is opened, so that the reload after it closes is the one the
            // last wait of the loop sees.
            const int loads = home->loadCount();
            QVERIFY2(clickIn(home, entry), qPrintable(entry));
            QVERIFY(waitUntil([&] { return f.navigator()->depth() == 2; }));
            tk::Page* top = f.navigator()->top();
            // "Gérer les catégories" starts with "G" and "Dossiers et partages" does not, which
            // tells the two expected pages apart.
            QVERIFY(entry.startsWith(u'G') ? qobject_cast<CategoryPage*>(top) != nullptr
                                           : qobject_cast<FolderSharingPage*>(top) != nullptr);
            // Closed once its first load has ended.
            QVERIFY(waitUntil([&] {
                if (auto* categories = qobject_cast<CategoryPage*>(top))
                    return categories->refreshCount() >= 1;
                return qobject_cast<FolderSharingPage*>(top)->loadCount() >= 1;
            }));
            f.navigator()->pop();
            QVERIFY(waitUntil([&] { return home->loadCount() > loads; }, 8s));
        }
        // The category screen refreshes after the folders screen closes.
        home->_manageCategories();
        // Looked up right after the call, so _manageCategories() has to push the page before it
        // first suspends. The same holds for _openFolders() below.
        auto* categories = qobject_cast<CategoryPage*>(f.navigator()->top());
        QVERIFY(categories);
        QVERIFY(waitUntil([&] { return categories->refreshCount() >= 1; }));
        // Taken after the first refresh has ended, so a higher number can be put down to the
        // return from the folder screen.
        const int refreshes = categories->refreshCount();
        categories->_openFolders();
        QVERIFY(qobject_cast<FolderSharingPage*>(f.navigator()->top()));
        f.navigator()->pop();
        QVERIFY(waitUntil([&] { return categories->refreshCount() > refreshes; }));
    }
};

// Provides main() with a QApplication, which widgets need. The moc file is included because the
// class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TstScreensCategories)
#include "tst_screens_categories.moc"
