#include "screens/home_page.h"

#include "auth.h"
#include "categories_sharing_page.h"
#include "models/json_text.h"
#include "screens/account_sheet.h"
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

// A server that announces more pages than this sends garbage: the merge stops there.
constexpr qint64 kMaxGeneratedPages = 100000;

const QString kNoCategoryKey = QStringLiteral("\x01none");
// The document screen lands with its own change; until then its entries are shown disabled.
constexpr bool kDocumentScreenAvailable = false;

// The pages of a server document: its "pages" objects, or entries generated from "page_count".
// Raises for a "pages" that is not an array and for a "page_count" that is not a number.
QList<QJsonObject> serverPages(const QJsonObject& document) {
    QList<QJsonObject> pages;
    const QJsonValue listed = document.value(QLatin1String("pages"));
    if (!listed.isUndefined() && !listed.isNull()) {
        if (!listed.isArray())
            throw ServiceError(ServiceError::Kind::BadResponse,
                               QStringLiteral("Pages du document illisibles"));
        for (const QJsonValue& page : listed.toArray())
            if (page.isObject())
                pages.append(page.toObject());
    }
    if (!pages.isEmpty())
        return pages;
    const QJsonValue count = document.value(QLatin1String("page_count"));
    qint64 pageCount = 0;
    if (!count.isUndefined() && !count.isNull()) {
        if (!count.isDouble())
            throw ServiceError(ServiceError::Kind::BadResponse, QStringLiteral("Nombre de pages illisible"));
        const double value = count.toDouble();
        if (value > double(kMaxGeneratedPages))
            throw ServiceError(ServiceError::Kind::BadResponse, QStringLiteral("Nombre de pages illisible"));
        pageCount = qint64(value);
    }
    for (qint64 number = 1; number <= pageCount; ++number) {
        QJsonObject page;
        page.insert(QStringLiteral("page_number"), number);
        page.insert(QStringLiteral("extension"), QStringLiteral("jpg"));
        page.insert(QStringLiteral("remote_only"), true);
        pages.append(page);
    }
    return pages;
}

struct ResolvedCategory {
    std::optional<QString> id;
    std::optional<QString> name;
};

// The category of a server document among the known ones: by id, else by name (case and surrounding
// blanks ignored), else the server's name without an id.
ResolvedCategory resolveCategory(const QJsonObject& document, const QList<ScanCategory>& known) {
    const std::optional<QString> serverId = JsonText::of(document.value(QLatin1String("category_id")));
    const std::optional<QString> serverName = JsonText::of(document.value(QLatin1String("category_name")));
    if (serverId && !serverId->isEmpty())
        for (const ScanCategory& category : known)
            if (category.id() == *serverId)
                return {category.id(), category.name()};
    if (serverName && !serverName->trimmed().isEmpty()) {
        const QString wanted = serverName->trimmed().toLower();
        for (const ScanCategory& category : known)
            if (category.name().trimmed().toLower() == wanted)
                return {category.id(), category.name()};
    }
    return {std::nullopt, serverName};
}

bool allFilesExist(const QStringList& paths) {
    bool all = true;
    for (const QString& path : paths)
        all = QFileInfo::exists(path) && all;
    return all;
}

// The record of a server document merged with the local one of the same client id, if any.
ScannedDocument mergedDocument(const QString& clientId, const QJsonObject& server,
                               const ScannedDocument* existing, const QList<ScanCategory>& known) {
    QList<QJsonObject> pages = serverPages(server);
    const bool localPdf =
        existing && !existing->pdfPath().isEmpty() && QFileInfo::exists(existing->pdfPath());
    const bool localImages =
        existing && !existing->imagePaths().isEmpty() && allFilesExist(existing->imagePaths());
    const ResolvedCategory category = resolveCategory(server, known);
    ScannedDocument::Fields fields;
    fields.id = clientId;
    fields.name = JsonText::of(server.value(QLatin1String("title")), QStringLiteral("Document"));
    fields.pdfPath = localPdf ? existing->pdfPath() : QString();
    fields.imagePaths = localImages ? existing->imagePaths() : QStringList();
    fields.ocrText = JsonText::of(server.value(QLatin1String("ocr_text")), QString());
    fields.categoryId = category.id;
    fields.categoryName = category.name;
    fields.createdAt = DateTime::parseOrNow(JsonText::of(server.value(QLatin1String("created_at"))));
    fields.remoteOnly = !localPdf && !localImages;
    fields.remotePages = std::move(pages);
    return ScannedDocument(std::move(fields));
}

