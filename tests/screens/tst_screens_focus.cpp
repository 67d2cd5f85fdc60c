// The keyboard on every screen: the control that has the focus when the screen opens, and the Tab
// chain, which follows the order on screen (top to bottom, left to right) and comes round again.
#include "screens_fixture.h"

#include "auth.h"
#include "categories_sharing_card_list.h"
#include "categories_sharing_page.h"
#include "pdf_fixtures.h"
#include "reset_password_page.h"
#include "screens/document_page.h"
#include "screens/home_page.h"
#include "services/settings.h"
#include "shell_navigation.h"

#include <toolkit/entry_list.h>
#include <toolkit/focus_order.h>
#include <toolkit/list_entry.h>
#include <toolkit/tab_view.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>
#include <QTabBar>

#include <functional>

namespace {

// What a user reads on a control.
QString describe(QWidget* w) {
    if (!w)
        return QStringLiteral("(none)");
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->accessibleName();
    if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty())
        return button->text();
    if (!w->toolTip().isEmpty())
        return w->toolTip();
    if (auto* entry = qobject_cast<tk::ListEntry*>(w))
        return entry->title();
    if (auto* tabs = qobject_cast<QTabBar*>(w))
        return tabs->tabText(tabs->currentIndex());
    if (!w->objectName().isEmpty())
        return w->objectName();
    return QString::fromLatin1(w->metaObject()->className());
}

// The focus now, then after each Tab until the chain comes back to where it started (at most 40).
// Each press must move the focus, and no control may come twice before the chain closes.
QStringList walkTabs(int key = Qt::Key_Tab) {
    QStringList chain;
    QWidget* start = QApplication::focusWidget();
    QList<QWidget*> seen{start};
    chain << describe(start);
    for (int i = 0; i < 40; ++i) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(before, Qt::Key(key), key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* now = QApplication::focusWidget();
        if (now == start)
            break;
        if (now == before || seen.contains(now)) {
            chain << QStringLiteral("STUCK ON ") + describe(now);
            break;
        }
        seen << now;
        chain << describe(now);
    }
    return chain;
}

const QByteArray kCategories = R"({"ok":true,"categories":[{"id":"1","name":"Factures","document_count":2},)"
                               R"({"id":"2","name":"Impôts","document_count":0}]})";
const QByteArray kFolders =
    R"({"ok":true,"folders":[{"id":7,"name":"Impôts","category_ids":["1"],"share_count":1}],)"
    R"("shares":[{"id":"s1","folder_id":"7","label":"","email":"","has_password":false,)"
    R"("share_url":"https://x.test/s/aaaaaaaaaaaaaaaa"}]})";

void serveAccount(ScreensFixture& f) {
    f.server.setHandler([](const RecordedRequest& request) {
        if (request.path == "categories.php")
            return ScriptedReply::json(200, kCategories);
        if (request.path == "folders.php")
            return ScriptedReply::json(200, kFolders);
        return ScriptedReply::json(404, R"({"ok":false})");
    });
}

std::shared_ptr<DocumentStore> store() {
    auto s = std::make_shared<DocumentStore>();
    s->setOwnerEmail(QStringLiteral("ana@exemple.fr"));
    return s;
}

// Opens the categories screen, or the folders screen on tab `tab`, with the account above.
tk::Page* openCardScreen(ScreensFixture& f, const QString& screen) {
    f.signIn(QStringLiteral("tok"), QStringLiteral("ana@exemple.fr"));
    serveAccount(f);
    f.mount(new QWidget);
    if (screen == "categories") {
        auto* page = new CategoryPage(f.api, store(),
                                      {ScanCategory(QStringLiteral("1"), QStringLiteral("Factures"), 2),
                                       ScanCategory(QStringLiteral("2"), QStringLiteral("Impôts"), 0)});
        f.navigator()->push(page);
        if (!waitUntil([&] { return page->refreshCount() >= 1 && page->defaultLoadCount() >= 1; }, 8s))
            return nullptr;
        return page;
    }
    auto* page = new FolderSharingPage(f.api, {});
    f.navigator()->push(page);
    if (!waitUntil([&] { return page->loadCount() >= 1 && !page->isLoading(); }, 8s))
        return nullptr;
    if (screen == "links")
        page->tabs()->setCurrentIndex(1);
    return page;
}

// Where a control is seen for the order on screen: a control inside a scroll area of the page is
// placed within the area's content, and that content where the area is.
QList<QRect> placeInOrder(QWidget* w, QWidget* scope) {
    QList<QRect> levels;
    QWidget* inner = scope;
    for (QWidget* p = w->parentWidget(); p && p != scope; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p);
            area && area->widget() && area->widget()->isAncestorOf(w))
            inner = area;
    if (inner != scope) {
        auto* area = static_cast<QScrollArea*>(inner);
        levels << QRect(area->mapTo(scope, QPoint(0, 0)), area->size());
        levels << placeInOrder(w, area->widget());
        return levels;
    }
    levels << QRect(w->mapTo(scope, QPoint(0, 0)), w->size());
    return levels;
}

