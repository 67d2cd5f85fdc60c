/*
 * Loads the library from the store and the service and shows it as two lists, recent scans and
 * groups by category, with search, PDF import, synchronisation and the account sheet around them.
 * A load reads the records, has the rows made on a worker thread, then swaps documents and rows in
 * together on the UI thread, because a document's row carries its index in _documents. The load
 * then updates the search index and starts text recognition, whose results go back into the index
 * and the open document. While m_hits is set, both tabs are made from the search's hits instead.
 * Coroutines that touch the page after a wait first check that it is still there.
 */
#include "screens/home_page.h"

#include "models/json_text.h"
#include "screens/account_sheet.h"
#include "screens/document_page.h"
#include "services/detach.h"
#include "services/document_import.h"
#include "services/library/category_rules.h"
#include "services/library/library_load.h"
#include "services/off_thread.h"
#include "services/platform.h"
#include "services/service_error.h"
#include "services/settings.h"

#include <toolkit/app_bar.h>
#include <toolkit/button.h>
#include <toolkit/card.h>
#include <toolkit/dropped_files.h>
#include <toolkit/entry_list.h>
#include <toolkit/icon_button.h>
#include <toolkit/icon_label.h>
#include <toolkit/linear_progress.h>
#include <toolkit/list_entry.h>
#include <toolkit/list_item.h>
#include <toolkit/navigation_bar.h>
#include <toolkit/navigator.h>
#include <toolkit/refresh_indicator.h>
#include <toolkit/snack_area.h>
#include <toolkit/still_shown.h>
#include <toolkit/text.h>
#include <toolkit/text_field.h>
#include <toolkit/theme.h>
#include <toolkit/wrap_row.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMimeData>
#include <QSet>
#include <QShortcut>
#include <QStackedWidget>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>

// The default level is critical, so the qCDebug lines that report caught errors print nothing
// until a logging rule turns this category on.
Q_LOGGING_CATEGORY(lcHome, "plivora.home", QtCriticalMsg)

namespace {

// Key of the group of documents without a category, which has no category id to use.
const QString kNoCategoryKey = QStringLiteral("\x01none");

// A summary whose "ok" is missing or not true counts as a failure and shows its "error" text, or a
// general wording without one. With "ok" true, "synced" 3 and "total" 5, the message ends in 3/5.
// Both values go through one arg() call, so a value that held a "%2" would not be replaced in
// turn.
QString syncSummaryText(const QJsonObject& summary) {
    if (JsonText::isTrue(summary.value(QLatin1String("ok"))))
        return QStringLiteral("Synchronisation terminée : %1/%2 document(s).")
            .arg(JsonText::of(summary.value(QLatin1String("synced")), QStringLiteral("0")),
                 JsonText::of(summary.value(QLatin1String("total")), QStringLiteral("0")));
    return QStringLiteral("Synchronisation impossible : ") +
           JsonText::of(summary.value(QLatin1String("error")), QStringLiteral("erreur serveur"));
}

// The rows of the two tabs are made from the library without touching a widget (the widget rows only
// carry their pointers), so that a large library's rows are made off the UI thread.
QList<tk::ListItem> homeItems(const QList<ScannedDocument>& documents, QWidget* toolsCard) {
    QList<tk::ListItem> items;
    // The 4 covers the rows that are not documents: two headings, the tools card and, in an empty
    // library, the notice. With 10 documents 13 rows are used, with none exactly 4.
    items.reserve(documents.size() + 4);
    items.append(tk::ListItem::heading(QStringLiteral("Outils PDF")));
    items.append(tk::ListItem::custom(toolsCard));
    items.append(tk::ListItem::heading(QStringLiteral("Scans récents")));
    if (documents.isEmpty()) {
        items.append(
            tk::ListItem::notice(QStringLiteral("folder_open"), QStringLiteral("Aucun scan pour le moment")));
        return items;
    }
    // The loop runs over indexes into `documents`, not positions in the sorted order, and that
    // index goes into the row as its data. A click on the row uses it to find the document in
    // _documents.
    for (const int index : HomePage::_newestFirst(documents)) {
        const ScannedDocument& document = documents[index];
        // A missing name and an empty one read the same. The order of the test matters: the name
        // may only be dereferenced once it is known to be there.
        const QString category = document.categoryName() && !document.categoryName()->isEmpty()
                                     ? *document.categoryName()
                                     : QStringLiteral("Sans catégorie");
        const QString line = category + QStringLiteral(" • ") +
                             QString::number(document.imagePaths().size()) + QStringLiteral(" page(s) • ") +
                             HomePage::_formatDate(document.createdAt());
        items.append(tk::ListItem::entry(QString(), document.name(), line, index));
    }
    return items;
}

// `noCategoryCard` is shown when there is no category. With `only` (a search's hits), only those
// documents, in the groups that hold one; `nothingFound` when there is none.
QList<tk::ListItem> categoryItems(const QList<ScannedDocument>& documents,
                                  const QList<ScanCategory>& categories, QWidget* header,
                                  QWidget* noCategoryCard, const QSet<int>* only = nullptr,
                                  const QString& nothingFound = {}) {
    QList<tk::ListItem> items;
    items.append(tk::ListItem::custom(header));
    if (categories.isEmpty())
        items.append(tk::ListItem::custom(noCategoryCard));
    // A null `only` means that no search is shown; an empty set means a search that found nothing.
    // In the second case the loop below leaves out each group, so this notice stands in for them.
    if (only && only->isEmpty())
        items.append(tk::ListItem::notice(QStringLiteral("search_off"), nothingFound));
    for (const HomePage::CategoryGroup& group : HomePage::_groupByCategory(documents, categories)) {
        QList<tk::ListItem> children;
        children.reserve(group.documents.size());
        for (const int index : group.documents) {
            if (only && !only->contains(index))
                continue;
            const ScannedDocument& document = documents[index];
            const QString line = QString::number(document.pageCount()) + QStringLiteral(" page(s) • ") +
                                 HomePage::_formatDate(document.createdAt());
            children.append(
                tk::ListItem::entry(QStringLiteral("picture_as_pdf"), document.name(), line, index));
        }
        // A search leaves out the groups without a hit. Without a search an empty category keeps
        // its group and gets a notice as its single child.
        if (only && children.isEmpty())
            continue;
        // Counted before the notice is added, so that an empty category says 0 document(s) and not
        // 1.
        const qsizetype count = children.size();
        if (children.isEmpty())
            children.append(
                tk::ListItem::notice(QString(), QStringLiteral("Aucun document dans cette catégorie.")));
        const QString title =
            group.category ? categories[*group.category].name() : QStringLiteral("Sans catégorie");
        // The key comes from the category's id and not from the title shown, which two categories
        // could share.
        const QString key = group.category ? categories[*group.category].id() : kNoCategoryKey;
        items.append(tk::ListItem::group(title, QString::number(count) + QStringLiteral(" document(s)"),
                                         std::move(children), key));
    }
    return items;
}

// The rows of both tabs, made in one job from the same library, so that they are put in place, or
// thrown away, together.
struct TabItems {
    tk::EntryList::Prepared home;
    tk::EntryList::Prepared categories;
};

// One thread makes the rows of every load, so that the loads' rows come in the order of the loads.
QThreadPool& rowsThread() {
    // Made on first use and deliberately held by a plain pointer: it is not destroyed at exit,
    // where a QThreadPool's destructor would wait for the job under way.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return *pool;
}

} // namespace

