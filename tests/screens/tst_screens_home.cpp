// The home screen: the library load as the screen runs it (its merge is tested without a widget in
// tests/library), the grouping and counts of the categories tab, the dates, the views, the account
// sheet and the sign-out.
#include "screens_fixture.h"

#include "auth.h"
#include "main.h"
#include "pdf_fixtures.h"
#include "pdf_tools_page.h"
#include "screens/account_sheet.h"
#include "screens/document_page.h"

#include "screens/home_page.h"
#include "services/document_store.h"
#include "services/ocr_service.h"
#include "shell_navigation.h"
#include "update_dialog.h"
#include <toolkit/linear_progress.h>

#include <toolkit/entry_list.h>
#include <toolkit/list_entry.h>
#include <toolkit/list_item.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/overlay_host.h>

#include <QDropEvent>
#include <QJsonArray>
#include <QLabel>
#include <QMimeData>
#include <QSignalSpy>

namespace {

// Used both for the signed-in session and for the stored history. The two must agree, because the
// store keeps documents per owner and the screen would not find those of another address.
const QString kEmail = QStringLiteral("ana@exemple.fr");

// The account service's library: categories.php and documents.php answer from these fields.
struct Library {
    int categoriesStatus = 200;
    QByteArray categoriesBody = R"({"ok":true,"categories":[]})";
    int documentsStatus = 200;
    QByteArray documentsBody = R"({"ok":true,"documents":[]})";
    QByteArray documentPostBody = R"({"ok":true})";
    int documentPostDelayMs = 0;
    int documentsDelayMs = 0;

    // The handler captures this object and reads its fields at each request. A test can therefore
    // change a body after serve(), as views() does between its two screens, and the Library has to
    // stay alive while requests can come in.
    void serve(LoopbackServer& server) {
        server.setHandler([this](const RecordedRequest& request) {
            if (request.path == "categories.php")
                return ScriptedReply::json(categoriesStatus, categoriesBody);
            // Tested before the general documents.php case, which would otherwise answer a POST
            // with the list and its delay. The status is always 200 here, so a refusal is
            // expressed by ok:false in the body.
            if (request.path == "documents.php" && request.method == "POST") {
                ScriptedReply reply = ScriptedReply::json(200, documentPostBody);
                reply.headDelayMs = documentPostDelayMs;
                return reply;
            }
            if (request.path == "upload_document.php")
                return ScriptedReply::json(200, R"({"ok":true,"files":2})");
            if (request.path == "documents.php") {
                ScriptedReply reply = ScriptedReply::json(documentsStatus, documentsBody);
                reply.headDelayMs = documentsDelayMs;
                return reply;
            }
            if (request.path == "auth_logout.php")
                return ScriptedReply::json(200, R"({"ok":true})");
            // Also the answer for none.json, the manifest address that HomeScreen sets, so the
            // update check finds no version to offer.
            return ScriptedReply::json(404, R"({"ok":false,"error":"not_found"})");
        });
    }
};

// Builds a document from the few values a test cares about. The created text must be one that
// DateTime::parse accepts, because its result is dereferenced without a check.
ScannedDocument doc(const QString& id, const QString& name, const QString& pdf = {},
                    const QStringList& images = {}, std::optional<QString> categoryId = {},
                    std::optional<QString> categoryName = {},
                    const QString& created = QStringLiteral("2024-03-05T10:00:00.000"), int remotePages = 0) {
    ScannedDocument::Fields fields;
    fields.id = id;
    fields.name = name;
    fields.pdfPath = pdf;
    fields.imagePaths = images;
    fields.categoryId = std::move(categoryId);
    fields.categoryName = std::move(categoryName);
    fields.createdAt = *DateTime::parse(created);
    // A document with neither a PDF nor images exists only on the server. doc("a", "a") is
    // therefore remote only, while one given a PDF path is not.
    fields.remoteOnly = pdf.isEmpty() && images.isEmpty();
    for (int i = 1; i <= remotePages; ++i)
        fields.remotePages.append(QJsonObject{{"page_number", i}});
    return ScannedDocument(fields);
}

// Stores `documents` as the account's history, in this order.
void storeHistory(const QList<ScannedDocument>& documents, const QString& email = kEmail) {
    // Writes through a store of its own, so it has to run before the screen is built: the screen's
    // first load reads what is stored by then. An empty email writes to the anonymous history.
    DocumentStore store;
    store.setOwnerEmail(email);
    // Saved from last to first, since the latest saved document comes first in the history. For A,
    // B the store receives B and then A.
    for (auto it = documents.crbegin(); it != documents.crend(); ++it)
        QVERIFY_TASK(runTask(store.saveDocument(*it)));
}

// A home screen mounted in the fixture's window. The struct does not delete the page, and page is
// a plain pointer that dangles once the navigator drops the screen, so tests that close it watch
// it through a QPointer.
struct HomeScreen {
    ScreensFixture& f;
    HomePage* page;