// True when every control of `chain` lies below, or on the same line and right of, the one before.
bool followsScreenOrder(const QList<QWidget*>& order, QWidget* scope) {
    for (qsizetype i = 1; i < order.size(); ++i) {
        if (qobject_cast<tk::EntryList*>(order[i - 1]) || qobject_cast<tk::EntryList*>(order[i]))
            continue;
        const QList<QRect> pa = placeInOrder(order[i - 1], scope), pb = placeInOrder(order[i], scope);
        // Compare at the first level where the two differ (the same scroll area: inside it).
        qsizetype level = 0;
        while (level + 1 < pa.size() && level + 1 < pb.size() && pa[level] == pb[level])
            ++level;
        const QRect a = pa[level], b = pb[level];
        if (a == b)
            continue;
        const bool sameLine = b.center().y() >= a.top() && b.center().y() <= a.bottom();
        if (!(sameLine ? b.left() >= a.left() : b.center().y() > a.center().y()))
            return false;
    }
    return true;
}

// A document whose PDF and page images are on the disk, with its text: the screen opens on its pages.
ScannedDocument localDocument(ScreensFixture& f) {
    QList<PdfFixtures::Page> pages(3);
    for (int i = 0; i < pages.size(); ++i)
        pages[i].text = QStringLiteral("Page %1").arg(i + 1);
    const QString pdf = f.home.writeFile("Documents/local/document.pdf", PdfFixtures::document(pages));
    ScannedDocument::Fields fields;
    fields.id = QStringLiteral("doc-1");
    fields.name = QStringLiteral("Facture EDF");
    fields.pdfPath = pdf;
    QImage image(200, 280, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int i = 1; i <= 3; ++i) {
        fields.imagePaths << QFileInfo(pdf).absolutePath() +
                                 QStringLiteral("/page-%1.png").arg(i, 3, 10, QChar('0'));
        image.save(fields.imagePaths.last());
    }
    fields.ocrText = QStringLiteral("Montant : 78,40 €");
    fields.categoryId = QStringLiteral("1");
    fields.categoryName = QStringLiteral("Factures");
    fields.createdAt = *DateTime::parse(u"2024-03-05T10:00:00.000");
    fields.remoteOnly = false;
    return ScannedDocument(std::move(fields));
}

// Opens `screen` in the fixture's window with its first control focused; null when it did not load.
tk::Page* openScreen(ScreensFixture& f, const QString& screen) {
    tk::Page* page = nullptr;
    if (screen == "sign-in" || screen == "create") {
        auto* login = new LoginPage(f.api, [] {});
        page = f.mount(login);
        if (screen == "create") {
            for (auto* button : login->findChildren<tk::Button*>())
                if (button->text() == QStringLiteral("Créer un compte"))
                    button->click();
            for (auto* edit : login->findChildren<QLineEdit*>())
                if (edit->accessibleName() == QStringLiteral("Nom"))
                    edit->setFocus(Qt::TabFocusReason);
        }
    } else if (screen == "change") {
        f.navigator()->push(new tk::Page);
        page = new ChangePasswordPage([](QString, QString) -> QCoro::Task<bool> { co_return true; });
        f.navigator()->push(page);
    } else if (screen.startsWith("reset")) {
        f.navigator()->push(new tk::Page);
        auto* reset = new ResetPasswordPage(f.server.baseUrl());
        page = reset;
        f.navigator()->push(reset);
        if (screen == "reset-code") {
            f.server.enqueue("auth_forgot_password.php", ScriptedReply::empty(200));
            reset->_sendCode();
            if (!waitUntil([&] { return reset->step() == ResetPasswordPage::CodeStep && !reset->isBusy(); }))
                return nullptr;
            f.snacks()->dismissCurrent();
        }
    } else if (screen == "document") {
        f.signIn(QStringLiteral("tok"), QStringLiteral("ana@exemple.fr"));
        f.navigator()->push(new tk::Page(QStringLiteral("Accueil")));
        auto* document = new DocumentPage(localDocument(f), store(), f.api);
        f.navigator()->push(document);
        if (!waitUntil([&] { return !document->isBusy() && document->findChild<QWidget*>("OcrCard"); }, 8s))
            return nullptr;
        page = document;
        page->findChild<QWidget*>(QStringLiteral("tkBackButton"))->setFocus(Qt::TabFocusReason);
    } else if (screen == "categories" || screen == "folders" || screen == "links") {
        if (!(page = openCardScreen(f, screen)))
            return nullptr;
        page->findChild<QWidget*>(QStringLiteral("tkBackButton"))->setFocus(Qt::TabFocusReason);
    } else {
        f.signIn(QStringLiteral("tok"), QStringLiteral("ana@exemple.fr"));
        f.server.setHandler([](const RecordedRequest& request) {
            if (request.path == "categories.php")
                return ScriptedReply::json(200, R"({"ok":true,"categories":[{"id":"1","name":"Factures"}]})");
            if (request.path == "documents.php")
                return ScriptedReply::json(
                    200, R"({"ok":true,"documents":[{"client_id":"a","title":"Bail","category_id":"1"}]})");
            return ScriptedReply::json(404, R"({"ok":false})");
        });
        auto* home = new HomePage(f.api, std::make_shared<ShellNavigation>());
        home->setUpdateManifestUrl(QUrl(f.server.baseUrl().toString() + QStringLiteral("/none.json")));
        page = f.mount(home);
        if (!waitUntil([&] { return home->loadCount() >= 1; }, 8s))
            return nullptr;
        if (screen == "home-categories") {
            home->_selectTab(1);
            if (!waitUntil([&] { return home->loadCount() >= 2; }, 8s))
                return nullptr;
        }
        tk::focusFirst(home);
    }
    QApplication::processEvents();
    return page;
}