// The recognition shares the page's store and text reader, so it is made after both. The views are
// built before the state handler is connected and the start is queued, since both of these lead to
// loads that fill the lists.
HomePage::HomePage(std::shared_ptr<ApiService> api, std::shared_ptr<const HomeNavigation> navigation,
                   QWidget* parent)
    : QWidget(parent), m_store(std::make_shared<DocumentStore>()), m_api(std::move(api)),
      m_homeNavigation(std::move(navigation)), m_ocr(std::make_shared<OcrService>()),
      m_manifestUrl(Settings::updateManifestUrl()) {
    setObjectName(QStringLiteral("HomePage"));
    m_index = std::make_unique<SearchIndex>();
    m_recognition = std::make_unique<LibraryRecognition>(m_store, m_ocr);
    buildViews();
    m_wasActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &HomePage::onApplicationStateChanged);
    // The screen's start once it is in the screen tree.
    QTimer::singleShot(0, this, [this] {
        // The timer has the page as its context, so nothing starts if the page is destroyed first.
        // The two tasks are independent: a version that cannot be read does not hold back the
        // library.
        detach(_initializeAccount(), "account initialisation");
        detach(_loadAppVersion(), "version");
    });
}

HomePage::~HomePage() {
    // Cut first, by hand: QObject's own destructor would break this connection only after the
    // page's members are gone, and a state change in between would reach a half-destroyed page.
    disconnect(qApp, nullptr, this, nullptr);
    // The reading under way ends and keeps nothing.
    m_ocr->close();
}

void HomePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again when the page returns from behind another one; the flag keeps the
    // update check to the first. It is cleared for good, so a check skipped below because the page
    // is no longer shown is not tried again.
    if (!m_firstShow)
        return;
    m_firstShow = false;
    // Two seconds after the first frame, the update check (it lets one run at a time).
    QTimer::singleShot(0, this, [this] {
        QTimer::singleShot(2000, this, [this] {
            if (tk::StillShown(this))
                detach(m_homeNavigation->checkForUpdate(this, m_manifestUrl), "update check");
        });
    });
}

// Reloads the library when the application comes back to the front, but not when it becomes active
// for the first time. Started inactive, then active: m_wasActive is still false, so no reload.
// Then inactive, suspended, active: the first step sets m_leftForeground, the second changes
// nothing, and the third reloads once and clears the flag for the next round.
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
    // After the wait below only these locals are used and not the page's members, so the page may
    // be destroyed while the account is being read.
    const QPointer<HomePage> page(this);
    const std::shared_ptr<DocumentStore> store = m_store;
    const std::shared_ptr<ApiService> api = m_api;
    try {
        co_await LibraryLoad::scopeToSignedInAccount(store, api);
    } catch (const std::exception& error) {
        // No load: its records would go under another account's keys.
        qCDebug(lcHome) << "reading the signed-in address failed:" << error.what();
        co_return;
    }
    co_await _loadLibrary(page, store, api);
}

QCoro::Task<> HomePage::_loadAppVersion() {
    const tk::StillShown shown(this);
    QString version;
    try {
        // When this raises, _appVersion and the label stay as they were.
        version = Platform::instance().versionText();
    } catch (const std::exception&) {
        co_return;
    }
    if (!shown)
        co_return;
    _appVersion = version;
    showVersion();
}

// Not a coroutine itself: it hands copies of the store and the client, and a guarded pointer to
// the page, to _loadLibrary(), whose frame keeps them. The load can therefore outlive the page
// that asked for it.
QCoro::Task<> HomePage::_load() {
    return _loadLibrary(this, m_store, m_api);
}