    // Returns once the first load is over, so a test can read the lists at once. With waitForLoad
    // false the load is still under way on return, for tests that act during it.
    explicit HomeScreen(ScreensFixture& fixture, bool waitForLoad = true) : f(fixture) {
        page = new HomePage(f.api, std::make_shared<ShellNavigation>());
        // Set before the page is mounted, because the first show is what starts the countdown to
        // the update check. The check then goes to the loopback server.
        page->setUpdateManifestUrl(QUrl(f.server.baseUrl().toString() + QStringLiteral("/none.json")));
        f.mount(page);
        if (waitForLoad)
            QVERIFY(waitUntil([&] { return page->loadCount() >= 1; }, 8s));
    }
    // The count is taken before _load(), so a load that ends quickly is still noticed. Returns
    // false when no load ends within 8 seconds.
    bool reload() {
        const int before = page->loadCount();
        page->_load();
        return waitUntil([&] { return page->loadCount() > before; }, 8s);
    }
    // Lists the rows as they stand now: a closed group gives only its header, and a row without a
    // title gives an empty string, which keeps the indices equal to the row numbers.
    QStringList rowTitles(tk::EntryList* list) const {
        QStringList titles;
        for (int row = 0; row < list->rowCount(); ++row)
            titles << list->itemAt(row)->title;
        return titles;
    }
};

// The elements are JSON objects already separated by commas, without brackets. They are inserted
// as they are, so the caller is responsible for valid JSON.
QByteArray documentsJson(const QByteArray& elements) {
    return R"({"ok":true,"documents":[)" + elements + "]}";
}

} // namespace