const QString kEye = QStringLiteral("Afficher le mot de passe");

} // namespace

class TstScreensFocus : public QObject {
    Q_OBJECT
private slots:
    void tabChain_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QStringList>("chain");
        const QString website = Settings::websiteUrl().toString();
        QTest::newRow("sign-in") << "sign-in"
                                 << QStringList{"Adresse email",   "Mot de passe",          kEye,
                                                "Ta réponse",      "Nouvelle addition",     "Se connecter",
                                                "Créer un compte", "Mot de passe oublié ?", website};
        QTest::newRow("account creation")
            << "create"
            << QStringList{"Nom",        "Adresse email",     "Mot de passe",     kEye,
                           "Ta réponse", "Nouvelle addition", "Créer mon compte", "J’ai déjà un compte",
                           website};
        QTest::newRow("password change") << "change" << QStringList{"Mot de passe actuel",
                                                                    kEye,
                                                                    "Nouveau mot de passe",
                                                                    kEye,
                                                                    "Confirmer le nouveau mot de passe",
                                                                    kEye,
                                                                    "Modifier le mot de passe",
                                                                    "Retour"};
        QTest::newRow("reset, e-mail step")
            << "reset-email" << QStringList{"Adresse email", "Envoyer le code", "Retour"};
        QTest::newRow("reset, code step") << "reset-code"
                                          << QStringList{"Code à 6 chiffres", "Nouveau mot de passe",
                                                         "Réinitialiser", "Modifier l’email", "Retour"};
        // The tools card ("Tous les outils PDF") above the list, then the list as one stop on its first
        // row that can be activated (the document's entry).
        QTest::newRow("home, Accueil")
            << "home" << QStringList{"Mes catégories",         "Importer des PDF",    "Mon compte",
                                     "Rechercher un document", "Tous les outils PDF", "HomeList",
                                     "tk::NavigationBar"};
        QTest::newRow("home, Catégories")
            << "home-categories" << QStringList{"Mes catégories",       "Importer des PDF",
                                                "Mon compte",           "Rechercher un document",
                                                "Gérer les catégories", "Dossiers et partages",
                                                "Actualiser",           "CategoriesList",
                                                "tk::NavigationBar"};
        // The cards above the lists are controls of the page; each list is one stop and Tab leaves it.
        QTest::newRow("categories") << "categories"
                                    << QStringList{"Retour", "Dossiers et partages", "CategoryList",
                                                   "Nouvelle catégorie"};
        QTest::newRow("folders") << "folders" << QStringList{"Retour", "Dossiers", "Nouveau", "FoldersList"};
        QTest::newRow("folders, links")
            << "links" << QStringList{"Retour", "Liens partagés", "Actualiser", "LinksList"};
        // The column scrolls under the buttons at the bottom: its text card, below the fold, comes
        // before them.
        QTest::newRow("document")
            << "document"
            << QStringList{
                   "Retour",    "Renommer",  "Changer de catégorie", "Ouvrir le PDF", "Partager le PDF",
                   "Supprimer", "Catégorie", "Texte extrait (OCR)",  "Ouvrir le PDF", "Partager le PDF"};
    }
    void tabChain() {
        QFETCH(QString, screen);
        QFETCH(QStringList, chain);
        ScreensFixture f;
        f.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        tk::Page* page = openScreen(f, screen);
        QVERIFY(page);
        QApplication::processEvents();
        const QStringList walked = walkTabs();
        QVERIFY2(walked == chain, qPrintable(walked.join(QStringLiteral(", "))));
        // Backwards, the same chain in reverse.
        QStringList back = walkTabs(Qt::Key_Backtab);
        std::rotate(back.begin(), back.begin() + 1, back.end());
        std::reverse(back.begin(), back.end());
        QCOMPARE(back, chain);
        QVERIFY(followsScreenOrder(tk::focusOrder(page), page));
    }

    // A screen reader sees every control that takes the focus: a role and a name (its text, or its
    // tooltip for an icon), and the rows of the lists with their titles.
    void accessibleTree_data() {
        QTest::addColumn<QString>("screen");
        for (const char* screen : {"sign-in", "create", "change", "reset-email", "reset-code", "home",
                                   "home-categories", "categories", "folders", "links", "document"})
            QTest::newRow(screen) << QString::fromLatin1(screen);
    }
    void accessibleTree() {
        QFETCH(QString, screen);
        ScreensFixture f;
        f.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        tk::Page* page = openScreen(f, screen);
        QVERIFY(page);
        // What a screen reader walks: the nodes under the page's, child by child (the controls of a
        // list's widget rows among them).
        QSet<QObject*> reached;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
            if (!node || depth > 40)
                return;
            reached.insert(node->object());
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(page), 0);
        QStringList unnamed;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisibleTo(page) || w->focusProxy())
                continue;
            if (!reached.contains(w))
                unnamed << QStringLiteral("not in the tree: ") + describe(w);
            QAccessibleInterface* node = QAccessible::queryAccessibleInterface(w);
            if (!node || node->role() == QAccessible::NoRole || node->role() == QAccessible::Client ||
                node->text(QAccessible::Name).trimmed().isEmpty())
                unnamed << describe(w) + u'/' + QString::number(node ? int(node->role()) : -1);
            if (auto* list = qobject_cast<QAbstractItemView*>(w); list && node)
                for (int i = 0; i < node->childCount(); ++i)
                    if (QAccessibleInterface* row = node->child(i);
                        row && row->role() == QAccessible::ListItem && row->text(QAccessible::Name).isEmpty())
                        unnamed << describe(w) + QStringLiteral(" row ") + QString::number(i);
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    // Inside a card list the arrows move between the cards, Shift+F10 and the context-menu key open
    // the focused card's menu with its first entry active, and Tab leaves the list.
    void cardListKeys_data() {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("menuKey");
        QTest::addColumn<QString>("firstEntry");
        QTest::newRow("categories, Shift+F10")
            << "categories"
            << "CategoryList" << int(Qt::Key_F10) << "Supprimer"; // the default category
        QTest::newRow("folders, menu key") << "folders"
                                           << "FoldersList" << int(Qt::Key_Menu) << "Gérer les catégories";
        QTest::newRow("links, Shift+F10") << "links"
                                          << "LinksList" << int(Qt::Key_F10) << "Copier le lien";
    }
    void cardListKeys() {
        QFETCH(QString, screen);
        QFETCH(QString, list);
        QFETCH(int, menuKey);
        QFETCH(QString, firstEntry);
        ScreensFixture f;
        f.root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.root.get()));
        tk::Page* page = openCardScreen(f, screen);
        QVERIFY(page);
        auto* cards = page->findChild<CardList*>(list);
        QVERIFY(cards && cards->rowCount() >= 1);
        // Tab from the control before the list lands on it, on its first card.
        QList<QWidget*> order = tk::focusOrder(page);
        const qsizetype at = order.indexOf(cards);
        QVERIFY(at > 0);
        order[at - 1]->setFocus(Qt::TabFocusReason);
        QTest::keyClick(order[at - 1], Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), cards);
        QCOMPARE(cards->currentIndex().row(), 0);
        if (cards->rowCount() > 1) {
            QTest::keyClick(cards, Qt::Key_Down);
            QCOMPARE(cards->currentIndex().row(), 1);
            QTest::keyClick(cards, Qt::Key_Up);
            QCOMPARE(cards->currentIndex().row(), 0);
        }
        QTest::keyClick(cards, Qt::Key(menuKey), menuKey == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
        QMenu* menu = cards->openedMenu();
        QVERIFY(menu);
        QVERIFY(menu->activeAction());
        QCOMPARE(menu->activeAction()->text(), firstEntry);
        menu->close();
        QTRY_COMPARE(QApplication::focusWidget(), cards);
        // Tab and Shift+Tab leave the list, to the controls around it.
        QTest::keyClick(cards, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), order[(at + 1) % order.size()]);
        cards->setFocus(Qt::TabFocusReason);
        QTest::keyClick(cards, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), order[at - 1]);
    }
};

QTEST_MAIN(TstScreensFocus)
#include "tst_screens_focus.moc"
