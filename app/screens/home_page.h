#pragma once

#include "models/date_time.h"
#include "models/scan_category.h"
#include "models/scanned_document.h"
#include "screens/account_sheet.h"
#include "screens/home_navigation.h"
#include "services/api_service.h"
#include "services/document_store.h"
#include "services/library/library_recognition.h"
#include "services/library/search_index.h"
#include "services/ocr_service.h"
#include "services/settings.h"

#include <toolkit/entry_list.h>

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class DocumentImport;
class DocumentPage;
class QLabel;
class QShortcut;
class QStackedWidget;
class QTimer;
class QKeyEvent;

namespace tk {
class AppBar;
class Button;
class LinearProgress;
class IconButton;
class NavigationBar;
class TextField;
struct ListItem;
} // namespace tk

// The home screen of a signed-in user: the library in memory (documents and categories), merged from
// the local store and the server by _load, shown on two tabs (recent scans, documents by category),
// and the account sheet. It owns the store, the API client and the text-recognition service that it
// hands to the screens it opens; the screens at app/'s top it opens through `navigation`.
class HomePage : public QWidget {
    Q_OBJECT
public:
    // A group of the categories tab: the index of its category in _categories (none for the
    // documents without category) and the indices of its documents in _documents, in order.
    struct CategoryGroup {
        std::optional<int> category;
        QList<int> documents;
    };

    HomePage(std::shared_ptr<ApiService> api, std::shared_ptr<const HomeNavigation> navigation,
             QWidget* parent = nullptr);
    ~HomePage() override;

    QCoro::Task<> _load();
    QCoro::Task<> _initializeAccount();
    QCoro::Task<> _loadAppVersion();
    QCoro::Task<> _selectTab(int index);
    QCoro::Task<> _showAccount();
    QCoro::Task<> _synchronize();
    QCoro::Task<> _signOut();
    QCoro::Task<> _changePassword();
    // Filters both tabs by the search field's text (every word of it matching a document's name,
    // category name or text); an empty field gives the lists back.
    QCoro::Task<> _search();
    void _openDocument(const ScannedDocument& document);
    void _manageCategories();
    void _openFolders();
    void _openPdfTools();
    // Imports PDFs of this computer into the account (DocumentImport): `paths`, or those picked when
    // none is given; one line per file that failed, then the library is loaded again.
    QCoro::Task<> _importPdfs(QStringList paths = {});
    bool isImporting() const { return m_importing; }
    // Ends the running import (Esc, "Annuler"): the file being prepared is not sent.
    void _cancelImport();
    // "Import : k / n" and the page of the file being prepared, shown while an import runs.
    QLabel* importStatus() const { return m_importStatus; }
    tk::LinearProgress* importProgress() const { return m_importProgress; }

    static QString _formatDate(const DateTime& date);
    // The groups of the categories tab: one per category in order, then the documents without one
    // (when there are any).
    static QList<CategoryGroup> _groupByCategory(const QList<ScannedDocument>& documents,
                                                 const QList<ScanCategory>& categories);
    // The documents' indices from the newest to the oldest.
    static QList<int> _newestFirst(const QList<ScannedDocument>& documents);

