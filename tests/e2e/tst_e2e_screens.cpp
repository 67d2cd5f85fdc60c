// End to end: the program's screens against the real local account service. A newcomer creates an
// account, signs out, signs in to the demo account and finds its documents; resets a password with the
// code that the service writes to its log; imports a scan of this computer and finds it by its text; and
// is told about a newer version that the service publishes.
#include "screens_fixture.h"
#include "service_process.h"

#include "auth.h"
#include "categories_sharing_card_list.h"
#include "categories_sharing_page.h"
#include "main.h"
#include "pdf_fixtures.h"
#include "reset_password_page.h"
#include "screens/account_sheet.h"
#include "screens/document_page.h"
#include "screens/document_page_list.h"
#include "screens/home_page.h"
#include "services/document_import.h"
#include "shell_navigation.h"
#include "update_dialog.h"

#include <toolkit/bottom_sheet.h>

#include <toolkit/dialog.h>
#include <toolkit/entry_list.h>
#include <toolkit/icon_button.h>
#include <toolkit/list_entry.h>
#include <toolkit/list_item.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/selectable_text.h>
#include <toolkit/switch_row.h>
#include <toolkit/tab_view.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

namespace {

// Credentials of the account that the service creates when it starts with --seed-demo, the default
// argument of Program. The tests on existing documents sign in with them.
const QString kDemoEmail = QStringLiteral("demo@plivora.test");
const QString kDemoPassword = QStringLiteral("plivora-demo");

// The program's screens on one service: the root, the fake platform and a home.
struct Program {
    // Declaration order matters: members are destroyed in reverse, so the home outlives the
    // platform, the service process and the screens that were built after it.
    TestHome home;
    FakePlatform platform;
    ServiceProcess service;
    // Null until start() has succeeded. A test must check start() before it touches root, the gate
    // or apiUrl.
    std::unique_ptr<tk::AppRoot> root;
    QUrl apiUrl;

    explicit Program(QStringList arguments = {QStringLiteral("--seed-demo")})
        : service(std::move(arguments)) {}

