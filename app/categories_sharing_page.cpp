/*
 * Builds the category screen, the folder and share-link screen and the dialogs they open, and runs
 * their server and storage work as coroutines. Each screen keeps its records in members and
 * redraws by turning them into CardRow lists; a row's callbacks carry a copy of their record back
 * into a coroutine. The usual path is a dialog or a pushed page, then a service call, then new
 * state and a rebuild or a fresh load. Since a page can go away during any co_await, a coroutine
 * that uses members takes a StillShown first and tests it after waiting, before it touches the
 * page again. Services are copied into local shared pointers so that a call in progress keeps them
 * alive.
 */
#include "categories_sharing_page.h"

#include "categories_sharing_card_list.h"
#include "models/json_text.h"
#include "services/library/category_rules.h"
#include "services/library/sharing_answer.h"
#include "services/off_thread.h"
#include "services/platform.h"
#include "services/service_error.h"

#include <toolkit/button.h>
#include <toolkit/card.h>
#include <toolkit/circular_progress.h>
#include <toolkit/dialog.h>
#include <toolkit/fab.h>
#include <toolkit/list_entry.h>
#include <toolkit/navigator.h>
#include <toolkit/refresh_indicator.h>
#include <toolkit/scroll_column.h>
#include <toolkit/selectable_text.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/switch_row.h>
#include <toolkit/tab_view.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <tuple>

// The category starts at critical level, so the qCDebug lines below print nothing until a logging
// rule enables it. A failure that is only logged is therefore silent for the user.
Q_LOGGING_CATEGORY(lcCategories, "plivora.categories", QtCriticalMsg)

namespace {

// Reads the message as UTF-8, so accented text in an error reaches the screen intact.
QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// Changes a copy of the label's font and sets it back, so the size and family that the text style
// chose are kept and only the weight differs.
QLabel* boldLabel(const QString& content, tk::TextStyle style) {
    QLabel* label = tk::text(content, style);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A header line of a tab: a large bold title and its button.
QWidget* headerRow(const QString& title, QWidget* button) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 16, 4);
    row->setSpacing(8);
    QLabel* label = boldLabel(title, tk::TextStyle::TitleLarge);
    label->setWordWrap(false);
    // The title takes the spare width, which keeps the button at the right edge.
    row->addWidget(label, 1);
    row->addWidget(button);
    return header;
}

QWidget* textCard(const QString& content, const QString& name) {
    auto* card = new tk::Card;
    card->setObjectName(name);
    QLabel* label = card->add(tk::text(content, tk::TextStyle::BodyMedium));
    label->setWordWrap(true);
    return card;
}

// The equal stretches above and below keep the indicator in the middle whatever the height of the
// tab.
QWidget* centredProgress() {
    auto* holder = new QWidget;
    auto* layout = new QVBoxLayout(holder);
    layout->addStretch(1);
    layout->addWidget(new tk::CircularProgress, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return holder;
}

// The share sheet is not waited for; a failure there has no one to tell.
QCoro::Task<> shareWithoutWaiting(QString text) {
    // The caller drops the returned task, and the coroutine still runs to its end. The text is
    // taken by value so that it outlives the dialog whose button started it, and the exception is
    // caught here because nobody awaits the task.
    try {
        co_await Platform::instance().shareText(text);
    } catch (const std::exception& error) {
        qCDebug(lcCategories) << "sharing the link failed:" << error.what();
    }
}

// A scrolling column that asks for the height of its content, so a dialog is as tall as it needs
// and scrolls only in a small window.
class FitScrollArea : public QScrollArea {
public:
    FitScrollArea() {
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        // The dialog's card shows through.
        setStyleSheet(
            QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    }
    // Follows the inner widget's own hint plus two spare pixels of height: content of 300 by 240
    // asks for 300 by 242. The hint is computed at each call, so a field that appears is counted
    // as soon as the inner layout is up to date.
    QSize sizeHint() const override {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width(), content.height() + 2};
    }
    // Lets the dialog squeeze the area well below its content; from there on the vertical scroll
    // bar takes over.
    QSize minimumSizeHint() const override { return {200, 96}; }
};

// The box of the category choice: 420 by 420, smaller only when the window is.
class ChoiceBox : public QWidget {
public:
    ChoiceBox() {
        // The minimum lets the box shrink in a small window, and the maximum equals the size hint,
        // so it never grows past 420 by 420.
        setMinimumSize(200, 120);
        setMaximumSize(420, 420);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return {420, 420}; }
};

// Has the dialog's card follow its content again (after a field appears).
void relayout(tk::Dialog* dialog) {
    // Sends a resize event whose old and new sizes are equal, which makes the dialog run its
    // resize handling although nothing was resized. sendEvent delivers it before returning and
    // does not take ownership, so the event can live on the stack; a posted event could not.
    QResizeEvent event(dialog->size(), dialog->size());
    QCoreApplication::sendEvent(dialog, &event);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// NewCategoryPage

NewCategoryPage::NewCategoryPage(QWidget* parent) : tk::Page(QStringLiteral("Nouvelle catégorie"), parent) {
    auto* column = setBody(new tk::ScrollColumn);
    column->setMaxContentWidth(560);
    column->setContentMargins(20, 16, 20, 16);
    m_name = column->add(new tk::TextField(QStringLiteral("Nom")));
    m_name->setHint(QStringLiteral("Ex. Factures"));
    m_name->setPrefixIcon(QStringLiteral("folder"));
    // The same limit applies to folder names in FolderDialogs::askName.
    m_name->setMaxLength(kMaxLength);
    // Enter in the field and a click on the button go through the same submit(), so the check for
    // an empty name holds for both.
    m_name->onSubmit([this] { submit(); });
    column->addSpacing(12);
    auto* create = column->add(new tk::Button(QStringLiteral("add"), QStringLiteral("Créer la catégorie")));
    create->setObjectName(QStringLiteral("CreateCategoryButton"));
    create->onClick([this] { submit(); });
    setDefaultButton(create);
    // The field takes the focus when the page is shown.
    setFocusProxy(m_name);
}

// Ends the page with the trimmed name as its result, which CategoryPage::_create receives from
// push(). "  Factures " gives "Factures"; a name of spaces alone does nothing and leaves the page
// open.
void NewCategoryPage::submit() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty())
        return;
    pop(name);
}