// Runs in four steps: records, texts read on this computer, rows, then the swap. The page is
// changed only in the last step, which has no wait in it, so a load that fails or loses its page
// earlier leaves the old library and its rows as they were. Loads may overlap, for instance a
// refresh and a return to the foreground.
QCoro::Task<> HomePage::_loadLibrary(QPointer<HomePage> page, std::shared_ptr<DocumentStore> store,
                                     std::shared_ptr<ApiService> api) {
    const tk::StillShown shown(page.data());
    // The load holds the store and the client, so they stay alive through its waits even if the
    // screen goes away meanwhile.
    LibraryLoad load(store, std::move(api));
    try {
        LibraryLoad::Result library = co_await load.run();
        if (!shown || !page)
            co_return;
        QHash<QString, RecognisedText> recognised;
        // Has its own try so that a failure here costs only these texts: the map stays empty and
        // the library is still shown.
        try {
            recognised = co_await store->loadRecognisedTexts(library.documents);
        } catch (const std::exception& error) {
            qCDebug(lcHome) << "reading the texts read on this computer failed:" << error.what();
        }
        if (!shown || !page)
            co_return;
        // The rows are made off the UI thread; the widget rows are the page's own.
        auto rows = [documents = library.documents, categories = library.categories,
                     tools = page->m_toolsCard, header = page->m_filesHeader,
                     card = library.categories.isEmpty() ? page->noCategoryCard() : nullptr] {
            // Runs on the rows' thread and reads nothing of the page, only the captured copies and
            // pointers. The card for a library without categories was made in the capture, on the
            // UI thread, because widgets may not be created anywhere else.
            TabItems items;
            items.home = tk::EntryList::prepare(homeItems(documents, tools));
            items.categories = tk::EntryList::prepare(categoryItems(documents, categories, header, card));
            return items;
        };
        TabItems items = co_await onWorker(std::move(rows), &rowsThread());
        if (!shown || !page) {
            releaseOffThread(std::move(items));
            co_return;
        }
        // The library and its rows change together (a row's data is an index into _documents); the
        // library they replace is freed off the UI thread.
        releaseOffThread(std::exchange(page->_documents, std::move(library.documents)));
        page->_categories = std::move(library.categories);
        page->m_recognised = std::move(recognised);
        ++page->m_loads;
        // The rows made above are those of the whole library, which is not what a search shows.
        // The hits hold document ids and not indexes, so shownDocuments() can place the old hits
        // in the new library, and hits whose document is gone fall out. updateIndex() then runs
        // the search again.
        if (page->m_hits) {
            // A search shown: its lists are made again from the new library.
            page->rebuildHomeTab();
            page->rebuildCategoriesTab();
            releaseOffThread(std::move(items));
        } else {
            page->m_homeList->setItems(std::move(items.home));
            page->m_categoriesList->setItems(std::move(items.categories));
        }
        emit page->libraryChanged();
        // This call and the next read _documents, _categories and m_recognised, so they come after
        // all three have been replaced.
        page->updateIndex();
        page->recogniseLibrary();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "library load ended:" << error.what();
    }
}

void HomePage::updateIndex() {
    // The index follows the library (a derived cache); a search shown is run again on it.
    QHash<QString, QString> local;
    // Entries with an empty text stay in m_recognised but have nothing to index.
    for (auto it = m_recognised.constBegin(); it != m_recognised.constEnd(); ++it)
        if (!it->text.isEmpty())
            local.insert(it.key(), it->text);
    detach(m_index->update(_documents, _categories, std::move(local)), "search index");
    // m_query serves here only to tell that a search is shown. _search() reads the field itself,
    // so text typed since then is what gets searched, and a field emptied since then ends the
    // search.
    if (!m_query.isEmpty())
        detach(_search(), "search");
}

void HomePage::recogniseLibrary() {
    const QPointer<HomePage> page(this);
    // Sends the texts that are already there; those still to be read are sent from the callback
    // below as they come in.
    sendImportedTexts();
    // The recognition may call this after the page is gone, hence the guarded pointer. Each text
    // that is not empty goes to three places: the index, the sending of imported texts, and the
    // document screen if it shows that very document at the moment. An empty result is only
    // remembered.
    auto stored = [page](const QString& documentId, const RecognisedText& entry) {
        if (!page)
            return;
        page->m_recognised.insert(documentId, entry);
        if (!entry.text.isEmpty()) {
            page->updateIndex();
            page->sendImportedTexts();
            if (page->m_openDocument && page->m_openDocument->document().id() == documentId)
                page->m_openDocument->setRecognisedText(entry.text);
        }
    };
    detach(m_recognition->run(_documents, m_recognised, std::move(stored)), "text recognition");
}

// Called after each load and after each text read, so calls can overlap with a sending under way.
// m_textsSending keeps a document from being sent twice at once: if A and B await their text and A
// is being sent, the next call takes only B.
void HomePage::sendImportedTexts() {
    const QStringList awaiting = DocumentImport::awaitingText(*m_store);
    if (awaiting.isEmpty())
        return;
    QList<std::pair<ScannedDocument, QString>> texts;
    for (const ScannedDocument& document : std::as_const(_documents)) {
        if (!awaiting.contains(document.id()) || m_textsSending.contains(document.id()))
            continue;
        const RecognisedText entry = m_recognised.value(document.id());
        // A text whose reading has not finished is left for a later call. A document without an
        // entry gets a default one here, and its empty text skips it too.
        if (!entry.finished || entry.text.isEmpty())
            continue;
        // Marked before the task starts. _sendImportedTexts() takes the mark away after each
        // attempt, failed or not, so a document that still awaits its text can be taken again by a
        // later call.
        m_textsSending.insert(document.id());
        texts.append({document, entry.text});
    }
    if (!texts.isEmpty())
        detach(_sendImportedTexts(this, m_api, m_store, std::move(texts)), "imported texts");
}

