#pragma once

#include "models/scan_category.h"
#include "models/scanned_document.h"

#include <QCoroTask>
#include <QList>

#include <memory>

class ApiService;
class DocumentStore;

// The library load: it rebuilds the list of documents and the list of categories from the local store
// and the server. It refreshes the categories from the server (a list it gives is stored at once; no
// list, or a failure, keeps the stored ones), keeps the default category valid, merges the server's
// documents into the stored history, recounts the documents of each category and stores the counts.
//
// The merge of the documents is one operation of the store, run on the history as it is when the
// server's list has come: a document saved while the load waits on the server (renamed, moved,
// downloaded) keeps that save, and the load's own records are made from it.
class LibraryLoad {
public:
    struct Result {
        // The merged library: the stored order, server documents in the places of the local records
        // they replace and the others appended in the server's order.
        QList<ScannedDocument> documents;
        // The categories with their document counts, in the server's order (or the stored order when
        // the server gave no list).
        QList<ScanCategory> categories;
    };

    LibraryLoad(std::shared_ptr<DocumentStore> store, std::shared_ptr<ApiService> api);

    // Raises when the store fails while reading the categories, keeping the default category valid or
    // storing the counts. A failure of the server's document list ends the merge where it happened:
    // the documents merged until then stay.
    QCoro::Task<Result> run();

    // `categories` with `documentCount` set to the number of `documents` filed under each id.
    static QList<ScanCategory> recounted(const QList<ScanCategory>& categories,
                                         const QList<ScannedDocument>& documents);

private:
    QCoro::Task<QList<ScanCategory>> refreshCategories();
    QCoro::Task<> keepDefaultCategoryValid(QList<ScanCategory> categories);
    QCoro::Task<QList<ScannedDocument>> mergeDocuments(QList<ScanCategory> categories);

    std::shared_ptr<DocumentStore> m_store;
    std::shared_ptr<ApiService> m_api;
};
