#include "screens/home_page.h"

#include "auth.h"
#include "categories_sharing_page.h"
#include "models/json_text.h"
#include "pdf_tools_page.h"
#include "screens/account_sheet.h"
#include "screens/document_page.h"
#include "services/detach.h"
#include "services/library/library_load.h"
#include "services/platform.h"
#include "services/service_error.h"
#include "services/settings.h"
#include "update_dialog.h"

#include <toolkit/app_bar.h>
#include <toolkit/button.h>
#include <toolkit/card.h>
#include <toolkit/entry_list.h>
#include <toolkit/icon_button.h>
#include <toolkit/icon_label.h>
#include <toolkit/list_entry.h>
#include <toolkit/list_item.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/navigator.h>
#include <toolkit/refresh_indicator.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/text.h>
#include <toolkit/theme.h>
#include <toolkit/wrap_row.h>

#include <QApplication>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLoggingCategory>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

Q_LOGGING_CATEGORY(lcHome, "plivora.home", QtCriticalMsg)

namespace {

const QString kNoCategoryKey = QStringLiteral("\x01none");

QString syncSummaryText(const QJsonObject& summary) {
    if (JsonText::isTrue(summary.value(QLatin1String("ok"))))
        return QStringLiteral("Synchronisation terminée : %1/%2 document(s).")
            .arg(JsonText::of(summary.value(QLatin1String("synced")), QStringLiteral("0")),
                 JsonText::of(summary.value(QLatin1String("total")), QStringLiteral("0")));
    return QStringLiteral("Synchronisation impossible : ") +
           JsonText::of(summary.value(QLatin1String("error")), QStringLiteral("erreur serveur"));
}

// The change of password, bound to the client it runs on.
ChangePasswordPage::ChangeFunction changeFunction(std::shared_ptr<ApiService> api) {
    return [api](QString currentPassword, QString newPassword) {
        return api->changePassword(std::move(currentPassword), std::move(newPassword));
    };
}

} // namespace

HomePage::HomePage(QWidget* parent) : HomePage(std::make_shared<ApiService>(), parent) {}

HomePage::HomePage(std::shared_ptr<ApiService> api, QWidget* parent)
    : QWidget(parent), m_store(std::make_shared<DocumentStore>()), m_api(std::move(api)),
      m_ocr(std::make_unique<OcrService>()), m_manifestUrl(Settings::updateManifestUrl()) {
    setObjectName(QStringLiteral("HomePage"));
    buildViews();
    m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &HomePage::onApplicationStateChanged);
    // The screen's start once it is in the screen tree.
    QTimer::singleShot(0, this, [this] {
        detach(_initializeAccount(), "account initialisation");
        detach(_loadAppVersion(), "version");
    });
}

HomePage::~HomePage() {
    disconnect(qApp, nullptr, this, nullptr);
    m_ocr->close();
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // Two seconds after the first frame, the update check (it lets one run at a time).
    QTimer::singleShot(0, this, [this] {
        QTimer::singleShot(2000, this, [this] {
            if (tk::StillShown(this))
                detach(UpdateDialog::check(this, m_manifestUrl), "update check");
        });
    });
}

void HomePage::onApplicationStateChanged(Qt::ApplicationState state) {
    if (state != Qt::ApplicationActive) {
        if (m_wasActive)
            m_leftForeground = true;
        return;
    }
    const bool resumed = m_wasActive && m_leftForeground;
    m_wasActive = true;
    m_leftForeground = false;
    if (resumed && tk::StillShown(this))
        detach(_load(), "library load");
}

// ---------------------------------------------------------------------------------------------------
// Library

QCoro::Task<> HomePage::_initializeAccount() {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    std::optional<QString> email;
    try {
        email = co_await api->userEmail();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "reading the signed-in address failed:" << error.what();
    }
    if (!shown)
        co_return;
    m_store->setOwnerEmail(email.value_or(QString()));
    co_await _load();
}

QCoro::Task<> HomePage::_loadAppVersion() {
    const tk::StillShown shown(this);
    QString version;
    try {
        version = Platform::instance().versionText();
    } catch (const std::exception&) {
        co_return;
    }
    if (!shown)
        co_return;
    _appVersion = version;
    rebuild();
}

