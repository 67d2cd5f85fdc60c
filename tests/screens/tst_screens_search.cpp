// The home screen's search field: both tabs filtered as the user types, the passage, the empty text,
// Esc and the keys that reach the field; a scan's text read on this computer.
#include "pdf_fixtures.h"
#include "screens/document_page.h"
#include "screens/home_page.h"
#include "screens_fixture.h"
#include "services/document_store.h"
#include "services/ocr_service.h"
#include "shell_navigation.h"

#include <toolkit/entry_list.h>
#include <toolkit/expandable_card.h>
#include <toolkit/list_entry.h>
#include <toolkit/list_item.h>
#include <toolkit/selectable_text.h>

#include <QImage>
#include <QJsonDocument>
#include <QLineEdit>

namespace {

// The tests lean on how these three differ: "edf" and "bail" share category 1 while "ecole" is
// alone in category 2, and "bail" (May) is newer than "edf" (March). Changing a category, a date
// or a word here changes the results expected below.
const char kLibrary[] = R"({"ok":true,"documents":[
  {"client_id":"edf","title":"Relevé EDF","category_id":"1","ocr_text":"Consommation d’électricité de mars.","created_at":"2025-03-01T10:00:00"},
  {"client_id":"ecole","title":"Inscription","category_id":"2","ocr_text":"Certificat de l’école <primaire> & cantine.","created_at":"2025-04-01T10:00:00"},
  {"client_id":"bail","title":"Bail","category_id":"1","ocr_text":"Loyer de l’appartement.","created_at":"2025-05-01T10:00:00"}]})";

// Walks the rows in display order and keeps the titles of documents and notices, skipping other
// kinds of row. A "nothing found" message is therefore compared in the same way as a list of
// documents.
QStringList titles(const tk::EntryList* list) {
    QStringList out;
    for (int row = 0; row < list->rowCount(); ++row) {
        const tk::ListItem* item = list->itemAt(row);
        if (item->kind == tk::ListItem::Entry || item->kind == tk::ListItem::Notice)
            out << item->title;
    }
    return out;
}

} // namespace

// Each test mounts a real home page against a scripted server. Loads, searches and text reading
// finish later than the call that starts them, so a test notes a counter such as searchCount() or
// loadCount(), acts, then waits for the counter to grow before it looks at the lists.
class TstScreensSearch : public QObject {
    Q_OBJECT

    struct Home {
        ScreensFixture f;
        HomePage* page = nullptr;
        Home() {
            f.signIn(QStringLiteral("tok"), QStringLiteral("ana@exemple.fr"));
            // Requests are answered by path alone, and a path not named here gets a 404.
            f.server.setHandler([](const RecordedRequest& request) {
                if (request.path == "categories.php")
                    return ScriptedReply::json(200,
                                               R"({"ok":true,"categories":[{"id":"1","name":"Factures"},)"
                                               R"({"id":"2","name":"École"}]})");
                if (request.path == "documents.php")
                    return ScriptedReply::json(200, kLibrary);
                return ScriptedReply::json(404, R"({"ok":false})");
            });
            page = new HomePage(f.api, std::make_shared<ShellNavigation>());
            // The manifest address points at the scripted server, where the handler answers 404,
            // so an update check started by the page stays on this computer and finds no version
            // to offer.
            page->setUpdateManifestUrl(QUrl(f.server.baseUrl().toString() + QStringLiteral("/none.json")));
            f.mount(page);
        }
        // Types `text` into the field and waits for the search it starts.
        bool type(const QString& text) {
            // The count is read before the field is touched, so a search that ends during the
            // typing still counts as new.
            const int before = page->searchCount();
            page->searchField()->edit()->clear();
            QTest::keyClicks(page->searchField()->edit(), text);
            return waitUntil(
                [&] { return page->searchCount() > before && page->searchField()->text() == text; });
        }
    };

private slots:
    void filtersBothTabs() {
        Home h;
        QVERIFY(waitUntil([&] { return h.page->loadCount() >= 1; }, 8s));
        // The index is made from the loaded library; a search then finds its words, accents aside.
        QVERIFY(waitUntil([&] {
            // The index may not be ready at the first try, so the query is typed again on each
            // pass of the wait. The result of type() is ignored because only the list's content
            // decides.
            h.type(QStringLiteral("electricite"));
            return titles(h.page->homeList()) == QStringList{QStringLiteral("Relevé EDF")};
        }));
        // One title was matched just above, so the loop can find at most one document row. The
        // pointer refers to the list's own item and is read before the next query changes the
        // rows.
        const tk::ListItem* hit = nullptr;
        for (int row = 0; row < h.page->homeList()->rowCount(); ++row)
            if (h.page->homeList()->itemAt(row)->kind == tk::ListItem::Entry)
                hit = h.page->homeList()->itemAt(row);
        QVERIFY(hit && hit->subtitleMarkup);
        // The query had no accents, yet the bold part must keep the spelling of the document's
        // text: "electricite" marks "électricité".
        QVERIFY2(hit->subtitle.contains(QStringLiteral("<b>électricité</b>")), qPrintable(hit->subtitle));

        // A category's name matches too; the categories tab keeps only the groups with a hit.
        QVERIFY(h.type(QStringLiteral("ÉCOLE")));
        QCOMPARE(titles(h.page->homeList()), QStringList{QStringLiteral("Inscription")});
        QCOMPARE(titles(h.page->categoriesList()), QStringList{QStringLiteral("Inscription")});

        // Name matches first, then the newest: "Bail" and "Relevé EDF" are both in "Factures".
        QVERIFY(h.type(QStringLiteral("fact")));
        QCOMPARE(titles(h.page->homeList()),
                 (QStringList{QStringLiteral("Bail"), QStringLiteral("Relevé EDF")}));

        // Nothing found, with the query in the text; what looks like syntax is only text.
        QVERIFY(h.type(QStringLiteral("\"zz* OR")));
        const QString none = QStringLiteral("Aucun document ne correspond à « \"zz* OR ».");
        QCOMPARE(titles(h.page->homeList()), QStringList{none});
        QCOMPARE(titles(h.page->categoriesList()), QStringList{none});

        // Esc gives the lists back, the field empty.
        const int before = h.page->searchCount();
        QTest::keyClick(h.page->searchField()->edit(), Qt::Key_Escape);
        QVERIFY(waitUntil([&] { return h.page->searchCount() > before; }));
        QVERIFY(h.page->searchField()->text().isEmpty());
        // An empty field must also mean that no filter is left. The three titles below are the
        // whole library, with no notice among them.
        QVERIFY(!h.page->searchHits());
        QVERIFY(titles(h.page->homeList()).contains(QStringLiteral("Bail")));
        QCOMPARE(titles(h.page->homeList()).size(), 3);
    }