    // Starts the service first, because each address used later is built from its base URL. That
    // URL is expected to end with a slash, as "api", "s/" and the manifest names are appended to
    // it directly. False means the service did not start; no window exists then.
    bool start() {
        if (!service.start())
            return false;
        apiUrl = QUrl(service.baseUrl() + QStringLiteral("api"));
        // Static, as all the tests of this executable share one QApplication while each builds its
        // own Program: the theme is applied by the first and kept for the others.
        static bool themed = false;
        if (!themed) { // the program's look, as its entry point installs it
            tk::Theme::apply(*qApp);
            themed = true;
        }
        root = std::make_unique<tk::AppRoot>();
        // PLIVORA_SCREENSHOT_SIZE (for example 640x480) gives the window another size for the shots.
        const QStringList size = qEnvironmentVariable("PLIVORA_SCREENSHOT_SIZE").split(QLatin1Char('x'));
        // "640x480" splits into two parts and gives 640 by 480. An unset variable splits into one
        // empty part, so the size stays 1100 by 760.
        root->resize(size.size() == 2 ? QSize(size[0].toInt(), size[1].toInt()) : QSize(1100, 760));
        root->show();
        // Repeated on each start, since several Programs follow one another in a single process
        // and each one stands for a fresh run.
        UpdateService::resetForNewRun();
        return true;
    }
    // The screens go first, while the service, platform and home they may use still exist. No
    // event loop runs between here and the end of the members, so the pending deleteLater() calls
    // are carried out by hand; otherwise those objects would outlive what they refer to.
    ~Program() {
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Each call makes a new client on the same address, so the gate and each home page hold
    // separate ApiService objects.
    std::shared_ptr<ApiService> makeApi() const { return std::make_shared<ApiService>(apiUrl); }
    // The factory keeps a pointer to this Program and reads its service at each call, so it must
    // not run after the Program is gone. The destructor ensures this by deleting the screens
    // first. The manifest address differs from the app-version.json that newerVersionPublished()
    // checks itself.
    AuthGate::HomeFactory homeFactory() {
        return [this] {
            auto* page = new HomePage(makeApi(), std::make_shared<ShellNavigation>());
            page->setUpdateManifestUrl(QUrl(service.baseUrl() + QStringLiteral("none.json")));
            return page;
        };
    }
    // Replaces the whole stack, so the gate is the only page and the navigator's depth is 1.
    AuthGate* showGate() {
        auto* gate = new AuthGate(homeFactory(), makeApi());
        root->navigator()->replaceAll(gate);
        return gate;
    }
    // Looks at the top page only. While a document, category or password page lies over the gate
    // this is null, and login() and homePage() are null with it, so a test has to pop such a page
    // before it relies on them.
    AuthGate* gate() const { return qobject_cast<AuthGate*>(root->navigator()->top()); }
    LoginPage* login() const { return gate() ? qobject_cast<LoginPage*>(gate()->content()) : nullptr; }
    HomePage* homePage() const { return gate() ? qobject_cast<HomePage*>(gate()->content()) : nullptr; }

    // Fills in the sign-in form as a user would and waits for the result. It works from any state
    // that leads to the sign-in screen, including just after a sign-out. False means that the form
    // did not appear within 10 s, or that no loaded home page followed within 20 s.
    bool signIn(const QString& email, const QString& password, bool create = false,
                const QString& name = {}) {
        if (!waitUntil([&] { return login() != nullptr; }, 10s))
            return false;
        LoginPage* page = login();
        page->setCreateMode(create);
        page->nameField()->setText(name);
        page->emailField()->setText(email);
        page->passwordField()->setText(password);
        // The sum is asked of the page at this moment, so the answer belongs to the question being
        // shown.
        page->answerField()->setText(QString::number(page->captcha().answer()));
        page->submitButton()->click();
        // The home page exists before its documents arrive. Waiting for the first load lets
        // callers read documents() and the list rows straight away.
        return waitUntil([&] { return homePage() && homePage()->loadCount() >= 1; }, 20s);
    }
};

// With PLIVORA_SCREENSHOT_DIR set, each step's window is written there as NAME.png (to look at the screens).
void shot(QWidget* root, const QString& name) {
    // Without the variable this returns before the pause below. An ordinary run therefore gets no
    // delay from a shot, and no check may count on one to let something finish.
    const QString dir = qEnvironmentVariable("PLIVORA_SCREENSHOT_DIR");
    if (dir.isEmpty() || !root)
        return;
    QTest::qWait(150); // let the layouts and the list settle
    QDir().mkpath(dir);
    root->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Returns the newest code sent to this address, or an empty string when the log cannot be opened
// or has no line for it. The address is escaped because its dots would otherwise match any
// character.
QString latestResetCode(const QString& dataDir, const QString& email) {
    QFile log(dataDir + QStringLiteral("/reset-codes.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(log.readAll());
    const QRegularExpression line(
        QStringLiteral("pour %1 : (\\d{6})").arg(QRegularExpression::escape(email)));
    QString code;
    // Each match overwrites the one before, so the last line of the log wins: after 123456 and
    // then 654321, the result is 654321.
    for (auto it = line.globalMatch(text); it.hasNext();)
        code = it.next().captured(1);
    return code;
}

// A visitor's browser: one cookie jar, redirects followed.
struct Visitor {
    // Shared by all requests of one visitor. A cookie set by one answer goes out with the next
    // request; a new manager per request would lose it.
    QNetworkAccessManager manager;
    struct Page {
        int status = 0;
        QByteArray body;
    };
    // A null form sends a GET, any other a POST: send(url) fetches the page and send(url,
    // "password=faux") submits the form. An empty but non-null array would still be posted. The
    // caller must have encoded the form's values.
    Page send(const QUrl& url, const QByteArray& form = {}) {
        QNetworkRequest request(url);
        QNetworkReply* reply = nullptr;
        if (form.isNull()) {
            reply = manager.get(request);
        } else {
            request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
            reply = manager.post(request, form);
        }
        waitUntil([reply] { return reply->isFinished(); }, 10s);
        // When no HTTP answer came, the status attribute is invalid and toInt() gives 0, so the
        // caller's comparison with 200, 403 or 404 fails.
        Page page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
        reply->deleteLater();
        return page;
    }
};

// Searches the whole widget tree, but skips dialogs that are still in it without being open. Null
// when none is open, which lets tests poll it until a dialog appears.
tk::Dialog* openDialog(QWidget* root) {
    for (tk::Dialog* dialog : root->findChildren<tk::Dialog*>())
        if (dialog->isOpen())
            return dialog;
    return nullptr;
}

// Clicks the first enabled button whose text is exactly the one given. A null parent gives false,
// so clickIn(openDialog(...), ...) fails its check instead of crashing when no dialog is open. It
// returns right after the click, since the click may close the dialog and delete the button.
bool clickIn(QWidget* parent, const QString& text) {
    if (parent)
        for (tk::Button* button : parent->findChildren<tk::Button*>())
            if (button->text() == text && button->isEnabled()) {
                button->click();
                return true;
            }
    return false;
}

} // namespace

// Each slot builds its own Program, so it has its own service process and window and does not
// depend on the slots before it. A failed QVERIFY or QCOMPARE returns from the slot at once, and
// the Program's destructor then cleans up.
class TstE2eScreens : public QObject {
    Q_OBJECT
private slots:
    void createSignOutSignInSeeDemo() {
        Program p;
        QVERIFY2(p.start(), qPrintable(p.service.output()));
        p.showGate();
        QVERIFY(waitUntil([&] { return p.login() != nullptr; }, 10s));
        shot(p.root.get(), "01-sign-in");
        // Only for the shot: signIn() sets the mode again from its own argument.
        p.login()->setCreateMode(true);
        shot(p.root.get(), "02-create-account");
        // A new account with the addition: signed in right after, an empty library.
        QVERIFY(p.signIn(QStringLiteral("nouvelle@exemple.fr"), QStringLiteral("un mot de passe"), true,
                         QStringLiteral("Nouvelle Personne")));
        HomePage* home = p.homePage();
        QVERIFY(home->documents().isEmpty());
        shot(p.root.get(), "03-home-empty");
        // The home list starts with three fixed rows, so documents begin at row 3. In an empty
        // library that row carries the message instead.
        QCOMPARE(home->homeList()->itemAt(3)->title, QStringLiteral("Aucun scan pour le moment"));

        // Sign out from the account sheet: back to the sign-in screen, nothing to go back to.
        home->_showAccount();
        QVERIFY(waitUntil([&] { return home->accountSheet() != nullptr; }));
        QCOMPARE(home->accountSheet()->emailLabel()->text(), QStringLiteral("nouvelle@exemple.fr"));
        shot(p.root.get(), "04-account-sheet");
        home->accountSheet()->signOutButton()->click();
        QVERIFY(waitUntil([&] { return p.login() != nullptr; }, 10s));
        // A depth of 1 shows that signing out left no page underneath to return to.
        QCOMPARE(p.root->navigator()->depth(), 1);

        // The demo account's documents on both tabs.
        QVERIFY(p.signIn(kDemoEmail, kDemoPassword));
        // Fetched again, because the sign-in screen has taken the place of the first HomePage in
        // the gate and the old pointer must no longer be used.
        home = p.homePage();
        QCOMPARE(home->documents().size(), 5);
        QStringList categories;
        for (const ScanCategory& category : home->categories())
            categories << category.name();
        // Compares the order as well as the names.
        QCOMPARE(categories, (QStringList{"Factures", "Administratif", "Santé"}));
        tk::EntryList* recent = home->homeList();
        // Three fixed rows and one for each of the five documents, eight in all.
        QCOMPARE(recent->rowCount(), 3 + 5);
        shot(p.root.get(), "05-home-demo");
        for (int row = 3; row < recent->rowCount(); ++row) {
            QVERIFY(!recent->itemAt(row)->title.isEmpty());
            QVERIFY2(recent->itemAt(row)->subtitle.contains(QStringLiteral(" page(s) • ")),
                     qPrintable(recent->itemAt(row)->subtitle));
        }
        home->navigationBar()->select(1);
        // signIn() has already seen load 1; the change of tab has to cause another before the
        // categories are looked at.
        QVERIFY(waitUntil([&] { return home->loadCount() >= 2; }, 20s));
        tk::EntryList* byCategory = home->categoriesList();
        shot(p.root.get(), "06-categories");
        byCategory->toggleGroup(1);
        shot(p.root.get(), "07-categories-open");
        home->_changePassword();
        shot(p.root.get(), "08-change-password");
        // Submitted with nothing typed in, to bring up the field errors for the next shot.
        qobject_cast<ChangePasswordPage*>(p.root->navigator()->top())->submitButton()->click();
        shot(p.root.get(), "09-change-password-errors");
        p.root->navigator()->pop();
        int listed = 0;
        // Adds up the children of the group rows rather than the rows of single documents, so
        // groups that were not opened count too.
        for (int row = 0; row < byCategory->rowCount(); ++row)
            if (byCategory->itemAt(row)->kind == tk::ListItem::Group)
                listed += int(byCategory->itemAt(row)->children.size());
        QVERIFY(listed >= 5);
        // A second count, taken from the numbers that the categories themselves carry instead of
        // from the rows.
        qint64 counted = 0;
        for (const ScanCategory& category : home->categories())
            counted += category.documentCount();
        QVERIFY(counted > 0);
    }

    // A document of the server opened from the home screen: its pages rendered, then moved, renamed and
    // deleted, the home screen reloaded after each.
    void documentOpenedMovedRenamedDeleted() {
        Program p;
        QVERIFY2(p.start(), qPrintable(p.service.output()));
        p.root->resize(1280, 720);
        p.showGate();
        QVERIFY(p.signIn(kDemoEmail, kDemoPassword));
        HomePage* home = p.homePage();
        tk::EntryList* recent = home->homeList();
        int row = 3;
        // The row's data holds the document's index in documents(). The row number would not do,
        // since the fixed rows come first.
        const int index = recent->itemAt(row)->data.toInt();
        // Copied, because the later reloads of the home screen replace the list it comes from. Its
        // id is used to the end of the test.
        const ScannedDocument chosen = home->documents()[index];
        // The starting point of the test: nothing of this document is on the disk yet, so opening
        // it has to download it. The same question after the opening must give the opposite
        // answer.
        QVERIFY(chosen.remoteOnly());
        // Null as soon as another page is on top. The waits below use that to tell that the
        // document screen has closed.
        auto documentPage = [&] { return qobject_cast<DocumentPage*>(p.root->navigator()->top()); };

        recent->activateRow(row);
        QVERIFY(waitUntil([&] { return documentPage() != nullptr; }));
        DocumentPage* page = documentPage();
        QVERIFY(page->isBusy());
        QVERIFY(waitUntil([&] { return !page->isBusy(); }, 30s));
        QVERIFY2(!page->errorText(), qPrintable(page->errorText().value_or(QString())));
        QVERIFY(!page->document().remoteOnly());
        QVERIFY(QFileInfo::exists(page->document().pdfPath()));
        QVERIFY(!page->document().imagePaths().isEmpty());
        // One page in the list for each image file on the disk.
        QCOMPARE(page->pageList()->pageCount(), page->document().imagePaths().size());
        QVERIFY(waitUntil([&] { return page->pageList()->isDecoded(0); }, 10s));
        // With the PDF on the disk, the first page is drawn from it at the window's resolution.
        QVERIFY(waitUntil([&] { return page->pageList()->isSharp(0); }, 20s));
        shot(p.root.get(), "20-document");

        // Another category from the sheet.
        const std::optional<QString> before = page->document().categoryId();
        // Kept only to compare addresses after the move, which shows whether the list was rebuilt.
        const DocumentPageList* pages = page->pageList();
        // The title buttons are reached by position: 0 renames, 1 opens the categories and 4
        // deletes. A change in their order on the page has to be followed here.
        page->titleButtons()[1]->click();
        tk::BottomSheet* sheet = nullptr;
        // The lambda stores the sheet as it finds it, so the pointer is set once the check has
        // passed.
        QVERIFY(
            waitUntil([&] { return (sheet = p.root->findChild<tk::BottomSheet*>("CategorySheet")); }, 10s));
        shot(p.root.get(), "21-category-sheet");
        QString target;
        auto* rows = sheet->findChild<tk::EntryList*>("CategorySheetList");
        QVERIFY(rows);
        // Takes the first category that is neither the current one nor the "Sans catégorie" entry,
        // so the choice is a real change to a named category.
        for (int row = 0; row < rows->rowCount(); ++row) {
            const QString title = rows->itemAt(row)->title;
            if (title != page->document().categoryName().value_or(QString()) &&
                title != QStringLiteral("Sans catégorie")) {
                target = title;
                // visualRect() gives the row's place in viewport coordinates, which is why the
                // click goes to the viewport and not to the list itself.
                const QRect at = rows->visualRect(rows->model()->index(row, 0));
                QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, at.center());
                break;
            }
        }
        QVERIFY(!target.isEmpty());
        // Waits for the new name and for the end of the work, so that the checks below do not run
        // halfway through the move.
        QVERIFY(waitUntil([&] { return page->document().categoryName() == target && !page->isBusy(); }, 10s));
        QVERIFY(page->document().categoryId() != before);
        // The same pages, still sharp: nothing decoded or drawn again.
        QCOMPARE(page->pageList(), pages);
        QVERIFY(page->pageList()->isSharp(0));

        // A new name: stored, sent, the screen closed and the home screen reloaded with it.
        const int loads = home->loadCount();
        page->titleButtons()[0]->click();
        tk::Dialog* dialog = nullptr;
        QVERIFY(waitUntil([&] { return (dialog = p.root->findChild<tk::Dialog*>("RenameDialog")); }));
        auto* field = dialog->findChild<tk::TextField*>("RenameField");
        // The spaces around the name are deliberate: the check after the reload expects it without
        // them.
        field->setText(QStringLiteral("  Facture renommée  "));
        shot(p.root.get(), "22-rename");
        dialog->defaultAction()->click();
        QVERIFY(waitUntil([&] { return home->loadCount() > loads && documentPage() == nullptr; }, 20s));
        // Searches the home screen's current list at each call, so the same lambda sees the new
        // name after the rename and finds nothing after the deletion. It returns a copy that stays
        // valid through a reload.
        auto find = [&](const QString& id) -> std::optional<ScannedDocument> {
            for (const ScannedDocument& document : home->documents())
                if (document.id() == id)
                    return document;
            return std::nullopt;
        };
        QCOMPARE(find(chosen.id())->name(), QStringLiteral("Facture renommée"));
        QCOMPARE(find(chosen.id())->categoryName(), std::optional<QString>(target));
        shot(p.root.get(), "23-home-renamed");

        // Delete: the files go, the server forgets it, the home screen no longer lists it.
        home->_openDocument(*find(chosen.id()));
        QVERIFY(waitUntil([&] { return documentPage() != nullptr; }));
        page = documentPage();
        // Unlike the first opening, this one is idle at once: the files are on the disk and
        // nothing has to be downloaded.
        QVERIFY(!page->isBusy());
        // Copied before the deletion, as the page closes with it and the file paths are still
        // needed to check that the files are gone.
        const ScannedDocument local = page->document();
        page->titleButtons()[4]->click();
        QVERIFY(waitUntil([&] { return (dialog = p.root->findChild<tk::Dialog*>()); }));
        shot(p.root.get(), "24-delete");
        const int loadsBeforeDelete = home->loadCount();
        dialog->defaultAction()->click();
        QVERIFY(waitUntil([&] { return home->loadCount() > loadsBeforeDelete && documentPage() == nullptr; },
                          20s));
        QVERIFY(!find(chosen.id()));
        QVERIFY(!QFileInfo::exists(local.pdfPath()));
        for (const QString& image : local.imagePaths())
            QVERIFY(!QFileInfo::exists(image));
        shot(p.root.get(), "25-home-deleted");
    }

    // A category made the default, a folder with it, a protected link for an e-mail address that a
    // visitor opens with a wrong and then the right password, downloads from, and finds dead once revoked.
    void categoryFolderAndProtectedShare() {
        Program p;
        QVERIFY2(p.start(), qPrintable(p.service.output()));
        p.root->resize(1280, 720);
        p.showGate();
        QVERIFY(p.signIn(kDemoEmail, kDemoPassword));
        HomePage* home = p.homePage();
        home->_manageCategories();
        auto* categories = qobject_cast<CategoryPage*>(p.root->navigator()->top());
        QVERIFY(categories);
        QVERIFY(waitUntil([&] { return categories->refreshCount() >= 1; }, 10s));
        shot(p.root.get(), "20-categories");
        categories->_create();
        auto* name = qobject_cast<NewCategoryPage*>(p.root->navigator()->top());
        QVERIFY(name);
        name->nameField()->setText(QStringLiteral("Banque"));
        shot(p.root.get(), "21-new-category");
        name->submit();
        QVERIFY(waitUntil([&] { return categories->notice() && !categories->isBusy(); }, 10s));
        QCOMPARE(*categories->notice(), QStringLiteral("Catégorie créée."));
        // The new category is expected at the end of the list; the name check below catches any
        // other order.
        const ScanCategory created = categories->categories().last();
        QCOMPARE(created.name(), QStringLiteral("Banque"));
        categories->_setDefault(created);
        QVERIFY(waitUntil([&] { return categories->defaultId() == created.id(); }));
        CardList* list = categories->list();
        list->openMenu(categories->rowOf(0));
        shot(p.root.get(), "22-category-default");
        // The menu gets a shot of its own and is closed before the next page opens. No check
        // depends on it.
        if (list->openedMenu()) {
            shot(list->openedMenu(), "22b-category-menu");
            list->openedMenu()->close();
        }

        // A folder with the new category and the demo's "Factures".
        categories->_openFolders();
        auto* folders = qobject_cast<FolderSharingPage*>(p.root->navigator()->top());
        QVERIFY(folders);
        // Both conditions are needed: one load has completed and no other is under way, so
        // folders() is settled.
        QVERIFY(waitUntil([&] { return folders->loadCount() >= 1 && !folders->isLoading(); }, 10s));
        int loads = folders->loadCount();
        // No folder is passed, which makes this the dialog for a new one.
        folders->_editFolderName(std::nullopt);
        QVERIFY(waitUntil([&] { return openDialog(p.root.get()) != nullptr; }));
        openDialog(p.root.get())->findChild<tk::TextField*>()->setText(QStringLiteral("Dossier banque"));
        shot(p.root.get(), "23-new-folder");
        QVERIFY(clickIn(openDialog(p.root.get()), QStringLiteral("Créer")));
        QVERIFY(waitUntil([&] { return folders->loadCount() > loads && !folders->isLoading(); }, 10s));
        // Stays a default Folder when no name matches, and the check of its id after the loop then
        // fails.
        Folder folder;
        for (const Folder& f : folders->folders())
            if (f.name() == QLatin1String("Dossier banque"))
                folder = f;
        QVERIFY(folder.id());
        loads = folders->loadCount();
        folders->_chooseCategories(folder);
        QVERIFY(waitUntil([&] { return openDialog(p.root.get()) != nullptr; }));
        // Calls the rows' own toggle action. Each row is flipped once, which selects it because
        // the folder is new and holds no category yet.
        auto* choice = openDialog(p.root.get())->findChild<CardList*>();
        for (int row = 0; row < choice->rowCount(); ++row)
            if (choice->rowAt(row)->title == created.name() ||
                choice->rowAt(row)->title == QLatin1String("Factures"))
                choice->rowAt(row)->onToggle();
        shot(p.root.get(), "24-folder-categories");
        QVERIFY(clickIn(openDialog(p.root.get()), QStringLiteral("Enregistrer")));
        QVERIFY(waitUntil([&] { return folders->loadCount() > loads && !folders->isLoading(); }, 10s));
        shot(p.root.get(), "25-folders");

        // A protected link for an address: the mail message is prepared, the link shown.
        loads = folders->loadCount();
        folders->_share(folder, std::nullopt);
        QVERIFY(waitUntil([&] { return openDialog(p.root.get()) != nullptr; }));
        tk::Dialog* dialog = openDialog(p.root.get());
        // The dialog has several text fields, so each is found by its object name.
        dialog->findChild<tk::TextField*>(QStringLiteral("ShareEmail"))
            ->setText(QStringLiteral("ada.lovelace+scan@exemple.fr"));
        dialog->findChild<tk::TextField*>(QStringLiteral("ShareLabel"))->setText(QStringLiteral("Pour Ada"));
        // The switch for the password is turned on before the password is typed.
        dialog->findChild<tk::SwitchRow*>()->click();
        dialog->findChild<tk::TextField*>(QStringLiteral("SharePassword"))
            ->edit()
            ->setText(QStringLiteral("clé du lien"));
        shot(p.root.get(), "26-share-dialog");
        QVERIFY(clickIn(dialog, QStringLiteral("Créer le lien")));
        // Asks for the open dialog at each try, since the one that shows the link need not be the
        // one that held the form. From here on, dialog is not used again.
        QVERIFY(waitUntil(
            [&] {
                return openDialog(p.root.get()) && openDialog(p.root.get())->findChild<tk::SelectableText*>();
            },
            10s));
        const QString link = openDialog(p.root.get())->findChild<tk::SelectableText*>()->text();
        QVERIFY2(link.startsWith(p.service.baseUrl() + QStringLiteral("s/")), qPrintable(link));
        // The fake platform records the address instead of opening a mail program. The plus sign
        // of the e-mail address must come through unchanged, and the space of the subject must
        // become %20.
        QCOMPARE(p.platform.openedUrls.size(), 1);
        QVERIFY(p.platform.openedUrls.first().toEncoded().startsWith(
            "mailto:ada.lovelace+scan@exemple.fr?subject=Partage%20Plivora&body="));
        shot(p.root.get(), "27-link-created");
        QVERIFY(clickIn(openDialog(p.root.get()), QStringLiteral("Copier")));
        QCOMPARE(p.platform.clipboard, link);
        // The count was read before the share dialog opened, so this waits for the reload that
        // brings the new link into shares(), which the revocation below searches.
        QVERIFY(waitUntil([&] { return folders->loadCount() > loads && !folders->isLoading(); }, 10s));
        folders->tabs()->setCurrentIndex(1);
        shot(p.root.get(), "28-links");
        p.root->resize(640, 480);
        shot(p.root.get(), "28b-links-small");
        p.root->resize(1280, 720);

        // The visitor: a wrong password shows nothing of the folder; the right one shows it all.
        Visitor visitor;
        Visitor::Page page = visitor.send(QUrl(link));
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("protégé par un mot de passe"));
        QVERIFY(!page.body.contains("Dossier banque"));
        page = visitor.send(QUrl(link), "password=faux");
        QCOMPARE(page.status, 403);
        QVERIFY(page.body.contains("Mot de passe incorrect."));
        QVERIFY(!page.body.contains("Dossier banque") && !page.body.contains("Factures"));
        // Encoded as UTF-8 bytes, as a browser form would send it: "clé du lien" becomes
        // cl%C3%A9%20du%20lien.
        page = visitor.send(QUrl(link), "password=" + QUrl::toPercentEncoding(QStringLiteral("clé du lien")));
        QCOMPARE(page.status, 200);
        QVERIFY2(page.body.contains("Dossier banque") && page.body.contains("<h2>Banque</h2>") &&
                     page.body.contains("<h2>Factures</h2>"),
                 page.body.constData());
        // Captures the path of the first download link, of the form /s/...?doc=12. It begins with
        // a slash, so resolved() keeps the host and port of the base URL and replaces the rest.
        const QRegularExpression download(
            QStringLiteral("href=\"(/s/[^\"]+\?doc=\\d+)\">Télécharger le PDF"));
        const QRegularExpressionMatch match = download.match(QString::fromUtf8(page.body));
        QVERIFY2(match.hasMatch(), page.body.constData());
        // Sent by the same visitor without the password again, so it relies on what the earlier
        // answers left in the cookie jar.
        const Visitor::Page pdf = visitor.send(QUrl(p.service.baseUrl()).resolved(QUrl(match.captured(1))));
        QCOMPARE(pdf.status, 200);
        // Checks the file's first bytes, as an HTML page could also come with status 200.
        QVERIFY(pdf.body.startsWith("%PDF"));

        // Revoked: the link is dead.
        Share share;
        // Finds the share by its address. If none matches, the id stays empty and the check below
        // stops the test before anything is revoked.
        for (const Share& s : folders->shares())
            if (s.shareUrl() == link)
                share = s;
        QVERIFY(!share.id().isEmpty());
        loads = folders->loadCount();
        folders->_revoke(share);
        QVERIFY(waitUntil([&] { return folders->loadCount() > loads && !folders->isLoading(); }, 10s));
        // The visitor who had already given the right password is refused as well: the revocation
        // also ends an access that was open.
        page = visitor.send(QUrl(link));
        QCOMPARE(page.status, 404);
        QVERIFY(page.body.contains("Lien introuvable"));
    }

    // A scan without a text layer, picked from the home screen's header: the service holds its PDF and
    // its two pages, the library lists it under its file's name after the reload, it opens with its
    // pages, and a word of its recognised text finds it.
    void scanImportedAndFoundByItsText() {
        Program p;
        QVERIFY2(p.start(), qPrintable(p.service.output()));
        // The lambda holds its own reference to the list. The Program is destroyed after this
        // local variable, so a message shown while the screens close still has a list to go to.
        auto snacks = std::make_shared<QStringList>();
        QObject::connect(p.root->snacks(), &tk::SnackArea::messageShown, p.root->snacks(),
                         [snacks](const QString& text) { snacks->append(text); });
        p.showGate();
        // A new account with an empty library, so that the counts of documents and rows below can
        // be exact.
        QVERIFY(p.signIn(QStringLiteral("import@exemple.fr"), QStringLiteral("un mot de passe"), true,
                         QStringLiteral("Import Personne")));
        HomePage* home = p.homePage();
        QVERIFY(home->documents().isEmpty());
        // One page for each string, two in all. The file's name without its extension is the title
        // expected later.
        const QString scan = PdfFixtures::save(
            p.home.path() + QStringLiteral("/Bureau/Contrat ramonage.pdf"),
            PdfFixtures::scannedTextDocument({"Contrat de ramonage", "Entretien de la chaudiere"}));
        // Set before the click, as the fake platform answers the file picker with it.
        p.platform.pickerResults = {{scan}};
        const int loads = home->loadCount();
        auto* button = home->findChild<QWidget*>(QStringLiteral("HomeImportButton"));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        // The import must first be seen running; the next wait is then about its end and not about
        // a page that has not begun.
        QVERIFY(waitUntil([&] { return home->isImporting(); }));
        QVERIFY(waitUntil([&] { return !home->isImporting() && home->loadCount() > loads; }, 120s));
        // value(0) gives an empty string when no message was shown, so the comparison fails
        // instead of reading past the end.
        QCOMPARE(snacks->value(0), QStringLiteral("Import : 1 / 1"));
        shot(p.root.get(), "30-home-imported");

        // The service's list: the PDF and both page images stored.
        const auto listServer = [&] {
            const auto listed = runTask(home->api()->serverDocuments());
            return listed.value && listed.value->has_value()
                       ? (**listed.value).value(QLatin1String("documents")).toArray()
                       : QJsonArray();
        };
        const QJsonArray onServer = listServer();
        QCOMPARE(onServer.size(), 1);
        const QJsonObject stored = onServer.first().toObject();
        QCOMPARE(stored.value(QLatin1String("title")).toString(), QStringLiteral("Contrat ramonage"));
        QCOMPARE(stored.value(QLatin1String("page_count")).toInt(), 2);
        QVERIFY(stored.value(QLatin1String("has_pdf")).toBool());
        // The stored size must equal that of the picked file, byte for byte.
        QCOMPARE(stored.value(QLatin1String("pdf_size")).toInteger(), QFileInfo(scan).size());
        const QJsonArray pages = stored.value(QLatin1String("pages")).toArray();
        QCOMPARE(pages.size(), 2);
        for (const QJsonValue& page : pages)
            QVERIFY(page.toObject().value(QLatin1String("has_image")).toBool());

        // The library lists it under its name; it opens with its two pages.
        QCOMPARE(home->documents().size(), 1);
        const QString id = home->documents().first().id();
        // The service's client_id is the library's own id, which ties both lists to the same
        // document.
        QCOMPARE(id, stored.value(QLatin1String("client_id")).toString());
        tk::EntryList* recent = home->homeList();
        QCOMPARE(recent->rowCount(), 3 + 1);
        QCOMPARE(recent->itemAt(3)->title, QStringLiteral("Contrat ramonage"));
        QCOMPARE(home->documents().first().remotePages().size(), 2);
        // Kept with its files on this computer: it opens without a download.
        QVERIFY(QFileInfo::exists(home->documents().first().pdfPath()));
        QCOMPARE(home->documents().first().imagePaths().size(), 2);
        recent->activateRow(3);
        DocumentPage* page = nullptr;
        QVERIFY(waitUntil(
            [&] { return (page = qobject_cast<DocumentPage*>(p.root->navigator()->top())) != nullptr; }));
        QVERIFY(waitUntil([&] { return !page->isBusy(); }, 30s));
        QVERIFY2(!page->errorText(), qPrintable(page->errorText().value_or(QString())));
        QCOMPARE(page->document().id(), id);
        QCOMPARE(page->pageList()->pageCount(), 2);
        shot(p.root.get(), "31-imported-document");
        p.root->navigator()->pop();
        // The same HomePage has to come back, so the home and recent pointers remain valid for the
        // search.
        QVERIFY(waitUntil([&] { return p.homePage() == home; }));

        // The search: a word it does not hold finds nothing; a word of its text (sent without text, the
        // scan is read on this computer once it is in the library) finds it alone.
        const auto search = [&](const QString& text) {
            const int before = home->searchCount();
            home->searchField()->setText(text);
            return waitUntil([&] { return home->searchCount() > before; });
        };
        QVERIFY(search(QStringLiteral("piscine")));
        // Tells a search that found nothing, a list that is present but empty, from having no
        // search result at all.
        QVERIFY(home->searchHits() && home->searchHits()->isEmpty());
        QVERIFY(search(QStringLiteral("chaudiere"))); // not in its name: found by its text
        // The word is only on the second page of the scan, not in the title. The long wait leaves
        // time for the pages to be read, and the hits must then change without anything new being
        // typed.
        QVERIFY2(waitUntil(
                     [&] {
                         return home->searchHits() && home->searchHits()->size() == 1 &&
                                home->searchHits()->first().documentId == id;
                     },
                     120s),
                 qPrintable(home->documents().first().ocrText() + QStringLiteral(" | ") +
                            home->recognisedTexts().value(id).text));
        QStringList shown;
        // Keeps only the document entries, so the fixed rows and headings do not count. The list
        // must hold this one title and no other.
        for (int row = 0; row < recent->rowCount(); ++row)
            if (recent->itemAt(row)->kind == tk::ListItem::Entry)
                shown << recent->itemAt(row)->title;
        QCOMPARE(shown, QStringList{QStringLiteral("Contrat ramonage")});
        shot(p.root.get(), "32-imported-found");

        // The text read on this computer is then sent with the description: the service holds it.
        QString text;
        // Asks the service again at each try. The text is declared outside the lambda, so a
        // failure prints the last one received.
        QVERIFY2(waitUntil(
                     [&] {
                         const QJsonArray documents = listServer();
                         text =
                             documents.isEmpty()
                                 ? QString()
                                 : documents.first().toObject().value(QLatin1String("ocr_text")).toString();
                         // Case is ignored, as text recognition may not give the letters in the
                         // case of the page.
                         return text.contains(QStringLiteral("chaudiere"), Qt::CaseInsensitive);
                     },
                     120s),
                 qPrintable(text));
        // Once the service holds the text, no document may remain in the list of those waiting for
        // one.
        QVERIFY(DocumentImport::awaitingText(home->store()).isEmpty());
    }

    void resetWithTheLoggedCode() {
        Program p;
        QVERIFY2(p.start(), qPrintable(p.service.output()));
        auto snacks = std::make_shared<QStringList>();
        QObject::connect(p.root->snacks(), &tk::SnackArea::messageShown, p.root->snacks(),
                         [snacks](const QString& text) { snacks->append(text); });
        p.showGate();
        QVERIFY(waitUntil([&] { return p.login() != nullptr; }, 10s));
        p.login()->forgotButton()->click();
        auto* reset = qobject_cast<ResetPasswordPage*>(p.root->navigator()->top());
        QVERIFY(reset);
        shot(p.root.get(), "10-reset-email");
        reset->emailField()->setText(kDemoEmail);
        reset->sendButton()->click();
        // The log is read only after this step is reached, when the service has answered the
        // request and the code has been written.
        QVERIFY(waitUntil([&] { return reset->step() == ResetPasswordPage::CodeStep; }, 10s));
        shot(p.root.get(), "11-reset-code");
        const QString code = latestResetCode(p.service.dataDir(), kDemoEmail);
        QVERIFY2(!code.isEmpty(), qPrintable(p.service.output()));
        // A wrong code first: the server's message, the code step stays.
        reset->codeField()->setText(code == QStringLiteral("000000") ? QStringLiteral("111111")
                                                                     : QStringLiteral("000000"));
        // Typed once for both attempts: after the refusal it must still be in its field, as only
        // the code is entered again.
        reset->newPasswordField()->setText(QStringLiteral("nouveau-mot-de-passe"));
        // Clears the message on display so that the next one can be shown and recorded. The wait
        // below expects two: one from the e-mail step and one for the refused code.
        p.root->snacks()->dismissCurrent();
        reset->resetButton()->click();
        QVERIFY(waitUntil([&] { return !reset->isBusy() && snacks->size() >= 2; }, 10s));
        QCOMPARE(reset->step(), ResetPasswordPage::CodeStep);
        QVERIFY(!snacks->last().isEmpty());
        // The right one: back on the sign-in screen, which the new password opens.
        reset->codeField()->setText(QStringLiteral(" ") + code + QStringLiteral(" "));
        p.root->snacks()->dismissCurrent();
        // Becomes null when the page is deleted, which is the sign that the reset went through.
        // The plain reset pointer must not be used after that.
        QPointer<ResetPasswordPage> guard(reset);
        reset->resetButton()->click();
        QVERIFY(waitUntil([&] { return !guard; }, 10s));
        QVERIFY(waitUntil([&] { return snacks->contains(QString::fromUtf8(ResetPasswordPage::kResetDone)); },
                          10s));
        // The real proof that the password changed on the service: the form opens the account with
        // it.
        QVERIFY(p.signIn(kDemoEmail, QStringLiteral("nouveau-mot-de-passe")));
    }

    void newerVersionPublished() {
        Program p;
        QVERIFY2(p.start(), qPrintable(p.service.output()));
        QString output;
        // A second, short run of the service program on the same data directory stores the
        // published version and exits with 0. The service already running then has to publish
        // these values without a restart.
        QCOMPARE(ServiceProcess::runOnce(
                     {QStringLiteral("--data"), p.service.dataDir(), QStringLiteral("--settings-only"),
                      QStringLiteral("--latest-version"), QStringLiteral("1.1.0"),
                      QStringLiteral("--download-url"), QStringLiteral("https://plivora.test/telecharger"),
                      QStringLiteral("--force-update"), QStringLiteral("true")},
                     &output),
                 0);
        // A bare page is enough: the check needs neither the gate nor a signed-in account.
        auto* page = new tk::Page(QStringLiteral("écran"));
        p.root->navigator()->replaceAll(page);
        UpdateDialog::check(page, QUrl(p.service.baseUrl() + QStringLiteral("app-version.json")));
        // The dialog appears only after the manifest has been fetched, hence the wait.
        QVERIFY(waitUntil([&] { return p.root->findChild<UpdateDialog*>() != nullptr; }, 10s));
        UpdateDialog* dialog = p.root->findChild<UpdateDialog*>();
        shot(p.root.get(), "12-update-forced");
        // One label has to end with both versions. Comparing only the end leaves the text before
        // them free to change.
        bool versions = false;
        for (QLabel* label : dialog->findChildren<QLabel*>())
            versions |=
                label->text().endsWith(QStringLiteral("Version actuelle : 1.0.0\nNouvelle version : 1.1.0"));
        QVERIFY(versions);
        QStringList buttons;
        // The whole list of buttons is compared: with a forced update, a button to put it off
        // would be a second entry and fail the test.
        for (tk::Button* button : dialog->findChildren<tk::Button*>())
            buttons << button->text();
        QCOMPARE(buttons, QStringList{"Mettre à jour"}); // forced
        // The button must hand the platform the very address given as --download-url, and only
        // once.
        dialog->defaultAction()->click();
        QVERIFY(waitUntil([&] { return p.platform.openedUrls.size() == 1; }));
        QCOMPARE(p.platform.openedUrls.first(), QUrl("https://plivora.test/telecharger"));
    }
};

// Creates the QApplication that the widgets and the theme need and runs the slots one after
// another in this process.
QTEST_MAIN(TstE2eScreens)
#include "tst_e2e_screens.moc"
