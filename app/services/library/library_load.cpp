#include "services/library/library_load.h"

#include "services/api_service.h"
#include "services/document_store.h"

#include <QHash>
#include <QJsonArray>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcLibrary, "plivora.library", QtCriticalMsg)

LibraryLoad::LibraryLoad(std::shared_ptr<DocumentStore> store, std::shared_ptr<ApiService> api)
    : m_store(std::move(store)), m_api(std::move(api)) {}

QCoro::Task<LibraryLoad::Result> LibraryLoad::run() {
    const QList<ScanCategory> categories = co_await refreshCategories();
    co_await keepDefaultCategoryValid(categories);
    Result result;
    result.documents = co_await mergeDocuments(categories);
    result.categories = recounted(categories, result.documents);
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
    if (!fromServer)
        co_return working;
    try {
        co_await m_store->saveCategories(*fromServer);
    } catch (const std::exception& error) {
        qCDebug(lcLibrary) << "categories not stored:" << error.what();
    }
    co_return *fromServer;
}

QCoro::Task<> LibraryLoad::keepDefaultCategoryValid(QList<ScanCategory> categories) {
    if (categories.isEmpty()) {
        const std::optional<QString> none;
        co_await m_store->setDefaultCategoryId(none);
        co_return;
    }
    const std::optional<QString> defaultId = co_await m_store->getDefaultCategoryId();
    const bool valid = defaultId && std::any_of(categories.cbegin(), categories.cend(),
                                                [&](const ScanCategory& c) { return c.id() == *defaultId; });
    if (valid)
        co_return;
    const std::optional<QString> first = categories.first().id();
    co_await m_store->setDefaultCategoryId(first);
}

QCoro::Task<QList<ScannedDocument>> LibraryLoad::mergeDocuments(QList<ScanCategory> categories) {
    QJsonArray serverDocuments;
    try {
        const std::optional<QJsonObject> answer = co_await m_api->serverDocuments();
        if (answer)
            serverDocuments = answer->value(QLatin1String("documents")).toArray();
    } catch (const std::exception& error) {
        // No server list: the history as it stands is the library.
        qCDebug(lcLibrary) << "server documents not read:" << error.what();
    }
    QList<ScannedDocument> merged = co_await m_store->mergeServerDocuments(serverDocuments, categories);
    co_return merged;
}

QList<ScanCategory> LibraryLoad::recounted(const QList<ScanCategory>& categories,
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
