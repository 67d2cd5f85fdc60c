#pragma once

#include "models/folder.h"
#include "models/scan_category.h"
#include "models/share.h"
#include "services/api_service.h"
#include "services/document_store.h"

#include <toolkit/page.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class CardList;
class QLabel;
class QStackedWidget;

namespace tk {
class Card;
class Fab;
class TabView;
class TextField;
} // namespace tk

// The page on which the user types the name of a new category; it pops with the trimmed name, or with
// nothing when the user goes back.
class NewCategoryPage : public tk::Page {
    Q_OBJECT
public:
    static constexpr int kMaxLength = 80;

    explicit NewCategoryPage(QWidget* parent = nullptr);
    tk::TextField* nameField() const { return m_name; }
    // The button and Enter: closes with the trimmed name unless it is empty.
    void submit();

private:
    tk::TextField* m_name;
};

// The categories of the account with their document counts and the default category (kept on this
// device only), the creation and deletion of categories, and the way to the folders and sharing screen.
class CategoryPage : public tk::Page {
    Q_OBJECT
public:
    CategoryPage(std::shared_ptr<ApiService> api, std::shared_ptr<DocumentStore> store,
                 QList<ScanCategory> categories, QWidget* parent = nullptr);

    QCoro::Task<> _loadDefault();
    QCoro::Task<> _refresh();
    QCoro::Task<> _create();
    QCoro::Task<> _setDefault(ScanCategory category);
    QCoro::Task<> _delete(ScanCategory category);
    QCoro::Task<> _openFolders();

    const QList<ScanCategory>& categories() const { return _categories; }
    const std::optional<QString>& defaultId() const { return m_defaultId; }
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& notice() const { return m_notice; }
    CardList* list() const { return m_list; }
    // The list row of the category at `index` of categories().
    int rowOf(int index) const { return m_firstCategoryRow + index; }
    // How many runs of the refresh and of the default's load have ended.
    int refreshCount() const { return m_refreshes; }
    int defaultLoadCount() const { return m_defaultLoads; }

private:
    void rebuild();
    // Stores the category as the default and says so; raises what the store raises.
    QCoro::Task<> _storeDefault(ScanCategory category);

    std::shared_ptr<ApiService> m_api;
    std::shared_ptr<DocumentStore> m_store;
    QList<ScanCategory> _categories;
    std::optional<QString> m_defaultId;
    std::optional<QString> m_notice;
    bool m_busy = false;
    CardList* m_list;
    tk::Card* m_noticeCard;
    QLabel* m_noticeLabel;
    QLabel* m_empty;
    tk::Fab* m_fab;
    int m_firstCategoryRow = 0;
    int m_refreshes = 0;
    int m_defaultLoads = 0;
};

// The values of a confirmed share dialog.
struct ShareForm {
    QString email;
    QString label;
    QString password;
    bool removePassword = false;
};

// The folders of the account (groups of categories kept on the server) and the shared links that
// publish them, on two tabs. Nothing of it is stored on the device: every change ends with a full load.
class FolderSharingPage : public tk::Page {
    Q_OBJECT
public:
    FolderSharingPage(std::shared_ptr<ApiService> api, QList<ScanCategory> categories,
                      QWidget* parent = nullptr);
    ~FolderSharingPage() override;

    QCoro::Task<> _load();
    QCoro::Task<> _editFolderName(std::optional<Folder> folder);
    QCoro::Task<> _deleteFolder(Folder folder);
    QCoro::Task<> _chooseCategories(Folder folder);
    QCoro::Task<> _share(Folder folder, std::optional<Share> share);
    // `created`: the answer of the share's creation, which carries its link and e-mail address.
    QCoro::Task<> _showShareResult(Share created);
    QCoro::Task<> _revoke(Share share);
    void _copyLink(const Share& share);

    // The folder of a share: the first listed folder with its id, else a stand-in named "Dossier".
    Folder folderOf(const Share& share) const;

    const QList<Folder>& folders() const { return m_folders; }
    const QList<Share>& shares() const { return m_shares; }
    bool isLoading() const { return m_loading > 0 || m_firstLoadPending; }
    int loadCount() const { return m_loads; }
    tk::TabView* tabs() const { return m_tabs; }
    CardList* foldersList() const { return m_foldersList; }
    CardList* linksList() const { return m_linksList; }
    // The list rows of the first folder and the first share.
    int firstFolderRow() const { return m_firstFolderRow; }
    int firstShareRow() const { return m_firstShareRow; }

    // The texts of the cards (the titles are the records' displayName() and title()).
    static QString folderSubtitle(const Folder& folder);
    static QString shareSubtitle(const Share& share, const QString& folderName);
    // The mail message of a new link for `email`: the address percent-encoded as a mailto address,
    // then the subject and the body encoded as URI components.
    static QByteArray mailtoUri(const QString& email, const QString& link);
    // Whether a link may be opened: an http or https address with a host. The mail message and the
    // share carry any link as text.
    static bool isWebLink(const QString& link);

signals:
    void loaded();

private:
    void rebuild();
    void rebuildFolders();
    void rebuildLinks();

    std::shared_ptr<ApiService> m_api;
    QList<ScanCategory> m_categories;
    QList<Folder> m_folders;
    QList<Share> m_shares;
    int m_loading = 0;
    bool m_firstLoadPending = true;
    int m_loads = 0;
    tk::TabView* m_tabs;
    QStackedWidget* m_foldersStack;
    QStackedWidget* m_linksStack;
    CardList* m_foldersList;
    CardList* m_linksList;
    QWidget* m_noFolderCard;
    QWidget* m_noShareCard;
    int m_firstFolderRow = 0;
    int m_firstShareRow = 0;
};

// The dialogs of the folders screen, each a task that completes with the user's answer.
namespace FolderDialogs {
// The folder name dialog: the trimmed name (Enter closes with it even when it is empty), or nothing.
QCoro::Task<std::optional<QString>> askName(QWidget* context, std::optional<Folder> folder);
// The category choice: the chosen ids in the order they were checked, or nothing.
QCoro::Task<std::optional<QStringList>> chooseCategories(QWidget* context, Folder folder,
                                                         QList<ScanCategory> categories);
// The share dialog for a new share (no `share`) or for editing `share`.
QCoro::Task<std::optional<ShareForm>> askShare(QWidget* context, Folder folder, std::optional<Share> share);
} // namespace FolderDialogs