QCoro::Task<> HomePage::_sendImportedTexts(QPointer<HomePage> page, std::shared_ptr<ApiService> api,
                                           std::shared_ptr<DocumentStore> store,
                                           QList<std::pair<ScannedDocument, QString>> texts) {
    // Sends one text after the other, and a failure does not stop those that follow. The
    // references used across the waits stay valid because the list, the client and the store are
    // held by value in this coroutine's frame, even when the page is gone.
    for (const auto& [document, text] : texts) {
        try {
            QCoro::Task<bool> sending = DocumentImport::sendRecognisedText(*api, *store, document, text);
            co_await sending;
        } catch (const std::exception& error) {
            qCDebug(lcHome) << "sending a text read on this computer failed:" << error.what();
        }
        if (page)
            page->m_textsSending.remove(document.id());
    }
}

// The text to show from this computer, or nothing when the document already has a text of its own.
// A text of blanks and line ends counts as none, so the local one is used then. The result is
// empty as well when nothing has been read yet.
QString HomePage::localText(const ScannedDocument& document) const {
    if (!document.ocrText().trimmed().isEmpty())
        return {};
    return m_recognised.value(document.id()).text;
}

QCoro::Task<> HomePage::_search() {
    const tk::StillShown shown(this);
    const QString query = m_search->text().trimmed();
    // Numbered even when the field is empty, so that clearing it also outdates a search still
    // running. If run 1 looks for "fac" and run 2 for "facture", a late end of run 1 finds
    // m_searchRun at 2 and its hits are dropped; without the number it would overwrite the newer
    // ones.
    const int run = ++m_searchRun;
    if (query.isEmpty()) {
        m_query.clear();
        m_hits.reset();
        ++m_searches;
        rebuildHomeTab();
        rebuildCategoriesTab();
        co_return;
    }
    QCoro::Task<QList<SearchIndex::Hit>> searching = m_index->search(query);
    QList<SearchIndex::Hit> hits = co_await std::move(searching);
    // A later keystroke's search wins.
    if (!shown || run != m_searchRun)
        co_return;
    // Query and hits change together, and only once the hits are in: until then the lists keep
    // what they showed before.
    m_query = query;
    m_hits = std::move(hits);
    ++m_searches;
    rebuildHomeTab();
    rebuildCategoriesTab();
}

// Gives indexes into _documents, so callers must use them before the library is replaced. Without
// a search that is the whole library, newest first; with one, the hits in the order the index gave
// them.
QList<int> HomePage::shownDocuments() const {
    if (!m_hits)
        return _newestFirst(_documents);
    // Hits name their document by id, and this map saves a walk through the library for each hit.
    // A hit whose id is no longer in the library is left out.
    QHash<QString, int> byId;
    for (int i = 0; i < _documents.size(); ++i)
        byId.insert(_documents[i].id(), i);
    QList<int> shown;
    for (const SearchIndex::Hit& hit : *m_hits) {
        const auto found = byId.constFind(hit.documentId);
        if (found != byId.constEnd())
            shown.append(*found);
    }
    return shown;
}

bool HomePage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_search->edit() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Esc clears the search and gives the list back (and its focus).
        m_search->clear();
        // A delayed search may be pending from the last keystrokes. It is stopped, and the search
        // for the now empty field runs at once, so the full list comes back without the delay.
        m_searchDelay->stop();
        detach(_search(), "search");
        (_tabIndex == 0 ? m_homeList : m_categoriesList)->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Day and month are padded to two digits and the year is left as it is: the 5th of March begins
// "05/03/".
QString HomePage::_formatDate(const DateTime& date) {
    const QDate day = date.toQDateTime().date();
    return QStringLiteral("%1/%2/%3")
        .arg(day.day(), 2, 10, QLatin1Char('0'))
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.year());
}