QCoro::Task<> HomePage::_load() {
    const tk::StillShown shown(this);
    // The load holds the store and the client, so they stay alive through its waits even if the
    // screen goes away meanwhile.
    LibraryLoad load(m_store, m_api);
    try {
        LibraryLoad::Result library = co_await load.run();
        if (!shown)
            co_return;
        _documents = std::move(library.documents);
        _categories = std::move(library.categories);
        ++m_loads;
        rebuild();
        emit libraryChanged();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "library load ended:" << error.what();
    }
}

QString HomePage::_formatDate(const DateTime& date) {
    const QDate day = date.toQDateTime().date();
    return QStringLiteral("%1/%2/%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.year());
}

QList<HomePage::CategoryGroup> HomePage::_groupByCategory(const QList<ScannedDocument>& documents,
                                                          const QList<ScanCategory>& categories) {
    QHash<QString, int> byId;
    QHash<QString, int> byName;
    for (int i = 0; i < categories.size(); ++i) {
        if (!byId.contains(categories[i].id()))
            byId.insert(categories[i].id(), i);
        const QString name = categories[i].name().trimmed().toLower();
        if (!byName.contains(name))
            byName.insert(name, i);
    }
    QList<CategoryGroup> groups(categories.size());
    for (int i = 0; i < categories.size(); ++i)
        groups[i].category = i;
    CategoryGroup none;
    for (int d = 0; d < documents.size(); ++d) {
        const ScannedDocument& document = documents[d];
        int found = -1;
        const QString id = document.categoryId().value_or(QString()).trimmed();
        if (!id.isEmpty())
            found = byId.value(id, -1);
        if (found < 0) {
            const QString name = document.categoryName().value_or(QString()).trimmed().toLower();
            if (!name.isEmpty())
                found = byName.value(name, -1);
        }
        if (found >= 0)
            groups[found].documents.append(d);
        else
            none.documents.append(d);
    }
    if (!none.documents.isEmpty())
        groups.append(none);
    return groups;
}

QList<int> HomePage::_newestFirst(const QList<ScannedDocument>& documents) {
    QList<qint64> keys;
    keys.reserve(documents.size());
    for (const ScannedDocument& document : documents)
        keys.append(document.createdAt().toQDateTime().toMSecsSinceEpoch() * 1000 +
                    document.createdAt().microsecond());
    QList<int> order(documents.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] > keys[b]; });
    return order;
}

// ---------------------------------------------------------------------------------------------------
// Views