// Tests that mount a screen prepare in a fixed order: the session and the stored history, then the
// server's answers, then the screen. Mounting starts the first load, which reads all of them, so
// anything prepared later would be seen only by the next load.
class TstScreensHome : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before each test function and each data row. The update service keeps its
    // state for the whole process, so without the reset a check made by one test would affect the
    // next.
    void init() { UpdateService::resetForNewRun(); }

    void anonymousScopeWithoutEmail() {
        ScreensFixture f;
        // Writes the token alone, where signIn() is given an address too. The session is valid but
        // has no owner, which is the case that falls back to the anonymous scope.
        QVERIFY_TASK(runTask(CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), "tok")));
        // Stored under the empty address. The screen lists this one document only if it reads that
        // same scope.
        storeHistory({doc("z", "Sans compte")}, QString());
        Library library;
        library.serve(f.server);
        HomeScreen s(f);
        QCOMPARE(s.page->store().ownerEmail(), QString());
        QCOMPARE(s.page->store()._scope(), QStringLiteral("anonymous"));
        QCOMPARE(s.page->documents().size(), 1);
    }

    // Each row is an answer the load cannot use: not JSON, JSON whose documents field is not an
    // array, an error status, or a valid list that comes too late. The stored document must be
    // shown in each case.
    void badServerNeverBlocks_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("delayMs");
        QTest::newRow("garbage") << 200 << QByteArray("\x01\x02garbage") << 0;
        QTest::newRow("HTML") << 200 << QByteArray("<html><body>Maintenance</body></html>") << 0;
        QTest::newRow("wrong types") << 200 << QByteArray(R"({"ok":true,"documents":{"a":1}})") << 0;
        QTest::newRow("documents is a string") << 200 << QByteArray(R"({"ok":true,"documents":"x"})") << 0;
        QTest::newRow("error 503") << 503 << QByteArray(R"({"ok":false})") << 0;
        QTest::newRow("slow past the limit") << 200 << QByteArray(R"({"ok":true,"documents":[]})") << 2500;
    }
    void badServerNeverBlocks() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(int, delayMs);
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        storeHistory({doc("keep", "Gardé")});
        Library library;
        library.documentsStatus = status;
        library.documentsBody = body;
        library.documentsDelayMs = delayMs;
        library.serve(f.server);
        // The event loop keeps turning while the load waits.
        int ticks = 0;
        // Started before the screen is built, because the HomeScreen constructor is where the test
        // waits for the load. At one tick per 20 ms, more than 20 ticks means the event loop kept
        // running for over 400 ms of the slow load.
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        HomeScreen s(f);
        QCOMPARE(s.page->documents().size(), 1);
        QCOMPARE(s.page->documents().first().name(), QStringLiteral("Gardé"));
        if (delayMs > 0)
            QVERIFY(ticks > 20);
    }

    void closedDuringLoadIsNotUpdated() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.documentsDelayMs = 400;
        library.documentsBody = documentsJson(R"({"client_id":"n","title":"Nouveau"})");
        library.serve(f.server);
        // Does not wait for the load, so that the page can be closed in the middle of it.
        HomeScreen s(f, false);
        QPointer<HomePage> page(s.page);
        // Once the request has been recorded the load is certain to be waiting for its answer.
        // That answer is held for 400 ms, and the 700 ms wait after the page is dropped lets it
        // arrive with no page left.
        QVERIFY(waitUntil([&] { return f.server.count("documents.php") == 1; }));
        f.navigator()->replaceAll(new tk::Page);
        QTest::qWait(700);
        QVERIFY(!page); // gone, and nothing crashed while the answer came
    }

    void grouping_data() {
        QTest::addColumn<QList<ScannedDocument>>("documents");
        // One list per category, in category order, holding positions in the documents column. A
        // further list at the end holds the documents without a category, and it is absent when
        // there are none.
        QTest::addColumn<QList<QList<int>>>("groups");
        const QList<ScanCategory> cats{ScanCategory("1", " Factures ", 0), ScanCategory("2", "Santé", 0)};
        QTest::newRow("none") << QList<ScannedDocument>{} << QList<QList<int>>{{}, {}};
        // The id is compared without its surrounding spaces: " 2 " matches category 2, so document
        // 0 goes to the second list.
        QTest::newRow("by id") << QList<ScannedDocument>{doc("a", "a", {}, {}, QStringLiteral(" 2 "))}
                               << QList<QList<int>>{{}, {0}};
        // No category has the id 9, so the name decides. "factures  " and " Factures " are equal
        // once trimmed and compared without regard to case.
        QTest::newRow("by name when the id names nothing")
            << QList<ScannedDocument>{doc("a", "a", {}, {}, QStringLiteral("9"),
                                          QStringLiteral("factures  "))}
            << QList<QList<int>>{{0}, {}};
        // Document 0 has no id and a name that matches nothing, so it lands in the extra third
        // list. Document 1 matches category 1 by its id.
        QTest::newRow("no match: without category")
            << QList<ScannedDocument>{doc("a", "a", {}, {}, std::nullopt, QStringLiteral("Voyages")),
                                      doc("b", "b", {}, {}, QStringLiteral("1"))}
            << QList<QList<int>>{{1}, {}, {0}};
        // The id points to Factures and the name to Santé. The document goes to the first group
        // only, so the name is not consulted once the id has matched.
        QTest::newRow("id wins over name")
            << QList<ScannedDocument>{doc("a", "a", {}, {}, QStringLiteral("1"), QStringLiteral("Santé"))}
            << QList<QList<int>>{{0}, {}};
    }
    void grouping() {
        QFETCH(QList<ScannedDocument>, documents);
        QFETCH(QList<QList<int>>, groups);
        // The order matters: the expected lists are matched to these categories by position.
        const QList<ScanCategory> cats{ScanCategory("1", " Factures ", 0), ScanCategory("2", "Santé", 0)};
        const QList<HomePage::CategoryGroup> result = HomePage::_groupByCategory(documents, cats);
        // Compared before the loop, which indexes both lists with the same i.
        QCOMPARE(result.size(), groups.size());
        for (int i = 0; i < result.size(); ++i) {
            QCOMPARE(result[i].documents, groups[i]);
            // With two categories, groups 0 and 1 carry one, and a third group, if present, has
            // none. That is how the group without a category is recognised.
            QCOMPARE(result[i].category.has_value(), i < cats.size());
        }
    }

    void formatDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The date shown is the one written in the text. The two UTC rows lie on either side of
        // midnight, so a conversion to another time zone could move them to the neighbouring day.
        // Day and month are padded to two digits but the year is not: 0999 is shown as 999.
        QTest::newRow("local") << "2024-03-05T10:00:00.000"
                               << "05/03/2024";
        QTest::newRow("UTC before midnight") << "2024-12-31T23:59:59.999Z"
                                             << "31/12/2024";
        QTest::newRow("UTC after midnight") << "2025-01-01T00:00:00.000Z"
                                            << "01/01/2025";
        QTest::newRow("short year") << "0999-07-14T12:00:00.000"
                                    << "14/07/999";
    }
    void formatDate() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(HomePage::_formatDate(*DateTime::parse(text)), shown);
    }

    // Shows two screens in turn on the same session, the first with an empty library and the
    // second with two documents.
    void views() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.serve(f.server);
        {
            HomeScreen empty(f);
            // Three rows come before the documents: a header, the tools card without a title, and
            // a second header. The first document, or the message that there is none, is therefore
            // row 3.
            QCOMPARE(empty.rowTitles(empty.page->homeList()),
                     (QStringList{"Outils PDF", "", "Scans récents", "Aucun scan pour le moment"}));
            QVERIFY(f.root->findChild<QWidget*>("NoCategoryCard"));
            QCOMPARE(empty.page->categoriesList()->rowCount(),
                     2); // header and the empty card, no "Sans catégorie"
            QCOMPARE(empty.page->versionLabel()->text(), QStringLiteral("v1.0.0"));
            // Drops the first screen, so that the lists found from here on belong to the second
            // one, which loads with the new answers.
            f.navigator()->replaceAll(new tk::Page);
        }
        library.categoriesBody =
            R"({"ok":true,"categories":[{"id":"1","name":"Factures"},{"id":"2","name":"Vide"}]})";
        // The older document is sent first, so newest first cannot come from the server's order.
        // The second one names a category, Voyages, that the account does not have: the home list
        // still shows that name, while the categories tab counts the document under "Sans
        // catégorie".
        library.documentsBody = documentsJson(
            R"({"client_id":"old","title":"Ancien","category_id":"1","created_at":"2023-01-02T08:00:00.000","page_count":5},)"
            R"({"client_id":"new","title":"Récent","category_name":"Voyages","created_at":"2024-06-07T08:00:00.000"})");
        HomeScreen s(f);
        tk::EntryList* home = s.page->homeList();
        QCOMPARE(home->itemAt(3)->title, QStringLiteral("Récent")); // newest first
        QCOMPARE(home->itemAt(3)->subtitle, QStringLiteral("Voyages • 0 page(s) • 07/06/2024"));
        // The server gives this document a page_count of 5, but the home list shows 0 pages,
        // unlike the categories tab checked further down.
        QCOMPARE(home->itemAt(4)->subtitle, QStringLiteral("Factures • 0 page(s) • 02/01/2023"));
        QVERIFY(home->itemAt(4)->arrow);
        tk::EntryList* cats = s.page->categoriesList();
        QCOMPARE(s.rowTitles(cats), (QStringList{"", "Factures", "Vide", "Sans catégorie"}));
        QCOMPARE(cats->itemAt(1)->subtitle, QStringLiteral("1 document(s)"));
        QCOMPARE(cats->itemAt(3)->subtitle, QStringLiteral("1 document(s)"));
        QVERIFY(!cats->isGroupExpanded(1));
        // Opening the group at row 1 inserts its document at row 2 and pushes "Vide" from row 2 to
        // row 3. The second toggle, on row 3, therefore opens "Vide", and the message of the empty
        // category appears at row 4.
        cats->toggleGroup(1);
        QCOMPARE(cats->itemAt(2)->title, QStringLiteral("Ancien"));
        QCOMPARE(cats->itemAt(2)->subtitle,
                 QStringLiteral("5 page(s) • 02/01/2023")); // the server's pages here
        QCOMPARE(cats->itemAt(2)->icon, QStringLiteral("picture_as_pdf"));
        cats->toggleGroup(3);
        QCOMPARE(cats->itemAt(4)->title, QStringLiteral("Aucun document dans cette catégorie."));
        // An open group stays open across a reload, and the keyboard on the document it was on.
        s.page->navigationBar()->select(1);
        QVERIFY(waitUntil([&] { return s.page->tabIndex() == 1 && cats->isVisible(); }));
        f.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        QVERIFY(s.reload());
        QVERIFY(cats->isGroupExpanded(1));
        cats->setFocus(Qt::TabFocusReason);
        // Row 2 is "Ancien" because the group above it is still open. After the reload the current
        // row is checked by its title, so the test follows the document and not a row number.
        cats->setCurrentIndex(cats->model()->index(2, 0));
        QCOMPARE(cats->itemAt(cats->currentIndex().row())->title, QStringLiteral("Ancien"));
        QVERIFY(s.reload());
        QVERIFY(cats->isGroupExpanded(1));
        QVERIFY(cats->hasFocus());
        QCOMPARE(cats->itemAt(cats->currentIndex().row())->title, QStringLiteral("Ancien"));
    }

    // Follows loadCount through each action: 1 after the first show, 2 on selecting the categories
    // tab, 3 on selecting it again, still 3 on going back to the first tab, and 4 on returning to
    // the foreground.
    void tabsReload() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.serve(f.server);
        HomeScreen s(f);
        const int before = f.server.count("documents.php");
        s.page->navigationBar()->select(1);
        QVERIFY(waitUntil(
            [&] { return f.server.count("documents.php") == before + 1 && s.page->loadCount() == 2; }));
        QCOMPARE(s.page->tabIndex(), 1);
        s.page->navigationBar()->select(1); // already selected: loads again
        QVERIFY(waitUntil([&] { return s.page->loadCount() == 3; }));
        s.page->navigationBar()->select(0);
        // Nothing can be waited for when no load is expected, so the event loop gets 100 ms in
        // which an unwanted one could show up.
        QTest::qWait(100);
        QCOMPARE(s.page->loadCount(), 3);
        // Back in the foreground after another application had the focus.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        // The signals are emitted by hand, so no real change of window is needed. The first Active
        // follows no Inactive and should not count as a return. Only the Active after this line
        // should start a load.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(waitUntil([&] { return s.page->loadCount() == 4; }));
    }

    void syncSummary_data() {
        QTest::addColumn<bool>("withDocument");
        QTest::addColumn<QByteArray>("postBody");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing to send")
            << false << QByteArray() << "Synchronisation terminée : 0/0 document(s).";
        // The refusal comes with status 200, so the message depends on the ok field, and its last
        // part is the server's own error text.
        QTest::newRow("refused") << true << QByteArray(R"({"ok":false,"error":"Quota dépassé"})")
                                 << "Synchronisation impossible : Quota dépassé";
    }
    void syncSummary() {
        QFETCH(bool, withDocument);
        QFETCH(QByteArray, postBody);
        QFETCH(QString, message);
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        // The file on disk matters: a document with a PDF path is not remote only, so the
        // synchronisation has something to send.
        if (withDocument)
            storeHistory({doc("s", "À envoyer", f.home.writeFile("s.pdf", "%PDF"))});
        Library library;
        library.documentPostBody = postBody;
        library.serve(f.server);
        HomeScreen s(f);
        // Recording starts before the click, so the message cannot be missed.
        auto snacks = f.recordSnacks();
        s.page->_showAccount();
        QVERIFY(waitUntil([&] { return s.page->accountSheet() != nullptr; }));
        AccountSheet* sheet = s.page->accountSheet();
        QCOMPARE(sheet->emailLabel()->text(), kEmail);
        // Read just before the click, so the extra load counted below is the one that follows the
        // synchronisation.
        const int loads = s.page->loadCount();
        sheet->syncButton()->click();
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(), message);
        QVERIFY(waitUntil([&] { return s.page->loadCount() == loads + 1; })); // then the library reloads
        QVERIFY(s.page->accountSheet());                                      // the sheet stays open
    }

    // The import: a named header action reached by the keyboard, Ctrl+I opens the PDF picker, and a
    // drop that holds a file other than a PDF is refused with its name.
    void importActionAndRefusedDrop() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.serve(f.server);
        HomeScreen s(f);
        auto* button = s.page->findChild<QWidget*>(QStringLiteral("HomeImportButton"));
        QVERIFY(button);
        QCOMPARE(button->accessibleName(), QStringLiteral("Importer des PDF"));
        QCOMPARE(button->toolTip(), QStringLiteral("Importer des PDF"));
        QVERIFY(button->focusPolicy() & Qt::TabFocus);
        // The page itself takes the focus, so the shortcut is tried without any control of the
        // page being focused.
        s.page->setFocus();
        QTest::keyClick(s.page, Qt::Key_I, Qt::ControlModifier);
        QVERIFY(waitUntil([&] { return f.platform.pickerExtensions.size() == 1; }));
        QCOMPARE(f.platform.pickerExtensions.first(), QStringLiteral("pdf"));

        auto snacks = f.recordSnacks();
        // Taken before the drop. An unchanged count afterwards rules out both a POST describing
        // a.pdf and a reload of the list.
        const int listed = f.server.count("documents.php");
        QMimeData data;
        // One PDF and one text file in the same drop. The unwanted file refuses the whole drop, so
        // a.pdf is not imported either.
        data.setUrls({QUrl::fromLocalFile(f.home.writeFile("in/a.pdf", "%PDF-1.4")),
                      QUrl::fromLocalFile(f.home.writeFile("in/note.txt", "texte"))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.page, &enter);
        // The drag is accepted although it holds a text file. The refusal comes at the drop, where
        // the user can be told which file is the cause.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.page, &drop);
        QVERIFY(waitUntil([&] { return !snacks->isEmpty(); }));
        QCOMPARE(snacks->first(), QStringLiteral("Seuls des PDF peuvent être importés : « note.txt »."));
        QVERIFY(!s.page->isImporting());
        QCOMPARE(f.server.count("documents.php"), listed); // nothing described, nothing sent
        QCOMPARE(f.server.count("upload_document.php"), 0);
    }

    // A PDF dropped on the screen is imported: the progress line while it is sent, then the count in a
    // snack, the line gone and the library loaded again (what is sent, and the refusals, are in
    // tst_document_import).
    void droppedPdfImportedThenLibraryReloaded() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.documentPostDelayMs = 600; // holds the import at its upload, its progress shown
        library.serve(f.server);
        HomeScreen s(f);
        auto snacks = f.recordSnacks();
        const int loads = s.page->loadCount();
        // The file name becomes the title without its extension: "Avis d'imposition.pdf" must be
        // described as "Avis d'imposition", apostrophe included.
        const QString pdf = PdfFixtures::save(f.home.path() + "/in/Avis d'imposition.pdf",
                                              PdfFixtures::textDocument({"Avis d'imposition 2026"}));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(pdf)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.page, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s.page, &drop);
        QVERIFY(drop.isAccepted());
        // Checked right after sendEvent() returns, with no event loop in between: the import has
        // to be marked as running from within the drop handler.
        QVERIFY(s.page->isImporting());
        // documents.php receives the GET that lists the library as well as the POST that describes
        // an import, so only the POST requests count. The list is rebuilt at each call and follows
        // new requests.
        const auto described = [&] {
            QList<RecordedRequest> posts;
            for (const RecordedRequest& request : f.server.requests("documents.php"))
                if (request.method == "POST")
                    posts << request;
            return posts;
        };
        // The POST is recorded when it arrives, while its answer is held for 600 ms. The checks on
        // the progress line below have to fall within that time.
        QVERIFY(waitUntil([&] { return described().size() == 1; }, 30s));
        QVERIFY(s.page->importStatus()->isVisible());
        QCOMPARE(s.page->importStatus()->text(), QStringLiteral("Import : 1 / 1 — page 1 / 1"));
        QVERIFY(s.page->importProgress()->value() < 0); // its page drawn, it is being sent: busy

        // Both conditions are needed: the import has ended, and a load has finished since the
        // count taken before the drop.
        QVERIFY(waitUntil([&] { return !s.page->isImporting() && s.page->loadCount() > loads; }, 30s));
        QVERIFY(!s.page->importStatus()->isVisible());
        QCOMPARE(*snacks, QStringList{QStringLiteral("Import : 1 / 1")});
        QCOMPARE(described().first().json().value("title").toString(), QStringLiteral("Avis d'imposition"));
        int uploads = 0;
        for (const RecordedRequest& request : f.server.requests("upload_document.php"))
            uploads += request.method == "POST" ? 1 : 0;
        QCOMPARE(uploads, 1);
        // The library is read again once the files are sent.
        const QList<RecordedRequest>& requests = f.server.requests();
        // Ends as the position of the last upload. The count of exactly one upload checked above
        // ensures that it does not stay at -1, which would make the next loop start from the first
        // request and accept the list read at the opening.
        qsizetype uploaded = -1;
        for (qsizetype i = 0; i < requests.size(); ++i)
            if (requests[i].path == "upload_document.php" && requests[i].method == "POST")
                uploaded = i;
        bool listedAfter = false;
        // The order of the requests is what counts: a list read before the upload ended would not
        // contain the imported document.
        for (qsizetype i = uploaded + 1; i < requests.size(); ++i)
            listedAfter |= requests[i].path == "documents.php" && requests[i].method == "GET";
        QVERIFY(listedAfter);
    }

    void sheetLinkAndPassword() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.serve(f.server);
        HomeScreen s(f);
        s.page->_showAccount();
        QVERIFY(waitUntil([&] { return s.page->accountSheet() != nullptr; }));
        s.page->accountSheet()->websiteButton()->click();
        QVERIFY(waitUntil([&] { return f.platform.openedUrls.size() == 1; }));
        QCOMPARE(f.platform.openedUrls.first(), Settings::websiteUrl());
        s.page->accountSheet()->passwordButton()->click();
        // The password page must be the top route itself, which is also why the overlay count is
        // checked right after it.
        QVERIFY(waitUntil([&] { return qobject_cast<ChangePasswordPage*>(f.navigator()->top()); }));
        QCOMPARE(f.root->overlays()->count(), 0); // the page is not hidden under the sheet
        // The change goes to the API client with the current password first.
        f.server.enqueue("auth_change_password.php", ScriptedReply::json(200, R"({"ok":true})"));
        auto* change = qobject_cast<ChangePasswordPage*>(f.navigator()->top());
        change->currentField()->setText("ancien mdp");
        change->newField()->setText("nouveau mdp");
        change->confirmField()->setText("nouveau mdp");
        change->submitButton()->click();
        // A successful change closes the page by itself. The request is inspected only then, when
        // it has certainly been sent.
        QVERIFY(waitUntil([&] { return !qobject_cast<ChangePasswordPage*>(f.navigator()->top()); }));
        // Compared byte by byte, so the order of the two fields is fixed as well. The confirmation
        // is not sent: it serves only the check on the form.
        QCOMPARE(f.server.firstRequest("auth_change_password.php").body,
                 QByteArray(R"({"current_password":"ancien mdp","new_password":"nouveau mdp"})"));
        // Back on the home screen, the sheet is there again.
        QVERIFY(
            waitUntil([&] { return s.page->accountSheet() != nullptr && f.root->overlays()->count() == 1; }));
    }

    // The screens of app/'s top that the home screen opens through ShellNavigation (the categories and
    // folders are in tst_screens_categories, the password change above): the update check two seconds
    // after the first show, and the PDF tools.
    // The home screen closed while a scan of its library is being read: the reading ends with it and
    // leaves no text and no attempt behind.
    void closedWhileReadingAScan() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        const QString pdf =
            PdfFixtures::save(f.home.documentsPath() + "/scan.pdf",
                              PdfFixtures::scannedTextDocument({"Facture", "Quittance", "Relevé"}));
        // Stored before the screen is built. The screen finds a local scan without text in its
        // library and starts to read it by itself, with no action from the test.
        storeHistory({doc("scan", "Scan", pdf)});
        Library library;
        library.serve(f.server);
        HomeScreen s(f);
        // This shared pointer keeps the service alive after the page is gone, so its state can
        // still be asked for below.
        const std::shared_ptr<OcrService> ocr = s.page->ocr();
        QVERIFY(waitUntil([&] { return ocr->isRecognising(); }, 20s));
        // Deleted directly instead of through the navigator, so the page's destructor has run when
        // the next line executes: closing the service must be part of it and not of a later event.
        // s.page must not be used after this.
        delete s.page;
        QVERIFY(ocr->isClosed());
        // Closing does not have to interrupt the page being read at once, so the end of the
        // reading is waited for before the storage is inspected.
        QVERIFY(waitUntil([&] { return !ocr->isRecognising(); }, 20s));
        // A new store reads what was really written, independently of anything the deleted page
        // kept in memory.
        DocumentStore store;
        store.setOwnerEmail(kEmail);
        const auto stored = runTask(store.loadDocuments());
        QVERIFY_TASK(stored);
        QCOMPARE(stored.value->size(), 1);
        const auto texts = runTask(store.loadRecognisedTexts(*stored.value));
        QVERIFY_TASK(texts);
        QVERIFY(texts.value->isEmpty());
        // The key itself must be missing. An entry that holds an empty text would count as an
        // attempt and fail here.
        QVERIFY(!f.home.preferences().contains(store._recognisedKey()));
    }

    // A scan's document screen opened while the scan is being read: its text appears there once read.
    void documentShownWhileItsScanIsRead() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        const QString pdf = PdfFixtures::save(f.home.documentsPath() + "/scan.pdf",
                                              PdfFixtures::scannedTextDocument({"Quittance de loyer"}));
        storeHistory({doc("scan", "Scan", pdf)});
        Library library;
        library.serve(f.server);
        HomeScreen s(f);
        // Opening the document only once the reading has begun is what makes the case: the screen
        // starts without text and has to receive it later.
        QVERIFY(waitUntil([&] { return s.page->ocr()->isRecognising(); }, 20s));
        s.page->_openDocument(s.page->documents().first());
        DocumentPage* page = nullptr;
        QVERIFY(
            waitUntil([&] { return (page = qobject_cast<DocumentPage*>(f.navigator()->top())) != nullptr; }));
        QVERIFY(page->recognisedText().isEmpty());
        // Looks for a single word in either case, since recognised text need not match the printed
        // line exactly. On failure the text read so far is printed.
        QVERIFY2(
            waitUntil([&] { return page->recognisedText().contains("loyer", Qt::CaseInsensitive); }, 60s),
            qPrintable(page->recognisedText()));
    }

    void updateCheckAndPdfTools() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.serve(f.server);
        // One patch above the 1.0.0 that views() finds in the version label, so the check has an
        // update to offer.
        f.server.enqueue("app-version.json", ScriptedReply::json(200, R"({"latest_version":"1.0.1"})"));
        // Built by hand because HomeScreen would point the check at none.json, for which there is
        // no version.
        auto* home = new HomePage(f.api, std::make_shared<ShellNavigation>());
        home->setUpdateManifestUrl(QUrl(f.server.baseUrl().toString() + QStringLiteral("/app-version.json")));
        f.mount(home);
        UpdateDialog* dialog = nullptr;
        // The 8 seconds leave room for the delay before the check, the request and the opening of
        // the dialog. The assignment inside the condition keeps the dialog found for the lines
        // after it.
        QVERIFY(
            waitUntil([&] { return (dialog = f.root->findChild<UpdateDialog*>()) && dialog->isOpen(); }, 8s));
        dialog->close();
        // Closing the dialog ends the check a little later. Waiting for it keeps a running check
        // out of the navigation that follows.
        QVERIFY(waitUntil([&] { return !UpdateService::isRunning(); }));

        auto* entry = home->findChild<QWidget*>(QStringLiteral("HomePdfTools"))->findChild<tk::ListEntry*>();
        QVERIFY(entry);
        QTest::mouseClick(entry, Qt::LeftButton);
        QVERIFY(waitUntil([&] { return qobject_cast<PdfToolsPage*>(f.navigator()->top()) != nullptr; }));
        QCOMPARE(f.navigator()->depth(), 2);
    }

    void signOutLeavesNothingBehind() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        Library library;
        library.serve(f.server);
        // A route below the gate. The final depth of 1 then proves that signing out replaced the
        // whole stack and not just its top.
        f.navigator()->push(new tk::Page(QStringLiteral("plus ancien")));
        const QUrl noManifest(f.server.baseUrl().toString() + QStringLiteral("/none.json"));
        // The gate calls this builder once it has settled, so the URL is captured by value and the
        // fixture by reference. No answer is queued for auth_me.php: the Library answers 404,
        // which is not the 401 that ends a session, so the gate goes on to home.
        auto* first = new AuthGate(
            [&f, noManifest] {
                auto* home = new HomePage(f.api, std::make_shared<ShellNavigation>());
                home->setUpdateManifestUrl(noManifest);
                return home;
            },
            f.api);
        f.navigator()->push(first);
        QVERIFY(waitUntil([&] { return qobject_cast<HomePage*>(first->content()) != nullptr; }, 8s));
        // Signing out destroys this page while the test still refers to it. QPointer then turns
        // null, which is checked near the end.
        QPointer<HomePage> page(qobject_cast<HomePage*>(first->content()));
        QVERIFY(waitUntil([&] { return page->loadCount() >= 1; }, 8s));
        QSignalSpy signedOut(page.data(), &HomePage::signedOut);
        page->_showAccount();
        QVERIFY(waitUntil([&] { return page->accountSheet() != nullptr; }));
        page->accountSheet()->signOutButton()->click();
        // The first gate is an AuthGate too, so the type alone does not show that the sign-out is
        // over: the top route must be a different gate.
        QVERIFY(waitUntil([&] {
            auto* top = qobject_cast<AuthGate*>(f.navigator()->top());
            return top && top != first;
        }));
        QCOMPARE(signedOut.count(), 1);
        auto* gate = qobject_cast<AuthGate*>(f.navigator()->top());
        QCOMPARE(f.navigator()->depth(), 1);
        QVERIFY(!f.navigator()->canPop());
        QCOMPARE(gate->api(), f.api); // the same client
        // The new gate makes its own check. With the token removed it has to settle on the sign-in
        // page.
        QVERIFY(waitUntil([&] { return !gate->isChecking(); }));
        QVERIFY(qobject_cast<LoginPage*>(gate->content()));
        QCOMPARE(f.storedToken(), std::nullopt);
        QCOMPARE(f.server.count("auth_logout.php"), 1);
        QVERIFY(waitUntil([&] { return !page; }));
        // The sign-out was started from the account sheet, an overlay of the window and not of the
        // page, so it has to be closed as well.
        QCOMPARE(f.root->overlays()->count(), 0);
    }

    void twentyThousandDocumentsStayVirtual() {
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), kEmail);
        QByteArray elements;
        for (int i = 0; i < 20000; ++i) {
            if (i)
                elements += ',';
            // The category is i % 3. For i from 0 to 19999 this gives 6667 documents to category
            // 0, 6667 to category 1 and 6666 to category 2.
            elements +=
                QStringLiteral("{\"client_id\":\"c%1\",\"title\":\"Document %1\",\"category_id\":\"%2\","
                               "\"created_at\":\"2024-01-01T00:00:00.000Z\"}")
                    .arg(i)
                    .arg(i % 3)
                    .toUtf8();
        }
        Library library;
        library.categoriesBody =
            R"({"ok":true,"categories":[{"id":"0","name":"A"},{"id":"1","name":"B"},{"id":"2","name":"C"}]})";
        library.documentsBody = documentsJson(elements);
        library.serve(f.server);
        HomeScreen s(f);
        QCOMPARE(s.page->documents().size(), 20000);
        // The 20000 documents and the three rows that come before them on the home list.
        QCOMPARE(s.page->homeList()->rowCount(), 20003);
        s.page->categoriesList()->toggleGroup(1);
        // Closed, the list has 4 rows: the one at the top and the groups A, B and C. There is no
        // "Sans catégorie", because each document matches a category. Row 1 is A, with id 0, and
        // opening it adds its 6667 documents.
        QCOMPARE(s.page->categoriesList()->rowCount(), 4 + 6667);
        // Only the screen's own rows are widgets, not the documents.
        QVERIFY(s.page->homeList()
                    ->viewport()
                    ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                    .size() < 5);
        // The server sent no count for its categories, so this number has to come from the
        // documents themselves.
        QCOMPARE(s.page->categories()[0].documentCount(), 6667);
    }
};

QTEST_MAIN(TstScreensHome)
#include "tst_screens_home.moc"