// The result starts with one group per category, in the order of `categories` and empty ones
// included, so that a group's position equals its category's index. With categories A and B,
// document 0 in B and document 1 matching neither, it is A with nothing, B with 0, then a last
// group without category with 1. That last group is there only when it holds a document. Within a
// group the documents keep the library's order.
QList<HomePage::CategoryGroup> HomePage::_groupByCategory(const QList<ScannedDocument>& documents,
                                                          const QList<ScanCategory>& categories) {
    const CategoryRules rules(categories);
    QList<CategoryGroup> groups(categories.size());
    for (int i = 0; i < categories.size(); ++i)
        groups[i].category = i;
    CategoryGroup none;
    for (int d = 0; d < documents.size(); ++d) {
        const ScannedDocument& document = documents[d];
        // The grouping reads a document's category id without the blanks around it.
        const std::optional<QString> id = document.categoryId().value_or(QString()).trimmed();
        // The rules get both the id and the name of the document's category. A negative result
        // means that no category matched.
        const qsizetype found = rules.indexOf(id, document.categoryName());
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
    // The sort keys are worked out once per document, since the comparison below runs many times.
    // Milliseconds are multiplied by 1000 to make room for the microseconds: 1500 ms and 250 µs
    // give 1500250, which sorts after 1500 ms and 249 µs.
    QList<qint64> keys;
    keys.reserve(documents.size());
    for (const ScannedDocument& document : documents)
        keys.append(document.createdAt().toQDateTime().toMSecsSinceEpoch() * 1000 +
                    document.createdAt().microsecond());
    QList<int> order(documents.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indexes and leaves the documents in place. Equal times keep the library's order
    // because the sort is stable: keys 10, 30, 30 give the order 1, 2, 0.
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
    titleRow->setSpacing(4); // the version stands apart from the name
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
    QWidget* import = m_appBar->addAction(QStringLiteral("upload_file"), QStringLiteral("Importer des PDF"),
                                          [this] { detach(_importPdfs(), "import"); });
    import->setObjectName(QStringLiteral("HomeImportButton"));
    import->setToolTip(QStringLiteral("Importer des PDF"));
    import->setAccessibleName(QStringLiteral("Importer des PDF"));
    auto* importKeys = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_I), this);
    // Fires only while the keyboard focus is within this page, so the key does nothing here when a
    // screen above has the focus.
    importKeys->setContext(Qt::WidgetWithChildrenShortcut);
    connect(importKeys, &QShortcut::activated, this, [this] { detach(_importPdfs(), "import"); });
    setAcceptDrops(true);
    QWidget* account = m_appBar->addAction(QStringLiteral("account_circle"), QString(),
                                           [this] { detach(_showAccount(), "account sheet"); });
    account->setObjectName(QStringLiteral("HomeAccountButton"));
    // The icon's name for the tooltip and screen readers: the sheet it opens.
    account->setToolTip(QStringLiteral("Mon compte"));
    account->setAccessibleName(QStringLiteral("Mon compte"));
    layout->addWidget(m_appBar);

    auto* searchRow = new QWidget(this);
    auto* searchLayout = new QVBoxLayout(searchRow);
    searchLayout->setContentsMargins(16, 4, 16, 4);
    m_search = new tk::TextField(QString());
    m_search->setObjectName(QStringLiteral("HomeSearch"));
    m_search->setHint(QStringLiteral("Rechercher un document"))->setPrefixIcon(QStringLiteral("search"));
    m_search->edit()->setAccessibleName(QStringLiteral("Rechercher un document"));
    // Leads the field's key presses to eventFilter(), which handles Esc. That method reads
    // m_search for each event it gets, so the member must be set before the filter is installed.
    m_search->edit()->installEventFilter(this);
    searchLayout->addWidget(m_search);
    layout->addWidget(searchRow);
    // Searches run shortly after the last keystroke, off the UI thread; a keystroke never waits.
    m_searchDelay = new QTimer(this);
    m_searchDelay->setSingleShot(true);
    m_searchDelay->setInterval(150);
    connect(m_searchDelay, &QTimer::timeout, this, [this] { detach(_search(), "search"); });
    // Starting a running timer begins its wait again: with keys 100 ms apart no search runs in
    // between, and one runs 150 ms after the last.
    m_search->onChanged([this](const QString&) { m_searchDelay->start(); });
    // Ctrl+F, or "/" anywhere but in a text field (which types it), goes to the search field.
    for (const QKeySequence& keys : {QKeySequence(QKeySequence::Find), QKeySequence(Qt::Key_Slash)}) {
        auto* find = new QShortcut(keys, this);
        find->setContext(Qt::WidgetWithChildrenShortcut);
        connect(find, &QShortcut::activated, this, [this] {
            m_search->edit()->setFocus(Qt::ShortcutFocusReason);
            // With the old query selected, typing replaces it.
            m_search->edit()->selectAll();
        });
    }

    m_tabs = new QStackedWidget(this);
    m_homeList = new tk::EntryList;
    m_homeList->setObjectName(QStringLiteral("HomeList"));
    m_homeList->setAccessibleName(QStringLiteral("Accueil"));
    m_categoriesList = new tk::EntryList;
    m_categoriesList->setObjectName(QStringLiteral("CategoriesList"));
    m_categoriesList->setAccessibleName(QStringLiteral("Catégories"));
    for (tk::EntryList* list : {m_homeList, m_categoriesList}) {
        tk::RefreshIndicator::attach(list, [this] { return _load(); });
        list->onActivated([this](const tk::ListItem& item) {
            // toInt() also gives 0 for data that is not a number, so without the type check below
            // a row without an index could open the first document. The range check covers an
            // index that no longer fits the library.
            const int index = item.data.toInt();
            if (item.data.typeId() == QMetaType::Int && index >= 0 && index < _documents.size())
                _openDocument(_documents[index]);
        });
        m_tabs->addWidget(list);
    }
    m_importBar = new QWidget(this);
    m_importBar->setObjectName(QStringLiteral("HomeImportBar"));
    auto* importColumn = new QVBoxLayout(m_importBar);
    importColumn->setContentsMargins(20, 4, 16, 4);
    importColumn->setSpacing(2);
    auto* importRow = new QHBoxLayout;
    importRow->setContentsMargins(0, 0, 0, 0);
    importColumn->addLayout(importRow);
    m_importStatus = tk::text(QString(), tk::TextStyle::BodyMedium);
    m_importStatus->setObjectName(QStringLiteral("HomeImportStatus"));
    importRow->addWidget(m_importStatus, 1);
    auto* cancelImport = new tk::Button(QStringLiteral("Annuler"), tk::Button::Text);
    cancelImport->setObjectName(QStringLiteral("HomeImportCancel"));
    cancelImport->onClick([this] { _cancelImport(); });
    importRow->addWidget(cancelImport);
    // The whole import's progress, which screen readers announce as it moves (the line above is read
    // when it is reached).
    m_importProgress = new tk::LinearProgress;
    m_importProgress->setObjectName(QStringLiteral("HomeImportProgress"));
    m_importProgress->setAccessibleName(QStringLiteral("Import"));
    importColumn->addWidget(m_importProgress);
    m_importBar->hide();
    layout->addWidget(m_importBar);
    // Esc cancels only while an import runs: otherwise it stays with the controls that use it.
    m_importEscape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_importEscape->setContext(Qt::WidgetWithChildrenShortcut);
    m_importEscape->setEnabled(false);
    connect(m_importEscape, &QShortcut::activated, this, [this] { _cancelImport(); });
    layout->addWidget(m_tabs, 1);

    m_navigation = new tk::NavigationBar(this);
    m_navigation->addDestination(QStringLiteral("home"), QStringLiteral("Accueil"));
    m_navigation->addDestination(QStringLiteral("folder"), QStringLiteral("Catégories"));
    connect(m_navigation, &tk::NavigationBar::destinationSelected, this,
            [this](int index) { detach(_selectTab(index), "tab"); });
    layout->addWidget(m_navigation);

    // Has no parent and no place in the page's layout: it becomes a row of the home list once
    // rebuild() sets the rows. The header made below goes into the categories list in the same
    // way.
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

    // Comes last because it makes the first rows of both lists, and these carry m_toolsCard and
    // m_filesHeader.
    rebuild();
}

