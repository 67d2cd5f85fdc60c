/*
 * Rebuilds the library in a fixed order: categories, default category, documents, then counts.
 * Each step awaits the one before, because the default and the merge both need the refreshed
 * categories and the counts need the merged documents. Server failures are logged and the load
 * goes on with local data, while store failures outside the guarded calls reach the caller.
 */
#include "services/library/library_load.h"

#include "services/api_service.h"
#include "services/document_store.h"
#include "services/library/category_rules.h"
#include "services/off_thread.h"

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>

// The threshold is critical, so the debug messages below appear only when logging rules enable
// them.
Q_LOGGING_CATEGORY(lcLibrary, "plivora.library", QtCriticalMsg)

LibraryLoad::LibraryLoad(std::shared_ptr<DocumentStore> store, std::shared_ptr<ApiService> api)
    : m_store(std::move(store)), m_api(std::move(api)) {}

QCoro::Task<> LibraryLoad::scopeToSignedInAccount(std::shared_ptr<DocumentStore> store,
                                                  std::shared_ptr<ApiService> api) {
    // Without an email the owner becomes an empty string; if the call raises, the store's owner is
    // left as it was.
    const std::optional<QString> email = co_await api->userEmail();
    store->setOwnerEmail(email.value_or(QString()));
}

QCoro::Task<LibraryLoad::Result> LibraryLoad::run() {
    const QList<ScanCategory> categories = co_await refreshCategories();
    co_await keepDefaultCategoryValid(categories);
    Result result;
    result.documents = co_await mergeDocuments(categories);
    // The merged records were made on a worker thread: they are counted there too.
    auto count = [categories, documents = result.documents] { return recounted(categories, documents); };
    result.categories = co_await onWorker(std::move(count));
    // A second save of the categories, since the refresh stored them before the documents were
    // counted.
    co_await m_store->saveCategories(result.categories);
    co_return result;
}

QCoro::Task<QList<ScanCategory>> LibraryLoad::refreshCategories() {
    QList<ScanCategory> working = co_await m_store->loadCategories();
    std::optional<QList<ScanCategory>> fromServer;
    try {
        fromServer = co_await m_api->getCategories();
    } catch (const std::exception& error) {
        qCDebug(lcLibrary) << "categories not refreshed:" << error.what();
    }
    // Only a missing list falls back to the stored one; an empty list from the server is a valid
    // answer and replaces it.
    if (!fromServer)
        co_return working;
    try {
        co_await m_store->saveCategories(*fromServer);
    } catch (const std::exception& error) {
        // A failed save does not stop the load, which continues with the server's list in memory.
        qCDebug(lcLibrary) << "categories not stored:" << error.what();
    }
    co_return *fromServer;
}

QCoro::Task<> LibraryLoad::keepDefaultCategoryValid(QList<ScanCategory> categories) {
    // An empty list has no default, whatever is stored: nothing to read.
    std::optional<QString> stored;
    if (!categories.isEmpty())
        stored = co_await m_store->getDefaultCategoryId();
    // For an empty list the choice has no id but still asks for replacement, so the stored default
    // is cleared.
    const CategoryRules::DefaultChoice choice = CategoryRules(std::move(categories)).defaultFor(stored);
    if (choice.replacesStored)
        co_await m_store->setDefaultCategoryId(choice.id);
}

QCoro::Task<QList<ScannedDocument>> LibraryLoad::mergeDocuments(QList<ScanCategory> categories) {
    // Stays empty when the request fails, gives no answer or has no such array; the store's merge
    // runs all the same.
    QJsonArray serverDocuments;
    try {
        const std::optional<QJsonObject> answer = co_await m_api->serverDocuments();
        if (answer)
            serverDocuments = answer->value(QLatin1String("documents")).toArray();
    } catch (const std::exception& error) {
        // No server list: the history as it stands is the library.
        qCDebug(lcLibrary) << "server documents not read:" << error.what();
    }
    // Moved, so that the store's worker frees the list.
    QList<ScannedDocument> merged =
        co_await m_store->mergeServerDocuments(std::move(serverDocuments), categories);
    co_return merged;
}

QList<ScanCategory> LibraryLoad::recounted(const QList<ScanCategory>& categories,
                                           const QList<ScannedDocument>& documents) {
    QHash<QString, qint64> counts;
    // Documents without an id are left out, and ids outside the list are counted but never read.
    // With documents A, A, X and categories A, B, the result is A 2 and B 0.
    for (const ScannedDocument& document : documents)
        if (document.categoryId() && !document.categoryId()->isEmpty())
            ++counts[*document.categoryId()];
    QList<ScanCategory> result;
    result.reserve(categories.size());
    for (const ScanCategory& category : categories)
        result.append(category.withDocumentCount(counts.value(category.id())));
    return result;
}