void HomePage::buildViews() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_appBar = new tk::AppBar(this);
    auto* title = new QWidget;
    auto* titleRow = new QHBoxLayout(title);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(0);
    QLabel* name = tk::boldText(QStringLiteral("Plivora"), tk::TextStyle::TitleLarge);
    name->setWordWrap(false);
    m_version = tk::text(QString(), tk::TextStyle::LabelMedium, tk::Theme::colors().onSurfaceVariant);
    m_version->setObjectName(QStringLiteral("HomeVersion"));
    m_version->setWordWrap(false);
    titleRow->addWidget(name, 0, Qt::AlignBaseline);
    titleRow->addWidget(m_version, 0, Qt::AlignBaseline);
    titleRow->addStretch(1);
    m_appBar->setTitleWidget(title);
    m_appBar->setAccessibleName(QStringLiteral("Plivora"));
    m_appBar->addAction(QStringLiteral("folder"), QStringLiteral("Mes catégories"),
                        [this] { _manageCategories(); });
    m_appBar
        ->addAction(QStringLiteral("account_circle"), QString(),
                    [this] { detach(_showAccount(), "account sheet"); })
        ->setObjectName(QStringLiteral("HomeAccountButton"));
    layout->addWidget(m_appBar);

    m_tabs = new QStackedWidget(this);
    m_homeList = new tk::EntryList;
    m_homeList->setObjectName(QStringLiteral("HomeList"));
    m_categoriesList = new tk::EntryList;
    m_categoriesList->setObjectName(QStringLiteral("CategoriesList"));
    for (tk::EntryList* list : {m_homeList, m_categoriesList}) {
        tk::RefreshIndicator::attach(list, [this] { return _load(); });
        list->onActivated([this](const tk::ListItem& item) {
            const int index = item.data.toInt();
            if (item.data.typeId() == QMetaType::Int && index >= 0 && index < _documents.size())
                _openDocument(_documents[index]);
        });
        m_tabs->addWidget(list);
    }
    layout->addWidget(m_tabs, 1);

    m_navigation = new tk::NavigationBar(this);
    m_navigation->addDestination(QStringLiteral("home"), QStringLiteral("Accueil"));
    m_navigation->addDestination(QStringLiteral("folder"), QStringLiteral("Catégories"));
    connect(m_navigation, &tk::NavigationBar::destinationSelected, this,
            [this](int index) { detach(_selectTab(index), "tab"); });
    layout->addWidget(m_navigation);

    auto* tools = new tk::Card;
    tools->setPadding(4);
    auto* toolsEntry = tools->add(new tk::ListEntry(
        QStringLiteral("picture_as_pdf"), QStringLiteral("Tous les outils PDF"),
        QStringLiteral("Word, texte, fusionner, diviser, mot de passe, signature et filigrane")));
    toolsEntry->setArrow(true);
    toolsEntry->onClick([this] { _openPdfTools(); });
    tools->setObjectName(QStringLiteral("HomePdfTools"));
    m_toolsCard = tools;

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("CategoriesHeader"));
    // On a narrow window the buttons go under the title rather than being cut.
    auto* headerRow = new tk::WrapRow(header);
    headerRow->setContentsMargins(20, 12, 16, 4);
    headerRow->setSpacing(8);
    QLabel* headerTitle = tk::boldText(QStringLiteral("Mes fichiers"), tk::TextStyle::TitleLarge);
    headerTitle->setWordWrap(false);
    headerRow->addWidget(headerTitle);
    auto* manage =
        new tk::Button(QStringLiteral("category"), QStringLiteral("Gérer les catégories"), tk::Button::Tonal);
    manage->onClick([this] { _manageCategories(); });
    auto* folders = new tk::Button(QStringLiteral("folder_shared"), QStringLiteral("Dossiers et partages"),
                                   tk::Button::Tonal);
    folders->onClick([this] { _openFolders(); });
    auto* refresh =
        new tk::Button(QStringLiteral("refresh"), QStringLiteral("Actualiser"), tk::Button::Outlined);
    refresh->setObjectName(QStringLiteral("CategoriesRefresh"));
    refresh->onClick([this] { detach(_load(), "library load"); });
    for (tk::Button* button : {manage, folders, refresh})
        headerRow->addWidget(button);
    m_filesHeader = header;

    rebuild();
}

void HomePage::rebuild() {
    m_version->setText(_appVersion.isEmpty() ? QString() : QStringLiteral("v") + _appVersion);
    m_version->setVisible(!_appVersion.isEmpty());
    m_tabs->setCurrentIndex(_tabIndex);
    m_navigation->setCurrentIndex(_tabIndex);
    rebuildHomeTab();
    rebuildCategoriesTab();
}

void HomePage::rebuildHomeTab() {
    QList<tk::ListItem> items;
    items.reserve(_documents.size() + 4);
    items.append(tk::ListItem::heading(QStringLiteral("Outils PDF")));
    items.append(tk::ListItem::custom(m_toolsCard));
    items.append(tk::ListItem::heading(QStringLiteral("Scans récents")));
    if (_documents.isEmpty()) {
        items.append(
            tk::ListItem::notice(QStringLiteral("folder_open"), QStringLiteral("Aucun scan pour le moment")));
    } else {
        for (const int index : _newestFirst(_documents)) {
            const ScannedDocument& document = _documents[index];
            const QString category = document.categoryName() && !document.categoryName()->isEmpty()
                                         ? *document.categoryName()
                                         : QStringLiteral("Sans catégorie");
            const QString line = category + QStringLiteral(" • ") +
                                 QString::number(document.imagePaths().size()) +
                                 QStringLiteral(" page(s) • ") + _formatDate(document.createdAt());
            tk::ListItem entry = tk::ListItem::entry(QString(), document.name(), line, index);
            items.append(std::move(entry));
        }
    }
    m_homeList->setItems(std::move(items));
}