void HomePage::showVersion() {
    m_version->setText(_appVersion.isEmpty() ? QString() : QStringLiteral("v") + _appVersion);
    m_version->setVisible(!_appVersion.isEmpty());
}

void HomePage::rebuild() {
    showVersion();
    m_tabs->setCurrentIndex(_tabIndex);
    m_navigation->setCurrentIndex(_tabIndex);
    rebuildHomeTab();
    rebuildCategoriesTab();
}

namespace {

QString noMatchText(const QString& query) {
    return QStringLiteral("Aucun document ne correspond à « %1 ».").arg(tk::boundedText(query, 80, 1));
}

} // namespace

void HomePage::rebuildHomeTab() {
    if (!m_hits) {
        m_homeList->setItems(homeItems(_documents, m_toolsCard));
        return;
    }
    // The search's results: name matches first, then the newest; each with its passage. The tools card
    // stays (a widget row left out of the list is deleted).
    QList<tk::ListItem> items;
    items.append(tk::ListItem::heading(QStringLiteral("Outils PDF")));
    items.append(tk::ListItem::custom(m_toolsCard));
    items.append(tk::ListItem::heading(QStringLiteral("Résultats")));
    // shownDocuments() gives indexes and not hits, so the passages are looked up again by document
    // id. A hit without a passage gets no entry, and its row shows the page count and the date
    // instead.
    QHash<QString, QString> passages;
    for (const SearchIndex::Hit& hit : *m_hits)
        if (!hit.passage.isEmpty())
            passages.insert(hit.documentId, hit.passage);
    const QList<int> shown = shownDocuments();
    if (shown.isEmpty())
        items.append(tk::ListItem::notice(QStringLiteral("search_off"), noMatchText(m_query)));
    for (const int index : shown) {
        const ScannedDocument& document = _documents[index];
        const QString passage = passages.value(document.id());
        tk::ListItem entry = tk::ListItem::entry(QString(), document.name(),
                                                 passage.isEmpty() ? QString::number(document.pageCount()) +
                                                                         QStringLiteral(" page(s) • ") +
                                                                         _formatDate(document.createdAt())
                                                                   : passage,
                                                 index);
        // Only a passage from the search is read as markup; the page count and date line is plain
        // text. The flag must follow the choice of subtitle made above.
        entry.subtitleMarkup = !passage.isEmpty();
        items.append(std::move(entry));
    }
    m_homeList->setItems(std::move(items));
}

void HomePage::rebuildCategoriesTab() {
    // A new card each time: the earlier one belonged to rows that are now replaced, and a widget
    // row left out of the list is deleted, so it cannot be kept for reuse.
    QWidget* card = _categories.isEmpty() ? noCategoryCard() : nullptr;
    if (!m_hits) {
        m_categoriesList->setItems(
            tk::EntryList::prepare(categoryItems(_documents, _categories, m_filesHeader, card)));
        return;
    }
    const QList<int> shown = shownDocuments();
    // A set, for the membership test made on each document. The order of the hits is lost on
    // purpose, since this tab shows them by category.
    const QSet<int> only(shown.cbegin(), shown.cend());
    // The loop after this call goes from the last row up: opening a group adds its children below
    // it, which moves only rows already visited.
    m_categoriesList->setItems(tk::EntryList::prepare(
        categoryItems(_documents, _categories, m_filesHeader, card, &only, noMatchText(m_query))));
    // The groups of a search are open, so that its hits show.
    for (int row = m_categoriesList->rowCount() - 1; row >= 0; --row)
        if (m_categoriesList->itemAt(row)->kind == tk::ListItem::Group &&
            !m_categoriesList->isGroupExpanded(row))
            m_categoriesList->toggleGroup(row);
}