QList<ScanCategory> recounted(const QList<ScanCategory>& categories,
                              const QList<ScannedDocument>& documents) {
    QHash<QString, qint64> counts;
    for (const ScannedDocument& document : documents)
        if (document.categoryId() && !document.categoryId()->isEmpty())
            ++counts[*document.categoryId()];
    QList<ScanCategory> result;
    result.reserve(categories.size());
    for (const ScanCategory& category : categories)
        result.append(category.withDocumentCount(counts.value(category.id())));
    return result;
}

QString syncSummaryText(const QJsonObject& summary) {
    if (JsonText::isTrue(summary.value(QLatin1String("ok"))))
        return QStringLiteral("Synchronisation terminée : %1/%2 document(s).")
            .arg(JsonText::of(summary.value(QLatin1String("synced")), QStringLiteral("0")),
                 JsonText::of(summary.value(QLatin1String("total")), QStringLiteral("0")));
    return QStringLiteral("Synchronisation impossible : ") +
           JsonText::of(summary.value(QLatin1String("error")), QStringLiteral("erreur serveur"));
}

QLabel* boldText(const QString& content, tk::TextStyle style) {
    QLabel* label = tk::text(content, style);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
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
        _initializeAccount();
        _loadAppVersion();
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
                UpdateDialog::check(this, m_manifestUrl);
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
        _load();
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
    // The store and the client stay alive through the waits even if the screen goes away meanwhile.
    const std::shared_ptr<DocumentStore> store = m_store;
    const std::shared_ptr<ApiService> api = m_api;
    try {
        const QList<ScannedDocument> stored = co_await store->loadDocuments();
        if (!shown)
            co_return;
        QList<ScanCategory> working = co_await store->loadCategories();
        if (!shown)
            co_return;

        std::optional<QList<ScanCategory>> fromServer;
        try {
            fromServer = co_await api->getCategories();
        } catch (const std::exception& error) {
            qCDebug(lcHome) << "categories not refreshed:" << error.what();
        }
        if (!shown)
            co_return;
        if (fromServer) {
            working = *fromServer;
            try {
                co_await store->saveCategories(working);
            } catch (const std::exception& error) {
                qCDebug(lcHome) << "categories not stored:" << error.what();
            }
            if (!shown)
                co_return;
        }

        if (!working.isEmpty()) {
            const std::optional<QString> defaultId = co_await store->getDefaultCategoryId();
            if (!shown)
                co_return;
            const bool valid =
                defaultId && std::any_of(working.cbegin(), working.cend(),
                                         [&](const ScanCategory& c) { return c.id() == *defaultId; });
            if (!valid) {
                const std::optional<QString> first = working.first().id();
                co_await store->setDefaultCategoryId(first);
                if (!shown)
                    co_return;
            }
        } else {
            const std::optional<QString> none;
            co_await store->setDefaultCategoryId(none);
            if (!shown)
                co_return;
        }

        QList<ScannedDocument> merged = stored;
        QHash<QString, qsizetype> positions; // the first document of each id in the merged list
        positions.reserve(merged.size());
        for (qsizetype i = 0; i < merged.size(); ++i)
            positions.insert(merged[i].id(), positions.value(merged[i].id(), i));
        try {
            const std::optional<QJsonObject> answer = co_await api->serverDocuments();
            if (!shown)
                co_return;
            const QJsonArray list =
                answer ? answer->value(QLatin1String("documents")).toArray() : QJsonArray();
            for (const QJsonValue& element : list) {
                if (!element.isObject())
                    continue;
                const QJsonObject server = element.toObject();
                const std::optional<QString> clientId =
                    JsonText::of(server.value(QLatin1String("client_id")));
                if (!clientId || clientId->isEmpty())
                    continue;
                const auto found = positions.constFind(*clientId);
                const bool exists = found != positions.cend();
                ScannedDocument next =
                    mergedDocument(*clientId, server, exists ? &merged[*found] : nullptr, working);
                if (exists) {
                    merged[*found] = next;
                } else {
                    positions.insert(*clientId, merged.size());
                    merged.append(next);
                }
                co_await store->saveDocument(std::move(next));
                if (!shown)
                    co_return;
            }
        } catch (const std::exception& error) {
            // The documents merged so far stay; the counts below still run.
            qCDebug(lcHome) << "document merge stopped:" << error.what();
        }
        if (!shown)
            co_return;

        const QList<ScanCategory> counted = recounted(working, merged);
        co_await store->saveCategories(counted);
        if (!shown)
            co_return;
        _documents = merged;
        _categories = counted;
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
    QLabel* name = boldText(QStringLiteral("Plivora"), tk::TextStyle::TitleLarge);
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
    m_appBar->addAction(QStringLiteral("account_circle"), QString(), [this] { _showAccount(); })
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
            [this](int index) { _selectTab(index); });
    layout->addWidget(m_navigation);

    // The PDF tools screen lands with its own change; its card is in place, disabled.
    auto* tools = new tk::Card;
    tools->setPadding(4);
    auto* toolsEntry = tools->add(new tk::ListEntry(
        QStringLiteral("picture_as_pdf"), QStringLiteral("Tous les outils PDF"),
        QStringLiteral("Word, texte, fusionner, diviser, mot de passe, signature et filigrane")));
    toolsEntry->setArrow(true);
    toolsEntry->onClick([this] { _openPdfTools(); });
    tools->setEnabled(false);
    tools->setObjectName(QStringLiteral("HomePdfTools"));
    m_toolsCard = tools;

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("CategoriesHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 12, 16, 4);
    headerRow->setSpacing(8);
    QLabel* headerTitle = boldText(QStringLiteral("Mes fichiers"), tk::TextStyle::TitleLarge);
    headerTitle->setWordWrap(false);
    headerRow->addWidget(headerTitle, 1);
    auto* manage =
        new tk::Button(QStringLiteral("category"), QStringLiteral("Gérer les catégories"), tk::Button::Tonal);
    manage->onClick([this] { _manageCategories(); });
    auto* folders = new tk::Button(QStringLiteral("folder_shared"), QStringLiteral("Dossiers et partages"),
                                   tk::Button::Tonal);
    folders->onClick([this] { _openFolders(); });
    auto* refresh =
        new tk::Button(QStringLiteral("refresh"), QStringLiteral("Actualiser"), tk::Button::Outlined);
    refresh->setObjectName(QStringLiteral("CategoriesRefresh"));
    refresh->onClick([this] { _load(); });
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
            entry.enabled = kDocumentScreenAvailable;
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
        QLabel* title = card->add(boldText(QStringLiteral("Aucune catégorie"), tk::TextStyle::TitleMedium));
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
            entry.enabled = kDocumentScreenAvailable;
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

// The screens below land with their own changes; their entries are in place and disabled.
void HomePage::_openDocument(const ScannedDocument&) {}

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
    openThenReload(this, new CategoryPage(m_api, m_store, _categories));
}

void HomePage::_openFolders() {
    openThenReload(this, new FolderSharingPage(m_api, _categories));
}
void HomePage::_openPdfTools() {}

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
    sheet->syncButton()->onClick([this] { _synchronize(); });
    sheet->syncButton()->setEnabled(!m_syncing);
    sheet->signOutButton()->onClick([this] { _signOut(); });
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