    const QList<ScannedDocument>& documents() const { return _documents; }
    const QList<ScanCategory>& categories() const { return _categories; }
    int tabIndex() const { return _tabIndex; }
    const QString& appVersion() const { return _appVersion; }
    DocumentStore& store() const { return *m_store; }
    const std::shared_ptr<ApiService>& api() const { return m_api; }
    const std::shared_ptr<OcrService>& ocr() const { return m_ocr; }
    // The texts read on this computer of the library's documents, by id (see LibraryRecognition).
    const QHash<QString, RecognisedText>& recognisedTexts() const { return m_recognised; }
    // The local text that stands for `document`'s text on this screen: its text read on this computer
    // when its own text is blank, else nothing.
    QString localText(const ScannedDocument& document) const;
    tk::EntryList* homeList() const { return m_homeList; }
    tk::EntryList* categoriesList() const { return m_categoriesList; }
    tk::NavigationBar* navigationBar() const { return m_navigation; }
    AccountSheet* accountSheet() const { return m_sheet; }
    tk::TextField* searchField() const { return m_search; }
    // The hits of the search shown, when one is.
    const std::optional<QList<SearchIndex::Hit>>& searchHits() const { return m_hits; }
    // How many searches have set the lists.
    int searchCount() const { return m_searches; }
    QLabel* versionLabel() const { return m_version; }
    // The manifest that the screen's update check reads (the build's setting unless changed).
    void setUpdateManifestUrl(const QUrl& url) { m_manifestUrl = url; }
    // How many runs of _load have set the lists.
    int loadCount() const { return m_loads; }

signals:
    void libraryChanged();
    // The user signed out (the session is gone): the shell decides where to go.
    void signedOut();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildViews();
    void rebuild();
    void showVersion();
    void rebuildHomeTab();
    void rebuildCategoriesTab();
    // The card shown on the categories tab when there is no category.
    QWidget* noCategoryCard();
    void onApplicationStateChanged(Qt::ApplicationState state);
    // The documents that the lists show: every one, or the search's hits in their order.
    QList<int> shownDocuments() const;
    // A run of the library load on `store` and `api`: it runs to its end whether or not the screen
    // stays; only setting the screen's lists waits for `page` being still shown.
    static QCoro::Task<> _loadLibrary(QPointer<HomePage> page, std::shared_ptr<DocumentStore> store,
                                      std::shared_ptr<ApiService> api);
    // The search index brought in line with the library and the texts read on this computer; a search
    // shown is run again on it.
    void updateIndex();
    // The local reading of the loaded library's scans, in the background (one run at a time).
    void recogniseLibrary();
    // The texts read on this computer of the documents it imported without a text layer, sent to the
    // service with their description (each once at a time; one that fails is sent at a later load).
    void sendImportedTexts();
    static QCoro::Task<> _sendImportedTexts(QPointer<HomePage> page, std::shared_ptr<ApiService> api,
                                            std::shared_ptr<DocumentStore> store,
                                            QList<std::pair<ScannedDocument, QString>> texts);

    std::shared_ptr<DocumentStore> m_store;
    std::shared_ptr<ApiService> m_api;
    std::shared_ptr<const HomeNavigation> m_homeNavigation;
    std::shared_ptr<OcrService> m_ocr;
    std::unique_ptr<LibraryRecognition> m_recognition;
    QHash<QString, RecognisedText> m_recognised;
    QSet<QString> m_textsSending;
    // The document screen opened from here, told of its text when it is read while it is shown.
    QPointer<DocumentPage> m_openDocument;
    QUrl m_manifestUrl;

    QList<ScannedDocument> _documents;
    QList<ScanCategory> _categories;
    int _tabIndex = 0;
    QString _appVersion;

    tk::AppBar* m_appBar = nullptr;
    QLabel* m_version = nullptr;
    QStackedWidget* m_tabs = nullptr;
    tk::EntryList* m_homeList = nullptr;
    tk::EntryList* m_categoriesList = nullptr;
    tk::NavigationBar* m_navigation = nullptr;
    QWidget* m_toolsCard = nullptr;
    QWidget* m_filesHeader = nullptr;
    QPointer<AccountSheet> m_sheet;
    tk::TextField* m_search = nullptr;
    QTimer* m_searchDelay = nullptr;
    std::unique_ptr<SearchIndex> m_index;
    QString m_query;
    std::optional<QList<SearchIndex::Hit>> m_hits;
    int m_searchRun = 0;
    int m_searches = 0;
    bool m_syncing = false;
    bool m_importing = false;
    QPointer<DocumentImport> m_import;
    QWidget* m_importBar = nullptr;
    QLabel* m_importStatus = nullptr;
    tk::LinearProgress* m_importProgress = nullptr;
    QShortcut* m_importEscape = nullptr;
    bool m_firstShow = true;
    bool m_wasActive = false;
    bool m_leftForeground = false;
    int m_loads = 0;
};