QWidget* HomePage::noCategoryCard() {
    auto* card = new tk::Card(this); // the list takes it over; the page frees it if the list never does
    // The card is a child of the page without a place in its layout, so it would show in the
    // page's top left corner if the page were first shown before the list takes it.
    card->hide();
    card->setObjectName(QStringLiteral("NoCategoryCard"));
    card->contentLayout()->setSpacing(8);
    auto* icon = new tk::IconLabel(QStringLiteral("folder"), 40);
    icon->setColor(tk::Theme::color(tk::Theme::colors().primary));
    card->contentLayout()->addWidget(icon, 0, Qt::AlignHCenter);
    QLabel* title = card->add(tk::boldText(QStringLiteral("Aucune catégorie"), tk::TextStyle::TitleMedium));
    title->setAlignment(Qt::AlignHCenter);
    QLabel* text = card->add(tk::text(QStringLiteral("Créez une catégorie avant votre prochain scan.")));
    text->setAlignment(Qt::AlignHCenter);
    auto* create =
        new tk::Button(QStringLiteral("add"), QStringLiteral("Créer une catégorie"), tk::Button::Filled);
    create->onClick([this] { _manageCategories(); });
    card->contentLayout()->addWidget(create, 0, Qt::AlignHCenter);
    return card;
}

QCoro::Task<> HomePage::_selectTab(int index) {
    if (!tk::StillShown(this))
        co_return;
    // Index 0 is the home list and 1 the categories, in the order in which the lists and the
    // destinations were added. The tab changes before the load begins, so the old rows are seen
    // until the new ones are ready.
    _tabIndex = index;
    m_tabs->setCurrentIndex(index);
    m_navigation->setCurrentIndex(index);
    if (index == 1)
        co_await _load();
}