void HomePage::rebuildCategoriesTab() {
    // Groups that the user opened stay open across a reload.
    QSet<QString> open;
    for (int row = 0; row < m_categoriesList->rowCount(); ++row)
        if (m_categoriesList->isGroupExpanded(row))
            open.insert(m_categoriesList->itemAt(row)->data.toString());

    QList<tk::ListItem> items;
    items.append(tk::ListItem::custom(m_filesHeader));
    if (_categories.isEmpty()) {
        auto* card = new tk::Card;
        card->setObjectName(QStringLiteral("NoCategoryCard"));
        card->contentLayout()->setSpacing(8);
        auto* icon = new tk::IconLabel(QStringLiteral("folder"), 40);
        icon->setColor(tk::Theme::color(tk::Theme::colors().primary));
        card->contentLayout()->addWidget(icon, 0, Qt::AlignHCenter);
        QLabel* title =
            card->add(tk::boldText(QStringLiteral("Aucune catégorie"), tk::TextStyle::TitleMedium));
        title->setAlignment(Qt::AlignHCenter);
        QLabel* text = card->add(tk::text(QStringLiteral("Créez une catégorie avant votre prochain scan.")));
        text->setAlignment(Qt::AlignHCenter);
        auto* create =
            new tk::Button(QStringLiteral("add"), QStringLiteral("Créer une catégorie"), tk::Button::Filled);
        create->onClick([this] { _manageCategories(); });
        card->contentLayout()->addWidget(create, 0, Qt::AlignHCenter);
        items.append(tk::ListItem::custom(card));
    }
    for (const CategoryGroup& group : _groupByCategory(_documents, _categories)) {
        QList<tk::ListItem> children;
        for (const int index : group.documents) {
            const ScannedDocument& document = _documents[index];
            const QString line = QString::number(document.pageCount()) + QStringLiteral(" page(s) • ") +
                                 _formatDate(document.createdAt());
            tk::ListItem entry =
                tk::ListItem::entry(QStringLiteral("picture_as_pdf"), document.name(), line, index);
            children.append(std::move(entry));
        }
        if (children.isEmpty())
            children.append(
                tk::ListItem::notice(QString(), QStringLiteral("Aucun document dans cette catégorie.")));
        const QString title =
            group.category ? _categories[*group.category].name() : QStringLiteral("Sans catégorie");
        const QString key = group.category ? _categories[*group.category].id() : kNoCategoryKey;
        items.append(tk::ListItem::group(
            title, QString::number(group.documents.size()) + QStringLiteral(" document(s)"),
            std::move(children), key));
    }
    m_categoriesList->setItems(std::move(items));
    for (int row = m_categoriesList->rowCount() - 1; row >= 0; --row) {
        const tk::ListItem* item = m_categoriesList->itemAt(row);
        if (item->kind == tk::ListItem::Group && open.contains(item->data.toString()))
            m_categoriesList->toggleGroup(row);
    }
}

QCoro::Task<> HomePage::_selectTab(int index) {
    if (!tk::StillShown(this))
        co_return;
    _tabIndex = index;
    m_tabs->setCurrentIndex(index);
    m_navigation->setCurrentIndex(index);
    if (index == 1)
        co_await _load();
}

namespace {

// The document screen returns no value; the library is loaded again when it closes.
QCoro::Task<> showDocument(QPointer<HomePage> home, tk::Navigator* navigator, DocumentPage* page) {
    try {
        const QVariant closed = co_await navigator->push(page);
        Q_UNUSED(closed);
        if (home)
            co_await home->_load();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "the document screen failed:" << error.what();
    }
}

} // namespace

void HomePage::_openDocument(const ScannedDocument& document) {
    tk::Navigator* navigator = tk::Navigator::of(this);
    if (!navigator)
        return;
    showDocument(this, navigator, new DocumentPage(document, m_store, m_api));
}