// ---------------------------------------------------------------------------------------------------
// CategoryPage

CategoryPage::CategoryPage(std::shared_ptr<ApiService> api, std::shared_ptr<DocumentStore> store,
                           QList<ScanCategory> categories, QWidget* parent)
    : tk::Page(QStringLiteral("Mes catégories"), parent), m_api(std::move(api)), m_store(std::move(store)),
      _categories(std::move(categories)) {
    // The cards above the list are widgets of the page, in its Tab order; the list holds only the
    // categories (drawn by its delegate).
    auto* body = setBody(new QWidget);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* info = new tk::Card(tk::Card::Info);
    info->setObjectName(QStringLiteral("CategoryInfo"));
    info->setPadding(8);
    info->add(new tk::ListEntry(QStringLiteral("folder"),
                                QStringLiteral("Les nouveaux scans seront classés automatiquement dans la "
                                               "catégorie par défaut.")))
        ->setBoldTitle()
        ->setWrapping();
    column->addWidget(info);
    // Created hidden and empty; rebuild() fills and shows it whenever m_notice has a value.
    m_noticeCard = new tk::Card;
    m_noticeCard->setObjectName(QStringLiteral("CategoryNotice"));
    m_noticeLabel = m_noticeCard->add(tk::text(QString(), tk::TextStyle::BodyMedium));
    m_noticeLabel->setWordWrap(true);
    m_noticeCard->hide();
    column->addWidget(m_noticeCard);
    auto* folders = new tk::Card;
    folders->setObjectName(QStringLiteral("CategoryFoldersEntry"));
    folders->setPadding(4);
    folders
        ->add(new tk::ListEntry(QStringLiteral("folder_shared"), QStringLiteral("Dossiers et partages"),
                                QStringLiteral("Créez des dossiers et partagez-les avec un lien sécurisé.")))
        ->setBoldTitle()
        ->setWrapping()
        ->setArrow()
        ->onClick([this] { _openFolders(); });
    column->addWidget(folders);
    m_empty = tk::text(QStringLiteral("Aucune catégorie. Créez-en une avant votre prochain scan."),
                       tk::TextStyle::BodyLarge, tk::Theme::colors().onSurfaceVariant);
    m_empty->setObjectName(QStringLiteral("CategoryEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setContentsMargins(24, 32, 24, 32);
    m_empty->hide();
    column->addWidget(m_empty);
    m_list = new CardList;
    m_list->setObjectName(QStringLiteral("CategoryList"));
    m_list->setAccessibleName(QStringLiteral("Mes catégories"));
    // The stretch gives the list the height that the cards above leave free, so those cards stay
    // in place while the list scrolls.
    column->addWidget(m_list, 1);
    tk::RefreshIndicator::attach(m_list, [this] { return _refresh(); });
    m_fab = setFab(new tk::Fab(QStringLiteral("create_new_folder"), QStringLiteral("Nouvelle catégorie")));
    m_fab->onClick([this] { _create(); });
    // Shows the categories handed over by the caller before anything is fetched. It must come
    // after the notice, the empty text, the list and the button are created, because rebuild()
    // uses each of them.
    rebuild();
    // Both start at once, once the page is in place; whichever ends last sets the default shown.
    QTimer::singleShot(0, this, [this] {
        // Neither task is awaited, so the two overlap at their co_await points. Both catch their
        // own exceptions, which would otherwise be lost with the dropped task.
        _loadDefault();
        _refresh();
    });
}

// Redraws the page from _categories, m_defaultId, m_notice and m_busy. Nothing watches these
// members, so code that changes one must call this for the change to show.
void CategoryPage::rebuild() {
    QList<CardRow> rows;
    rows.reserve(_categories.size());
    // The notice names a category, whose name comes from the server.
    m_noticeLabel->setText(tk::boundedText(m_notice.value_or(QString())));
    m_noticeCard->setVisible(m_notice.has_value());
    m_empty->setVisible(_categories.isEmpty());
    // The list holds one row per category in the order of _categories and no header row, so the
    // first category is row 0.
    m_firstCategoryRow = 0;
    for (const ScanCategory& category : _categories) {
        // With no default known yet, no card gets the star and each one offers to become the
        // default.
        const bool isDefault = m_defaultId && *m_defaultId == category.id();
        CardRow row;
        row.icon = isDefault ? QStringLiteral("star") : QStringLiteral("folder");
        row.title = category.name();
        if (isDefault)
            row.chip = QStringLiteral("Par défaut");
        row.subtitle = QString::number(category.documentCount()) + QStringLiteral(" document(s)");
        if (!isDefault)
            row.menu.append(
                {QStringLiteral("Définir par défaut"), [this, category] { _setDefault(category); }});
        // The callbacks hold a copy of the category, not a reference or an index, so they stay
        // valid when _categories is replaced by a refresh.
        row.menu.append({QStringLiteral("Supprimer"), [this, category] { _delete(category); }});
        // While a category is being created the menus and the button for a new one are disabled;
        // _create() rebuilds once m_busy is cleared.
        row.menuEnabled = !m_busy;
        row.onDelete = [this, category] { _delete(category); };
        rows.append(std::move(row));
    }
    m_list->setRows(std::move(rows));
    m_fab->setEnabled(!m_busy);
}

// Reads the stored default and lets CategoryRules settle it against the categories now on the
// page. A failure leaves m_defaultId as it was.
QCoro::Task<> CategoryPage::_loadDefault() {
    const tk::StillShown shown(this);
    // The local copy keeps the store alive for the calls below even if the page is destroyed while
    // one is pending.
    const std::shared_ptr<DocumentStore> store = m_store;
    try {
        const std::optional<QString> stored = co_await store->getDefaultCategoryId();
        if (!shown)
            co_return;
        // The rule sees _categories as it is after the wait, so a list that _refresh() has put in
        // place meanwhile is the one used.
        const CategoryRules::DefaultChoice choice = CategoryRules(_categories).defaultFor(stored);
        // The store is written only when the rule says its choice takes the place of the stored
        // one; otherwise the stored value stays untouched.
        if (choice.replacesStored)
            co_await store->setDefaultCategoryId(choice.id);
        if (!shown)
            co_return;
        m_defaultId = choice.id;
        rebuild();
    } catch (const std::exception& error) {
        qCDebug(lcCategories) << "reading the default category failed:" << error.what();
    }
    if (shown)
        ++m_defaultLoads;
}

// Fetches the categories, saves them, settles the default and only then changes the page. If a
// step throws, the page keeps its former list and default together, never a new list with an old
// default.
QCoro::Task<> CategoryPage::_refresh() {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::shared_ptr<DocumentStore> store = m_store;
    try {
        const std::optional<QList<ScanCategory>> fetched = co_await api->getCategories();
        // No value from the server counts as nothing new: the store and the page keep what they
        // have. An empty list is a value, and is saved and shown.
        if (shown && fetched) {
            // From here on the work uses this local list, not the members. If the page closes
            // during one of the next waits, the list and the default are still stored; only the
            // update of the screen is skipped.
            const QList<ScanCategory> list = *fetched;
            co_await store->saveCategories(list);
            const std::optional<QString> stored = co_await store->getDefaultCategoryId();
            const CategoryRules::DefaultChoice choice = CategoryRules(list).defaultFor(stored);
            if (choice.replacesStored)
                co_await store->setDefaultCategoryId(choice.id);
            if (shown) {
                _categories = list;
                m_defaultId = choice.id;
                rebuild();
            }
        }
    } catch (const std::exception& error) {
        // The screen keeps what it shows.
        qCDebug(lcCategories) << "refreshing the categories failed:" << error.what();
    }
    // Counts a finished refresh whether it succeeded, failed or brought nothing, as long as the
    // page is still shown.
    if (shown)
        ++m_refreshes;
}

// Asks for a name on a page of its own, creates the category on the server, shows it, saves the
// list and makes it the default if there is none. m_busy covers the part after the name is known,
// not the time spent typing it.
QCoro::Task<> CategoryPage::_create() {
    if (m_busy)
        co_return;
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::shared_ptr<DocumentStore> store = m_store;
    tk::Navigator* navigator = this->navigator();
    if (!navigator)
        co_return;
    auto* page = new NewCategoryPage;
    const QVariant result = co_await navigator->push(page);
    // Leaving the page without a name gives an invalid QVariant, whose string is empty, so it ends
    // in the same exit as an empty name.
    const QString name = result.toString().trimmed();
    // m_busy is tested a second time because it was read before the wait for the name, and another
    // creation may have begun since.
    if (!shown || name.isEmpty() || m_busy)
        co_return;
    m_busy = true;
    // Drops the message of the previous action, so that an old result is not read as the outcome
    // of this one.
    m_notice.reset();
    rebuild();
    try {
        const std::optional<ScanCategory> created = co_await api->createCategory(name);
        // A missing category is turned into an exception so that it takes the same way out as a
        // failed call: the notice is set in the catch block and m_busy is cleared below.
        if (!created)
            throw ServiceError(ServiceError::Kind::BadResponse, QStringLiteral("Réponse serveur invalide."));
        if (!shown)
            co_return;
        const ScanCategory category = *created;
        _categories.append(category);
        m_notice = QStringLiteral("Catégorie créée.");
        rebuild();
        // Saves a copy: _categories may be replaced by a refresh while the store is still writing.
        const QList<ScanCategory> all = _categories;
        co_await store->saveCategories(all);
        // With no default set, the new category becomes it. _storeDefault() then replaces the
        // "Catégorie créée." notice with its own.
        if (shown && !m_defaultId)
            co_await _storeDefault(category);
    } catch (const std::exception& error) {
        if (shown)
            m_notice = QStringLiteral("Impossible de créer la catégorie : ") + describe(error);
    }
    if (!shown)
        co_return;
    // Reached after success and after failure alike, so the menus and the button come back in both
    // cases. The final rebuild also shows the notice set in the catch block.
    m_busy = false;
    rebuild();
}

// Writes the store before the page, so the star moves only once the choice is saved. It catches
// nothing: _create() and _setDefault() each await it inside a try block and word the failure in
// their own way.
QCoro::Task<> CategoryPage::_storeDefault(ScanCategory category) {
    const tk::StillShown shown(this);
    const std::shared_ptr<DocumentStore> store = m_store;
    const std::optional<QString> id = category.id();
    co_await store->setDefaultCategoryId(id);
    if (!shown)
        co_return;
    m_defaultId = id;
    m_notice =
        QStringLiteral("« ") + category.name() + QStringLiteral(" » est maintenant la catégorie par défaut.");
    rebuild();
}

// Takes the category by value, as do the other actions started from a card: the row that held the
// original is replaced by the next rebuild, while this coroutine may still be waiting.
QCoro::Task<> CategoryPage::_setDefault(ScanCategory category) {
    const tk::StillShown shown(this);
    try {
        co_await _storeDefault(category);
    } catch (const std::exception& error) {
        if (shown) {
            m_notice = QStringLiteral("Impossible de changer la catégorie par défaut : ") + describe(error);
            rebuild();
        }
    }
}

// Deletes on the server first and changes the page and the store only after that succeeded, so a
// refused deletion leaves the card where it is.
QCoro::Task<> CategoryPage::_delete(ScanCategory category) {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::shared_ptr<DocumentStore> store = m_store;
    const QString id = category.id();
    // Refuses before asking anything when the last category is also the default. With two
    // categories the default can be deleted, and the rule below picks its successor.
    if (m_defaultId && *m_defaultId == id && _categories.size() == 1 && _categories.first().id() == id) {
        m_notice = QStringLiteral("Conservez au moins une catégorie pour vos nouveaux scans.");
        rebuild();
        co_return;
    }
    const QString title = QStringLiteral("Supprimer « ") + category.name() + QStringLiteral(" » ?");
    const bool yes = co_await tk::Dialog::confirm(
        this, title,
        QStringLiteral(
            "Les documents de cette catégorie resteront dans vos documents mais ne seront plus classés."),
        QStringLiteral("Annuler"), QStringLiteral("Supprimer"));
    if (!yes || !shown)
        co_return;
    try {
        co_await api->deleteCategory(id);
        if (!shown)
            co_return;
        // Filters the list as it is now, after the dialog and the server call, rather than a copy
        // from before them, so a category added meanwhile is kept.
        QList<ScanCategory> remaining;
        for (const ScanCategory& c : _categories)
            if (c.id() != id)
                remaining.append(c);
        // Works on a copy so that m_defaultId changes together with _categories, after the store
        // has accepted the new default. Deleting a category that is not the default skips the
        // store call here.
        std::optional<QString> defaultId = m_defaultId;
        if (defaultId && *defaultId == id) {
            // The default is gone with its category: the rule picks the one that follows.
            defaultId = CategoryRules(remaining).defaultFor(defaultId).id;
            co_await store->setDefaultCategoryId(defaultId);
            if (!shown)
                co_return;
        }
        _categories = remaining;
        m_defaultId = defaultId;
        rebuild();
        co_await store->saveCategories(remaining);
    } catch (const std::exception& error) {
        if (shown)
            tk::showSnack(QStringLiteral("Suppression impossible : ") + describe(error));
    }
}

QCoro::Task<> CategoryPage::_openFolders() {
    const tk::StillShown shown(this);
    tk::Navigator* navigator = this->navigator();
    if (!navigator)
        co_return;
    // The folder page gets its own copy of the categories, which its category dialog offers; a
    // later change to this page's list does not reach it.
    auto* page = new FolderSharingPage(m_api, _categories);
    const QVariant closed = co_await navigator->push(page);
    if (!shown)
        co_return;
    // Returning from the folders fetches the categories again; the result of the closed page is
    // not used.
    co_await _refresh();
}

// ---------------------------------------------------------------------------------------------------
// FolderSharingPage

namespace {

// The reason a folder change was refused, from its result map: "error_message", else "error".
QString refusalOf(const QJsonObject& answer) {
    // An empty "error_message" counts as missing: an empty one next to an "error" of "duplicate"
    // gives "duplicate". With neither, a general text is used, so the message shown is never
    // without a reason.
    QString reason = JsonText::of(answer.value(QLatin1String("error_message")), QString());
    if (reason.isEmpty())
        reason = JsonText::of(answer.value(QLatin1String("error")), QString());
    if (reason.isEmpty())
        reason = QStringLiteral("Erreur inconnue du serveur.");
    return reason;
}

} // namespace

FolderSharingPage::FolderSharingPage(std::shared_ptr<ApiService> api, QList<ScanCategory> categories,
                                     QWidget* parent)
    : tk::Page(QStringLiteral("Dossiers et partages"), parent), m_api(std::move(api)),
      m_categories(std::move(categories)) {
    m_tabs = setTabs(new tk::TabView);
    m_foldersList = new CardList;
    m_foldersList->setObjectName(QStringLiteral("FoldersList"));
    m_foldersList->setAccessibleName(QStringLiteral("Mes dossiers"));
    m_linksList = new CardList;
    m_linksList->setObjectName(QStringLiteral("LinksList"));
    m_linksList->setAccessibleName(QStringLiteral("Liens partagés"));
    m_foldersStack = new QStackedWidget;
    m_linksStack = new QStackedWidget;
    // Each tab: its header line and empty-state card as widgets of the page (in its Tab order),
    // then the list, which holds only the records' cards.
    auto* create =
        new tk::Button(QStringLiteral("create_new_folder"), QStringLiteral("Nouveau"), tk::Button::Tonal);
    create->setObjectName(QStringLiteral("NewFolderButton"));
    create->onClick([this] { _editFolderName(std::nullopt); });
    m_noFolderCard =
        textCard(QStringLiteral(
                     "Créez un dossier pour regrouper plusieurs catégories et les partager en un seul lien."),
                 QStringLiteral("NoFolderCard"));
    auto* refresh =
        new tk::Button(QStringLiteral("refresh"), QStringLiteral("Actualiser"), tk::Button::Outlined);
    refresh->setObjectName(QStringLiteral("LinksRefresh"));
    refresh->onClick([this] { _load(); });
    m_noShareCard =
        textCard(QStringLiteral("Aucun lien partagé pour le moment."), QStringLiteral("NoShareCard"));
    // Builds both tabs with the same code. The two headers are created while the tuples are
    // formed, before the first pass of the loop.
    for (auto [stack, list, header, empty] :
         {std::tuple{m_foldersStack, m_foldersList, headerRow(QStringLiteral("Mes dossiers"), create),
                     m_noFolderCard},
          std::tuple{m_linksStack, m_linksList, headerRow(QStringLiteral("Liens partagés"), refresh),
                     m_noShareCard}}) {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(header);
        column->addWidget(empty);
        // Hidden until rebuildFolders() or rebuildLinks() knows whether there are records.
        empty->hide();
        column->addWidget(list, 1);
        // The order matters: the progress page gets index 0 and the content index 1, the numbers
        // that rebuild() selects.
        stack->addWidget(centredProgress());
        stack->addWidget(page);
        // Pulling down either list reloads both, because _load() fetches folders and links in one
        // answer.
        tk::RefreshIndicator::attach(list, [this] { return _load(); });
    }
    m_tabs->addTab(QStringLiteral("folder"), QStringLiteral("Dossiers"), m_foldersStack);
    m_tabs->addTab(QStringLiteral("link"), QStringLiteral("Liens partagés"), m_linksStack);
    rebuild();
    // The first load waits for the event loop, so the page is fully constructed before _load()
    // touches it.
    QTimer::singleShot(0, this, [this] { _load(); });
}

FolderSharingPage::~FolderSharingPage() = default;

// The category count is a number and is converted, while the share count is joined as the text it
// already is. Counts of 3 and "2" give "3 catégorie(s) • 2 partage(s)".
QString FolderSharingPage::folderSubtitle(const Folder& folder) {
    return QString::number(folder.categoryCount()) + QStringLiteral(" catégorie(s) • ") +
           folder.shareCount() + QStringLiteral(" partage(s)");
}

// Gives two lines, or three when the share has an e-mail address: folder, address, then
// protection. The limit of one line per value also keeps a line break inside a name from adding
// lines to the card.
QString FolderSharingPage::shareSubtitle(const Share& share, const QString& folderName) {
    // Each part one bounded line: a value of megabytes is never copied into the card.
    QString subtitle = QStringLiteral("Dossier : ") + tk::boundedText(folderName, 500, 1) + u'\n';
    if (!share.email().isEmpty())
        subtitle += QStringLiteral("E-mail : ") + tk::boundedText(share.email(), 500, 1) + u'\n';
    subtitle +=
        share.hasPassword() ? QStringLiteral("🔒 Protégé par mot de passe") : QStringLiteral("Lien public");
    return subtitle;
}

// Builds the whole URI as encoded bytes, ready for QUrl::fromEncoded. In the address "+" and "@"
// stay, while "x?cc=y" becomes "x%3Fcc%3Dy" and so remains part of the address. In the body a
// space becomes %20 and a line break %0A.
QByteArray FolderSharingPage::mailtoUri(const QString& email, const QString& link) {
    // The address as a mailto address (unreserved characters, "@" and the delimiters that an address
    // may hold stay; "?", "&", "#", "%" and the rest are encoded), so that no address can add a header
    // or change the body. Subject and body as URI components.
    const QByteArray address = email.toUtf8().toPercentEncoding("!$'()*+,;:@");
    const QByteArray component = "!*'()";
    const QString body =
        QStringLiteral("Bonjour,\n\nVoici le dossier partagé :\n") + link + QStringLiteral("\n\nPlivora");
    return "mailto:" + address +
           "?subject=" + QStringLiteral("Partage Plivora").toUtf8().toPercentEncoding(component) +
           "&body=" + body.toUtf8().toPercentEncoding(component);
}

// True only for a valid http or https URL that names a host. Text without a scheme, a mailto
// address or "https:" with nothing after it gives false.
bool FolderSharingPage::isWebLink(const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

Folder FolderSharingPage::folderOf(const Share& share) const {
    // Without this test a share that has no folder id would match the first folder that has none
    // either, since two empty optionals compare equal.
    if (share.folderId())
        for (const Folder& folder : m_folders)
            if (folder.id() == share.folderId())
                return folder;
    return Folder::standIn(share.folderId());
}

void FolderSharingPage::rebuild() {
    // Index 0 is the progress indicator and 1 the content. The rows are rebuilt in both cases, so
    // they are already in place when the stack turns to them.
    const int page = isLoading() ? 0 : 1;
    m_foldersStack->setCurrentIndex(page);
    m_linksStack->setCurrentIndex(page);
    rebuildFolders();
    rebuildLinks();
}

void FolderSharingPage::rebuildFolders() {
    QList<CardRow> rows;
    rows.reserve(m_folders.size());
    m_noFolderCard->setVisible(m_folders.isEmpty());
    m_firstFolderRow = 0;
    for (const Folder& folder : m_folders) {
        CardRow row;
        row.icon = QStringLiteral("folder");
        row.title = folder.displayName();
        row.subtitle = folderSubtitle(folder);
        // Each entry holds a copy of the folder as it was at this rebuild, so a load that replaces
        // m_folders does not disturb an open menu or dialog.
        row.menu = {{QStringLiteral("Gérer les catégories"), [this, folder] { _chooseCategories(folder); }},
                    {QStringLiteral("Partager"), [this, folder] { _share(folder, std::nullopt); }},
                    {QStringLiteral("Renommer"), [this, folder] { _editFolderName(folder); }},
                    {QStringLiteral("Supprimer"), [this, folder] { _deleteFolder(folder); }}};
        row.onDelete = [this, folder] { _deleteFolder(folder); };
        rows.append(std::move(row));
    }
    m_foldersList->setRows(std::move(rows));
}

void FolderSharingPage::rebuildLinks() {
    QList<CardRow> rows;
    rows.reserve(m_shares.size());
    m_noShareCard->setVisible(m_shares.isEmpty());
    m_firstShareRow = 0;
    // Folders by id, so that 500 folders and their links are matched in one pass.
    QHash<QString, QString> names;
    // Goes backwards because insert() replaces an earlier value: if two folders share an id, the
    // first in m_folders is written last and wins. With "A" then "B" under one id, "B" goes in
    // first and "A" replaces it, which agrees with folderOf(), where the first match is returned.
    for (auto it = m_folders.crbegin(); it != m_folders.crend(); ++it)
        if (it->id())
            names.insert(*it->id(), it->displayName());
    for (const Share& share : m_shares) {
        // A share without a folder id, or whose folder is not in the list, is shown under the
        // plain word "Dossier".
        const QString folder = share.folderId() ? names.value(*share.folderId(), QStringLiteral("Dossier"))
                                                : QStringLiteral("Dossier");
        CardRow row;
        row.icon = share.hasPassword() ? QStringLiteral("lock") : QStringLiteral("link");
        row.title = share.title();
        row.subtitle = shareSubtitle(share, folder);
        // The folder for "Modifier" is looked up at the click, not now, so it comes from the
        // folders loaded by then. No onDelete is set on these rows: a link is revoked from its
        // menu.
        row.menu = {{QStringLiteral("Copier le lien"), [this, share] { _copyLink(share); }},
                    {QStringLiteral("Modifier"), [this, share] { _share(folderOf(share), share); }},
                    {QStringLiteral("Révoquer le lien"), [this, share] { _revoke(share); }}};
        rows.append(std::move(row));
    }
    m_linksList->setRows(std::move(rows));
}

// Fetches folders and shares in one answer, reads them on a worker and redraws both tabs. The
// actions below end by awaiting it, so the page shows the server's state rather than a guess at
// what the action changed.
QCoro::Task<> FolderSharingPage::_load() {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    // A counter rather than a flag, because loads can overlap: with two running it goes 1, 2, 1,
    // 0, and the first to end does not hide that the other is still going.
    ++m_loading;
    m_firstLoadPending = false;
    rebuild();
    try {
        QJsonObject answer = co_await api->getFoldersAndShares();
        // Read into records on a worker: texts of megabytes cost the UI thread nothing. The answer
        // goes with the last read, so that it is freed on the worker too.
        auto readFolders = [answer] { return SharingAnswer::folders(answer); };
        QList<Folder> folders = co_await onWorker(std::move(readFolders));
        if (!shown) {
            // The page is gone and the second read will not happen, so the large answer is handed
            // over to be freed away from the UI thread.
            releaseOffThread(std::move(answer));
            co_return;
        }
        m_folders = std::move(folders);
        // Moves the answer into the last reader instead of copying it. A copy left in this
        // coroutine would be the last owner and would be freed on the UI thread.
        auto readShares = [answer = std::move(answer)] { return SharingAnswer::shares(answer); };
        QList<Share> shares = co_await onWorker(std::move(readShares));
        if (!shown)
            co_return;
        m_shares = std::move(shares);
        rebuild();
    } catch (const std::exception& error) {
        // The records loaded before stay on the page; the user gets the message and can try again.
        if (shown)
            tk::showSnack(QStringLiteral("Chargement impossible : ") + describe(error));
    }
    if (!shown)
        co_return;
    // Runs after success and failure alike, to balance the increment above. The exits taken when
    // the page is no longer shown skip it, as nothing reads the count any more.
    --m_loading;
    ++m_loads;
    rebuild();
    // Also sent after a failed load: it means that a load has ended, not that new records arrived.
    emit loaded();
}

// Creates a folder when none is given and renames the given one otherwise; the dialog, the server
// call and the error text follow that choice.
QCoro::Task<> FolderSharingPage::_editFolderName(std::optional<Folder> folder) {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::optional<QString> name = co_await FolderDialogs::askName(this, folder);
    // No value means the dialog was cancelled. An empty name can still arrive, from Enter in an
    // empty field, and changes nothing either.
    if (!shown || !name || name->isEmpty())
        co_return;
    try {
        QJsonObject answer;
        const QString newName = *name;
        if (folder) {
            const QString id = folder->idText();
            const QJsonObject renamed = co_await api->renameFolder(id, newName);
            answer = renamed;
        } else {
            const QJsonObject created = co_await api->createFolder(newName);
            answer = created;
        }
        if (!shown)
            co_return;
        // A refusal that comes back as an answer is shown with its reason and the lists are still
        // reloaded. A call that throws takes the catch block and does not reload.
        if (!JsonText::isTrue(answer.value(QLatin1String("ok"))))
            tk::showSnack((folder ? QStringLiteral("Renommage impossible : ")
                                  : QStringLiteral("Création du dossier impossible : ")) +
                          refusalOf(answer));
    } catch (const std::exception& error) {
        // The change ends here: no message, no load.
        qCDebug(lcCategories) << "folder change failed:" << error.what();
        co_return;
    }
    if (shown)
        co_await _load();
}

QCoro::Task<> FolderSharingPage::_deleteFolder(Folder folder) {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const QString title = QStringLiteral("Supprimer « ") + folder.displayName() + QStringLiteral(" » ?");
    // Asks first, because the links of the folder go with it.
    const bool yes = co_await tk::Dialog::confirm(
        this, title,
        QStringLiteral(
            "Les catégories ne seront pas supprimées. Les partages de ce dossier seront révoqués."),
        QStringLiteral("Annuler"), QStringLiteral("Supprimer"));
    if (!yes || !shown)
        co_return;
    try {
        const QString id = folder.idText();
        // The returned value is not examined: whether it is true or false, the load that follows
        // shows what the server holds.
        const bool deleted = co_await api->deleteFolder(id);
        Q_UNUSED(deleted)
    } catch (const std::exception& error) {
        qCDebug(lcCategories) << "folder deletion failed:" << error.what();
        co_return;
    }
    if (shown)
        co_await _load();
}

// Lets the user pick among the categories this page was opened with and sends the full selection,
// not the difference from the previous one.
QCoro::Task<> FolderSharingPage::_chooseCategories(Folder folder) {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const QList<ScanCategory> categories = m_categories;
    const std::optional<QStringList> chosen =
        co_await FolderDialogs::chooseCategories(this, folder, categories);
    // Only a cancelled dialog stops here. An empty list is a real choice, a folder with no
    // categories, and is sent.
    if (!shown || !chosen)
        co_return;
    try {
        const QString id = folder.idText();
        const QStringList ids = *chosen;
        const bool saved = co_await api->setFolderCategories(id, ids);
        Q_UNUSED(saved)
    } catch (const std::exception& error) {
        qCDebug(lcCategories) << "choosing the categories failed:" << error.what();
        co_return;
    }
    if (shown)
        co_await _load();
}

// Creates a link when no share is given and updates the given one otherwise. Both paths use the
// same form and end in the same reload.
QCoro::Task<> FolderSharingPage::_share(Folder folder, std::optional<Share> share) {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    const std::optional<ShareForm> form = co_await FolderDialogs::askShare(this, folder, share);
    if (!shown || !form)
        co_return;
    try {
        if (!share) {
            const QString folderId = folder.idText();
            const std::optional<QJsonObject> answer =
                co_await api->createShare(folderId, form->email, form->label, form->password);
            // Without an answer there is no link to show, but the list is still reloaded.
            if (answer && shown) {
                const Share created = Share::fromJson(*answer);
                // Awaited, so the reload begins once the result dialog is closed and not behind
                // it.
                co_await _showShareResult(created);
            }
        } else {
            const QString shareId = share->id();
            // The removal of a password is passed on here alone; a new link has none to remove.
            const bool updated = co_await api->updateShare(shareId, form->email, form->label, form->password,
                                                           form->removePassword);
            Q_UNUSED(updated)
        }
    } catch (const std::exception& error) {
        qCDebug(lcCategories) << "share change failed:" << error.what();
        co_return;
    }
    if (shown)
        co_await _load();
}

// Opens a mail draft when the share has an address, then shows the link with buttons to copy and
// share it. A share without a link shows nothing.
QCoro::Task<> FolderSharingPage::_showShareResult(Share created) {
    const tk::StillShown shown(this);
    const QString link = created.shareUrl();
    if (link.isEmpty())
        co_return;
    // The mail message and the share carry the link as text (they open nothing from it), whatever its
    // form; only an action that opens the link itself needs a web address (isWebLink).
    const QString email = created.email();
    if (!email.isEmpty()) {
        const QUrl mail = QUrl::fromEncoded(mailtoUri(email, link), QUrl::StrictMode);
        // Has its own try block so that a missing or failing mail program does not cost the user
        // the dialog with the link. Without it the exception would reach _share(), which would
        // also skip the reload.
        try {
            const bool opened = co_await Platform::instance().openUrl(mail);
            Q_UNUSED(opened)
        } catch (const std::exception& error) {
            qCDebug(lcCategories) << "opening the mail message failed:" << error.what();
        }
    }
    if (!shown)
        co_return;
    auto* dialog = new tk::Dialog(QStringLiteral("Lien créé"));
    dialog->setObjectName(QStringLiteral("ShareResultDialog"));
    // The shown text is limited to 2000 characters and 4 lines; the two actions capture the link
    // itself and pass it on in full.
    auto* text = dialog->add(new tk::SelectableText(tk::boundedText(link, 2000, 4)));
    text->setWordWrap(true);
    dialog->addAction(QStringLiteral("Copier"), [dialog, link] {
        Platform::instance().setClipboardText(link);
        dialog->close(QStringLiteral("copy"));
    });
    tk::Button* share = dialog->addAction(QStringLiteral("Partager"), [dialog, link] {
        // Starts the share sheet and closes the dialog at once, without waiting for the user's
        // choice there.
        shareWithoutWaiting(QStringLiteral("Dossier partagé Plivora : ") + link);
        dialog->close(QStringLiteral("share"));
    });
    Q_UNUSED(share)
    const QVariant closed = co_await dialog->open(this);
    Q_UNUSED(closed)
}

// Revokes at once, without asking first, unlike the deletion of a folder. A call that throws is
// only logged and leaves the list as it was.
QCoro::Task<> FolderSharingPage::_revoke(Share share) {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    try {
        const QString id = share.id();
        const bool revoked = co_await api->deleteShare(id);
        Q_UNUSED(revoked)
    } catch (const std::exception& error) {
        qCDebug(lcCategories) << "revoking the link failed:" << error.what();
        co_return;
    }
    if (shown)
        co_await _load();
}

void FolderSharingPage::_copyLink(const Share& share) {
    Platform::instance().setClipboardText(share.shareUrl());
    tk::showSnack(QStringLiteral("Lien copié."), 4000);
}

// ---------------------------------------------------------------------------------------------------
// Dialogs

namespace FolderDialogs {

// Resolves to no value when the dialog is cancelled and to the trimmed name otherwise, which may
// be empty. The caller has to handle both cases.
QCoro::Task<std::optional<QString>> askName(QWidget* context, std::optional<Folder> folder) {
    const bool renaming = folder.has_value();
    auto* dialog =
        new tk::Dialog(renaming ? QStringLiteral("Renommer le dossier") : QStringLiteral("Nouveau dossier"));
    dialog->setObjectName(QStringLiteral("FolderNameDialog"));
    auto* field = dialog->add(new tk::TextField(QStringLiteral("Nom du dossier")));
    field->setHint(QStringLiteral("Ex. Documents administratifs"));
    field->setMaxLength(NewCategoryPage::kMaxLength);
    if (renaming)
        field->setText(folder->name());
    // Enter closes with the name even when it is empty (nothing is done then); the button needs one.
    field->onSubmit([dialog, field] { dialog->close(field->text().trimmed()); });
    dialog->addAction(QStringLiteral("Annuler"), [dialog] { dialog->close(); });
    dialog->addAction(renaming ? QStringLiteral("Enregistrer") : QStringLiteral("Créer"), [dialog, field] {
        const QString name = field->text().trimmed();
        // Keeps the dialog open and puts the cursor back in the field, so the user sees what is
        // missing.
        if (name.isEmpty()) {
            field->edit()->setFocus(Qt::OtherFocusReason);
            return;
        }
        dialog->close(name);
    });
    const QVariant result = co_await dialog->open(context);
    // Closing without a value gives an invalid QVariant. An empty name is still a valid one, so
    // the two cases can be told apart here.
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toString();
}

namespace {
// Has no icon and no menu: the check box takes the place of the icon. The caller adds onToggle,
// which needs the list and the row number.
CardRow choiceRow(const ScanCategory& category, bool checked) {
    CardRow row;
    row.title = category.name();
    row.subtitle = QString::number(category.documentCount()) + QStringLiteral(" document(s)");
    row.checkable = true;
    row.checked = checked;
    return row;
}
} // namespace

QCoro::Task<std::optional<QStringList>> chooseCategories(QWidget* context, Folder folder,
                                                         QList<ScanCategory> categories) {
    // A copy of the folder's ids shared by the row callbacks and the save button, so cancelling
    // leaves the folder as it was. Ids that match none of the offered categories stay in it: from
    // [1, 9] with 1 and 2 offered, checking 2 gives [1, 9, 2].
    auto selection = std::make_shared<QStringList>(folder.categoryIds());
    auto* dialog =
        new tk::Dialog(QStringLiteral("Catégories de « ") + folder.displayName() + QStringLiteral(" »"));
    dialog->setObjectName(QStringLiteral("CategoryChoiceDialog"));
    dialog->setContentWidth(420);
    auto* box = dialog->add(new ChoiceBox);
    box->setObjectName(QStringLiteral("CategoryChoiceBox"));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    if (categories.isEmpty()) {
        QLabel* empty = tk::text(QStringLiteral("Aucune catégorie."), tk::TextStyle::BodyLarge,
                                 tk::Theme::colors().onSurfaceVariant);
        empty->setAlignment(Qt::AlignCenter);
        layout->addWidget(empty);
    } else {
        auto* list = new CardList;
        list->setObjectName(QStringLiteral("CategoryChoiceList"));
        list->setFlat(true);
        QList<CardRow> rows;
        rows.reserve(categories.size());
        for (int i = 0; i < categories.size(); ++i) {
            CardRow row = choiceRow(categories[i], selection->contains(categories[i].id()));
            // Captures the row number, which stays right because rows are replaced in place and
            // never moved, added or removed while the dialog is open.
            row.onToggle = [list, selection, category = categories[i], i] {
                // Must be read before the removal below, after which the id is absent in either
                // case. With [1, 2, 3], toggling 2 gives [1, 3] and toggling it again gives [1, 3,
                // 2].
                const bool checked = !selection->contains(category.id());
                // A re-checked category goes to the end of the selection.
                selection->removeAll(category.id());
                if (checked)
                    selection->append(category.id());
                // Starts from a copy of the current row, so the title, the subtitle and the
                // callback itself carry over and only the check mark changes.
                CardRow updated = *list->rowAt(i);
                updated.checked = checked;
                list->updateRow(i, std::move(updated));
            };
            rows.append(std::move(row));
        }
        list->setRows(std::move(rows));
        // Makes the first row current, so that with the initial focus on the list Space or Enter
        // works at once. Row 0 exists, as this branch has at least one category.
        list->setCurrentIndex(list->model()->index(0, 0));
        layout->addWidget(list);
        dialog->setInitialFocus(list);
    }
    dialog->addAction(QStringLiteral("Annuler"), [dialog] { dialog->close(); });
    // The selection is read at the click, so it includes the last toggles.
    dialog->addAction(QStringLiteral("Enregistrer"), [dialog, selection] { dialog->close(*selection); });
    const QVariant result = co_await dialog->open(context);
    if (!result.isValid())
        co_return std::nullopt;
    co_return result.toStringList();
}

namespace {
// Limits what is placed in a text field when the dialog opens, not what the user may type or what
// the form holds.
constexpr qsizetype kMaxEditedChars = 1000;
} // namespace

// Resolves to the edited form, or to no value when the dialog is cancelled. The handlers write
// each change into one shared state, and the result is put together from it after the dialog
// closes, so the widgets are not read again.
QCoro::Task<std::optional<ShareForm>> askShare(QWidget* context, Folder folder, std::optional<Share> share) {
    struct State {
        ShareForm form;
        bool protect = false;
        bool editing = false;
    };
    auto state = std::make_shared<State>();
    state->editing = share.has_value();
    if (share) {
        state->form.email = share->email();
        state->form.label = share->label();
        // Only the fact that a password exists is carried over. Its field starts empty, so saving
        // without touching it returns an empty password with removePassword false.
        state->protect = share->hasPassword();
    }
    auto* dialog =
        new tk::Dialog(share ? QStringLiteral("Modifier le partage")
                             : QStringLiteral("Partager « ") + folder.displayName() + QStringLiteral(" »"));
    dialog->setObjectName(QStringLiteral("ShareDialog"));
    auto* scroll = dialog->add(new FitScrollArea);
    auto* column = new QWidget;
    column->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(12);
    auto* email = new tk::TextField(QStringLiteral("E-mail (facultatif)"));
    email->setObjectName(QStringLiteral("ShareEmail"));
    email->setHint(QStringLiteral("prenom.nom@exemple.fr"));
    email->setKeyboard(tk::TextField::Email);
    // A value of megabytes is shown by its start (the form keeps it whole until the field is edited).
    email->setText(state->form.email.left(kMaxEditedChars));
    // Connected after setText() on purpose: the shortened text must not be written back to the
    // form. With an address of 5000 characters the field shows 1000 and the form keeps 5000 until
    // the user types.
    email->onChanged([state](const QString& text) { state->form.email = text; });
    auto* label = new tk::TextField(QStringLiteral("Nom du partage"));
    label->setObjectName(QStringLiteral("ShareLabel"));
    label->setText(state->form.label.left(kMaxEditedChars));
    label->onChanged([state](const QString& text) { state->form.label = text; });
    auto* protect = new tk::SwitchRow(QStringLiteral("Protéger le lien par mot de passe"));
    protect->setObjectName(QStringLiteral("ShareProtect"));
    // Set before the toggled handler is connected, so opening the dialog for a protected link does
    // not run it.
    protect->setChecked(state->protect && !state->form.removePassword);
    auto* password = new tk::TextField(QStringLiteral("Mot de passe du lien"));
    password->setObjectName(QStringLiteral("SharePassword"));
    password->setObscured(true);
    password->setVisible(protect->isChecked());
    password->onChanged([state](const QString& text) { state->form.password = text; });
    for (QWidget* widget : {static_cast<QWidget*>(email), static_cast<QWidget*>(label),
                            static_cast<QWidget*>(protect), static_cast<QWidget*>(password)})
        layout->addWidget(widget);
    layout->addStretch(1);
    scroll->setWidget(column);
    // Keeps three things in step with the switch: the wish to protect, the removal of an existing
    // password and the visible field. The dialog is the context object, so the connection ends
    // with it.
    QObject::connect(protect, &QAbstractButton::toggled, dialog, [=](bool on) {
        state->protect = on;
        // Switching off asks for removal only when an existing share is edited; for a new one it
        // stays false. Switching on again withdraws the request.
        state->form.removePassword = state->editing && !on;
        // The field is empty each time it is shown, and so is what it gives.
        password->clear();
        state->form.password.clear();
        password->setVisible(on);
        // The order counts: the inner layout first takes in the shown or hidden field, then the
        // scroll area reports its new size hint, and last the dialog lays itself out by it. Done
        // earlier, the dialog would use the old height.
        column->layout()->activate();
        scroll->updateGeometry();
        relayout(dialog);
    });
    dialog->addAction(QStringLiteral("Annuler"), [dialog] { dialog->close(); });
    dialog->addAction(share ? QStringLiteral("Enregistrer") : QStringLiteral("Créer le lien"),
                      [dialog] { dialog->close(true); });
    const QVariant result = co_await dialog->open(context);
    // "Annuler" closes without a value, which is invalid here; the confirming button closes with
    // true. Anything else is treated as a cancel.
    if (!result.isValid() || !result.toBool())
        co_return std::nullopt;
    ShareForm form;
    form.email = state->form.email.trimmed();
    form.label = state->form.label.trimmed();
    form.removePassword = state->form.removePassword;
    // The password is returned untrimmed, as spaces may belong to it, unlike the address and the
    // name. With protection off it is empty: for an edited share that was switched off, the form
    // says removePassword true and password empty.
    form.password = state->protect && !state->form.removePassword ? state->form.password : QString();
    co_return form;
}

} // namespace FolderDialogs