namespace {

// The document screen returns no value; the library is loaded again when it closes.
QCoro::Task<> showDocument(QPointer<HomePage> home, tk::Navigator* navigator, DocumentPage* page) {
    // _openDocument() starts this without awaiting or detaching it, so failures have to end here.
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

// `document` may refer to an element of _documents, which a load can replace at any time. The
// document screen takes its own copy, so it does not depend on the library staying as it is.
void HomePage::_openDocument(const ScannedDocument& document) {
    tk::Navigator* navigator = tk::Navigator::of(this);
    if (!navigator)
        return;
    auto* page = new DocumentPage(document, m_store, m_api);
    page->setRecognisedText(localText(document));
    // Remembered so that recogniseLibrary() can hand over a text that is read while the screen is
    // open.
    m_openDocument = page;
    showDocument(this, navigator, page);
}

// The screens below land with their own changes; their entries are in place and disabled.
namespace {
// Opens `page` above the home screen and, once it is closed, reloads the library when the home screen
// is still shown.
QCoro::Task<> openThenReload(QPointer<HomePage> home, tk::Page* page) {
    try {
        tk::Navigator* navigator = home ? tk::Navigator::of(home) : nullptr;
        if (!navigator) {
            // The page was made for this call, and without a navigator nothing else would take it
            // over and free it.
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
    detach(openThenReload(this, m_homeNavigation->categoryPage(m_api, m_store, _categories)),
           "category screen");
}

void HomePage::_openFolders() {
    detach(openThenReload(this, m_homeNavigation->folderSharingPage(m_api, _categories)), "folders screen");
}
// Unlike the two screens above, nothing waits for this one, so closing it does not reload the
// library.
void HomePage::_openPdfTools() {
    if (tk::Navigator* navigator = tk::Navigator::of(this))
        navigator->push(m_homeNavigation->pdfToolsPage());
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
    // Checked a second time because two clicks can both get past the first check while the address
    // is being read; the later one must not put a second sheet on top. A failed read does not stop
    // the sheet, which then opens with an empty address.
    if (!shown || m_sheet)
        co_return;
    auto* sheet = new AccountSheet(email.value_or(QString()), Settings::websiteUrl());
    m_sheet = sheet;
    // Closes the sheet with a value that open() returns below, which is how the choice gets back
    // to this coroutine.
    sheet->passwordButton()->onClick([sheet] { sheet->close(QStringLiteral("password")); });
    // The sheet lives in the overlays, not in this page: its buttons call the page only while it exists.
    connect(sheet->syncButton(), &QPushButton::clicked, this,
            [this] { detach(_synchronize(), "synchronisation"); });
    // A synchronisation can outlast the sheet it was started from, so a sheet opened meanwhile
    // takes the state from m_syncing.
    sheet->syncButton()->setEnabled(!m_syncing);
    connect(sheet->signOutButton(), &QPushButton::clicked, this, [this] { detach(_signOut(), "sign-out"); });
    const QVariant result = co_await sheet->open(this);
    if (!shown)
        co_return;
    // A sheet closed in any other way gives another value, and the coroutine ends there.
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
    tk::Page* page = m_homeNavigation->changePasswordPage(m_api);
    // Waits until the password screen closes, which is what lets _showAccount() bring the sheet
    // back at the right moment. The address of the page is asked for only after a navigator was
    // found, so there is never an unused one to free.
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
        // Takes the documents from the store and not from _documents, so what is sent is the
        // store's present content and not what the last load put on the screen.
        const QList<ScannedDocument> documents = co_await store->loadDocuments();
        if (!shown)
            co_return;
        const QJsonObject summary = co_await api->syncDocuments(documents);
        if (!shown)
            co_return;
        message = syncSummaryText(summary);
        // Says that the server answered, not that it succeeded: an answer that reports an error
        // also reloads the library below. Only an exception leaves it false.
        summarised = true;
    } catch (const std::exception& error) {
        message = QStringLiteral("Synchronisation impossible : ") + QString::fromUtf8(error.what());
    }
    if (!shown)
        co_return;
    m_syncing = false;
    // Tested again because the sheet may have been closed, or another opened, during the waits.
    if (m_sheet)
        m_sheet->syncButton()->setBusy(false);
    tk::showSnack(message);
    if (summarised)
        co_await _load();
}

void HomePage::dragEnterEvent(QDragEnterEvent* event) {
    // File types are not looked at here. Other files are accepted as a drag so that dropEvent()
    // can name them in a message, instead of the drop simply not working.
    if (m_importing || tk::droppedFiles(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void HomePage::dropEvent(QDropEvent* event) {
    const QStringList files = tk::droppedFiles(event->mimeData());
    if (files.isEmpty() || m_importing) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    QStringList refused;
    // One file of another type refuses the whole drop: with a.pdf and b.txt nothing is imported
    // and the message names b.txt. The test is on the end of the name, in either case, so A.PDF
    // passes.
    for (const QString& file : files)
        if (!file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            refused << QStringLiteral("« ") + QFileInfo(file).fileName() + QStringLiteral(" »");
    if (!refused.isEmpty()) {
        tk::showSnack(QStringLiteral("Seuls des PDF peuvent être importés : ") +
                      refused.join(QStringLiteral(", ")) + QStringLiteral("."));
        return;
    }
    detach(_importPdfs(files), "import");
}

// Only asks the import to stop. The bar, the Esc shortcut and m_importing are put back by
// _importPdfs() once its run() has ended.
void HomePage::_cancelImport() {
    if (m_import)
        m_import->cancel();
}

QCoro::Task<> HomePage::_importPdfs(QStringList paths) {
    if (m_importing)
        co_return;
    const tk::StillShown shown(this);
    if (paths.isEmpty()) {
        paths = co_await Platform::instance().pickFiles(QStringLiteral("Importer des PDF"),
                                                        QStringLiteral("pdf"), true);
        // m_importing is not yet set while the file picker is open, so a drop may have started
        // another import meanwhile; hence the second check. An empty list means that nothing was
        // chosen.
        if (!shown || paths.isEmpty() || m_importing)
            co_return;
    }
    // The import keeps what it uses alive: it goes on to its end if the screen goes.
    const std::shared_ptr<DocumentStore> store = m_store;
    const std::shared_ptr<ApiService> api = m_api;
    // The import is given references to the client and the store, so it must not outlive the two
    // locals above. Being declared after them, it is released before them.
    const auto import = std::make_shared<DocumentImport>(*api, *store);
    m_importing = true;
    m_import = import.get();
    m_importStatus->setText(QStringLiteral("Import : 1 / %1").arg(paths.size()));
    m_importProgress->setValue(0);
    m_importBar->show();
    m_importEscape->setEnabled(true);
    // The label is the connection's context, so the slot is no longer called once the label is
    // gone. The bar is a separate widget and needs its own guarded pointer.
    connect(import.get(), &DocumentImport::progressed, m_importStatus,
            [label = m_importStatus,
             bar = QPointer<tk::LinearProgress>(m_importProgress)](int file, int files, int page, int pages) {
                QString text = QStringLiteral("Import : %1 / %2").arg(file).arg(files);
                if (pages > 0)
                    text += QStringLiteral(" — page %1 / %2").arg(page).arg(pages);
                label->setText(text);
                // Each file its share, and within it its pages drawn; once they all are, the file is
                // being sent, for a time that nothing measures: the bar says it is busy.
                if (!bar || files <= 0)
                    return;
                // For 4 files, page 5 of 10 of file 2 gives (1 + 0.5) / 4 = 0.375. Page 10 of 10
                // gives -1, the busy state, and file 3 before its pages are counted gives 2 / 4 =
                // 0.5.
                if (pages > 0 && page >= pages)
                    bar->setValue(-1);
                else
                    bar->setValue(
                        std::clamp((file - 1 + (pages > 0 ? double(page) / pages : 0.0)) / files, 0.0, 1.0));
            });
    QList<DocumentImport::Outcome> outcomes;
    QStringList lines;
    try {
        outcomes = co_await import->run(paths);
    } catch (const std::exception& error) {
        lines << QStringLiteral("Import impossible : ") + QString::fromUtf8(error.what());
    }
    if (!shown)
        co_return;
    m_importing = false;
    m_importBar->hide();
    m_importEscape->setEnabled(false);
    // An outcome with a document counts as sent, one with an error adds its line, and one with
    // neither is only part of the total. With 3 files, 2 sent and 1 error, the message is "Import
    // : 2 / 3" followed by the error. When run() raised there are no outcomes, and its message
    // stands alone.
    int sent = 0;
    for (const DocumentImport::Outcome& outcome : outcomes) {
        if (outcome.document)
            ++sent;
        else if (!outcome.error.isEmpty())
            lines << outcome.error;
    }
    if (sent > 0)
        lines.prepend(QStringLiteral("Import : %1 / %2").arg(sent).arg(outcomes.size()));
    if (!lines.isEmpty())
        tk::showSnack(lines.join(QLatin1Char('\n')));
    // Without a document sent the library has nothing new to show from this import, so no load is
    // started.
    if (sent > 0)
        co_await _load();
}

QCoro::Task<> HomePage::_signOut() {
    const tk::StillShown shown(this);
    const std::shared_ptr<ApiService> api = m_api;
    if (m_sheet)
        m_sheet->signOutButton()->setBusy(true);
    // A failed logout does not keep the user signed in on the screen: the error is only logged and
    // the steps below run all the same.
    try {
        co_await api->logout();
    } catch (const std::exception& error) {
        qCDebug(lcHome) << "sign-out failed:" << error.what();
    }
    if (!shown)
        co_return;
    if (m_sheet)
        m_sheet->close();
    // Comes last, with the sheet already closed: whoever handles the signal may remove this page,
    // so nothing here may use it afterwards.
    emit signedOut();
}