    // A downloaded scan whose server text is empty: read once on this computer, found by a word of
    // its text, shown with where the text comes from, and never sent with a synchronisation.
    void findsTextReadOnThisComputer() {
        // Home is not used here because the document has to be on disk before the page is created,
        // and the server must answer with other data.
        ScreensFixture f;
        f.signIn(QStringLiteral("tok"), QStringLiteral("ana@exemple.fr"));
        const QString pdf = PdfFixtures::save(f.home.documentsPath() + "/scan/scan.pdf",
                                              PdfFixtures::scannedTextDocument({"Quittance de loyer"}));
        // The page image has no text drawn on it, so the words looked for below have to come from
        // the PDF.
        const QString png = f.home.documentsPath() + "/scan/page-001.png";
        QImage(20, 28, QImage::Format_RGB32).save(png);
        ScannedDocument::Fields fields;
        fields.id = QStringLiteral("scan");
        fields.name = QStringLiteral("Scan du 3 mars");
        fields.pdfPath = pdf;
        fields.imagePaths = {png};
        fields.createdAt = *DateTime::parse(u"2025-03-03T10:00:00.000");
        {
            // The store is given the signed-in address as owner, and it is gone before the page is
            // created. The page therefore has to find the document from what was saved.
            DocumentStore store;
            store.setOwnerEmail(QStringLiteral("ana@exemple.fr"));
            QVERIFY_TASK(runTask(store.saveDocument(ScannedDocument(fields))));
        }
        f.server.setHandler([](const RecordedRequest& request) {
            if (request.path == "categories.php")
                return ScriptedReply::json(200, R"({"ok":true,"categories":[]})");
            // The POST case must stay before the general one for the same path, otherwise a sent
            // document would be answered with the list.
            if (request.path == "documents.php" && request.method == "POST")
                return ScriptedReply::json(200, R"({"ok":true})");
            // The client_id equals the id of the saved document, which ties the server's entry,
            // with its empty ocr_text, to the PDF on disk.
            if (request.path == "documents.php")
                return ScriptedReply::json(200, R"({"ok":true,"documents":[{"client_id":"scan","title":)"
                                                R"("Scan du 3 mars","ocr_text":"","page_count":1,)"
                                                R"("created_at":"2025-03-03T10:00:00"}]})");
            if (request.path == "upload_document.php")
                return ScriptedReply::json(200, R"({"ok":true})");
            return ScriptedReply::json(404, R"({"ok":false})");
        });
        auto* page = new HomePage(f.api, std::make_shared<ShellNavigation>());
        page->setUpdateManifestUrl(QUrl(f.server.baseUrl().toString() + QStringLiteral("/none.json")));
        f.mount(page);
        // Recognition does real work on a page, hence the long limit. An entry can appear for a
        // failed reading too, so `finished` is checked separately.
        QVERIFY(waitUntil([&] { return page->recognisedTexts().contains("scan"); }, 120s));
        QVERIFY2(page->recognisedTexts().value("scan").finished, "the reading failed");
        QVERIFY2(page->recognisedTexts().value("scan").text.contains("loyer"),
                 qPrintable(page->recognisedTexts().value("scan").text));
        QCOMPARE(page->ocr()->startedCount(), 1);

        // The search finds it by a word of that text.
        const auto type = [&](const QString& text) {
            const int before = page->searchCount();
            page->searchField()->edit()->clear();
            QTest::keyClicks(page->searchField()->edit(), text);
            return waitUntil([&] { return page->searchCount() > before; });
        };
        // As in the first test, the query is repeated until the index has taken in the recognised
        // text.
        QVERIFY(waitUntil([&] {
            type(QStringLiteral("quittance"));
            return titles(page->homeList()) == QStringList{QStringLiteral("Scan du 3 mars")};
        }));

        // A second load reads nothing again.
        const int loads = page->loadCount();
        page->_load();
        QVERIFY(waitUntil([&] { return page->loadCount() > loads; }, 8s));
        // Waiting until the recogniser is idle lets a reading started by the second load show up
        // in the count, which must still be 1.
        QVERIFY(waitUntil([&] { return !page->ocr()->isRecognising(); }));
        QCOMPARE(page->ocr()->startedCount(), 1);

        // The document screen shows the text and where it comes from.
        page->_openDocument(page->documents().value(0));
        DocumentPage* shown = nullptr;
        // The assignment inside the condition is intended: the cast gives null until a
        // DocumentPage is on top, and `shown` keeps the page once it is.
        QVERIFY(waitUntil([&] { return (shown = qobject_cast<DocumentPage*>(f.navigator()->top())); }));
        auto* card = shown->findChild<tk::ExpandableCard*>("OcrCard");
        QVERIFY(card);
        QCOMPARE(card->header()->subtitle(), QStringLiteral("Texte reconnu sur cet ordinateur"));
        card->setExpanded(true);
        QVERIFY(shown->findChild<tk::SelectableText*>("OcrText")->text().contains("loyer"));
        f.navigator()->pop();

        // A synchronisation sends the document with its server text only.
        f.server.clear();
        page->_synchronize();
        QVERIFY(waitUntil([&] { return f.server.count("upload_document.php") >= 1; }, 8s));
        // Without this flag the loop would pass even if no document had been posted.
        bool sent = false;
        for (const RecordedRequest& request : f.server.requests("documents.php")) {
            if (request.method != "POST")
                continue;
            QCOMPARE(request.json().value("client_id").toString(), QStringLiteral("scan"));
            // A missing ocr_text also reads as an empty string, so leaving the field out would
            // pass as well.
            QCOMPARE(request.json().value("ocr_text").toString(), QString());
            sent = true;
        }
        QVERIFY(sent);
        // The raw body of each request is searched, whatever its path, so the recognised text
        // cannot leave under another field or in another call.
        for (const RecordedRequest& request : f.server.requests())
            QVERIFY(!request.body.contains("loyer"));
    }

    void keysReachTheField() {
        Home h;
        QVERIFY(waitUntil([&] { return h.page->loadCount() >= 1; }, 8s));
        // Qt reports hasFocus() only in the active window, so the window has to be active before
        // focus can be checked.
        h.f.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.f.root.get()));
        h.page->homeList()->setFocus();
        QTest::keyClick(h.page->homeList(), Qt::Key_Slash);
        QVERIFY(h.page->searchField()->edit()->hasFocus());
        // Focus goes back to the list first, so that Ctrl+F has to move it again.
        h.page->homeList()->setFocus();
        QTest::keyClick(h.page->homeList(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(h.page->searchField()->edit()->hasFocus());
        // In the field, "/" is typed.
        QTest::keyClick(h.page->searchField()->edit(), Qt::Key_Slash);
        // Exactly one "/" is expected: the one pressed in the list moved the focus and must not
        // have been typed as well.
        QCOMPARE(h.page->searchField()->text(), QStringLiteral("/"));
    }
};

QTEST_MAIN(TstScreensSearch)
#include "tst_screens_search.moc"