// The screens below land with their own changes; their entries are in place and disabled.
namespace {
// Opens `page` above the home screen and, once it is closed, reloads the library when the home screen
// is still shown.
QCoro::Task<> openThenReload(QPointer<HomePage> home, tk::Page* page) {
    try {
        tk::Navigator* navigator = home ? tk::Navigator::of(home) : nullptr;
        if (!navigator) {
            delete page;
            co_return;
        }
        const tk::StillShown shown(home);
        const QVariant closed = co_await navigator->push(page);
        if (!shown)
            co_return;
        co_await home->_load();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "a screen opened from the home screen failed:" << error.what();
    }
}
} // namespace

void HomePage::_manageCategories() {
    detach(openThenReload(this, new CategoryPage(m_api, m_store, _categories)), "category screen");
}

void HomePage::_openFolders() {
    detach(openThenReload(this, new FolderSharingPage(m_api, _categories)), "folders screen");
}
void HomePage::_openPdfTools() {
    if (tk::Navigator* navigator = tk::Navigator::of(this))
        navigator->push(new PdfToolsPage);
}

// ---------------------------------------------------------------------------------------------------
// Account sheet

QCoro::Task<> HomePage::_showAccount() {
    if (m_sheet)
        co_return;
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    std::optional<QString> email;
    try {
        email = co_await api->userEmail();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "reading the signed-in address failed:" << error.what();
    }
    if (!shown || m_sheet)
        co_return;
    auto* sheet = new AccountSheet(email.value_or(QString()), Settings::websiteUrl());
    m_sheet = sheet;
    sheet->passwordButton()->onClick([sheet] { sheet->close(QStringLiteral("password")); });
    // The sheet lives in the overlays, not in this page: its buttons call the page only while it exists.
    connect(sheet->syncButton(), &QPushButton::clicked, this,
            [this] { detach(_synchronize(), "synchronisation"); });
    sheet->syncButton()->setEnabled(!m_syncing);
    connect(sheet->signOutButton(), &QPushButton::clicked, this, [this] { detach(_signOut(), "sign-out"); });
    const QVariant result = co_await sheet->open(this);
    if (!shown)
        co_return;
    if (result.toString() == QLatin1String("password")) {
        // Pages show under the overlays: the sheet steps aside for the password screen and comes
        // back when that screen closes, as if it had stayed open below it.
        co_await _changePassword();
        if (shown)
            co_await _showAccount();
    }
}

QCoro::Task<> HomePage::_changePassword() {
    tk::Navigator* navigator = tk::Navigator::of(this);
    if (!navigator)
        co_return;
    auto* page = new ChangePasswordPage(changeFunction(m_api));
    co_await navigator->push(page);
}

QCoro::Task<> HomePage::_synchronize() {
    if (m_syncing)
        co_return;
    const tk::StillShown shown(this);
    const std::shared_ptr<DocumentStore> store = m_store;
    const std::shared_ptr<ApiService> api = m_api;
    m_syncing = true;
    if (m_sheet)
        m_sheet->syncButton()->setBusy(true);
    QString message;
    bool summarised = false;
    try {
        const QList<ScannedDocument> documents = co_await store->loadDocuments();
        if (!shown)
            co_return;
        const QJsonObject summary = co_await api->syncDocuments(documents);
        if (!shown)
            co_return;
        message = syncSummaryText(summary);
        summarised = true;
    } catch (const std::exception& error) {
        message = QStringLiteral("Synchronisation impossible : ") + QString::fromUtf8(error.what());
    }
    if (!shown)
        co_return;
    m_syncing = false;
    if (m_sheet)
        m_sheet->syncButton()->setBusy(false);
    tk::showSnack(message);
    if (summarised)
        co_await _load();
}

QCoro::Task<> HomePage::_signOut() {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    if (m_sheet)
        m_sheet->signOutButton()->setBusy(true);
    try {
        co_await api->logout();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "sign-out failed:" << error.what();
    }
    if (!shown)
        co_return;
    if (m_sheet)
        m_sheet->close();
    emit signedOut();
}
