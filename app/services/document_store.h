#pragma once

#include "models/recognised_text.h"
#include "models/scan_category.h"
#include "models/scanned_document.h"
#include "services/store/operation_queue.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class HistoryCache;
class PreferencesStore;

// The local copy of the signed-in account's library in the preferences store: the history of documents,
// the categories and the default category, each under a key that ends in the account's scope. Its
// operations run one at a time, in the order they were called, so overlapping saves from two screens
// never lose one. A history that cannot be read is kept aside under a backup key before it is replaced.
//
// A write completes once the preferences store holds it; the file follows with the store's coalesced
// write. When a write of the file has failed, the next write of this store waits for the next attempt
// and raises a storage error (ServiceError) when that one fails too; a preferences file that cannot be
// read makes every operation raise.
class DocumentStore {
public:
    static constexpr auto kHistoryBase = "plivora_history_v2";
    static constexpr auto kHistoryBackupBase = "plivora_history_backup_v2";
    static constexpr auto kCategoriesBase = "plivora_categories_v2";
    static constexpr auto kDefaultCategoryBase = "plivora_default_category_v1";
    // The texts read on this computer (RecognisedText), by document id: never part of the history,
    // which is what a synchronisation sends.
    static constexpr auto kRecognisedBase = "plivora_recognised_text_v1";

    // Uses the process-wide preferences store unless given one.
    explicit DocumentStore(PreferencesStore* preferences = nullptr);
    ~DocumentStore();

    // The e-mail address of the signed-in account; empty until the home screen sets it.
    const QString& ownerEmail() const { return m_ownerEmail; }
    void setOwnerEmail(QString ownerEmail) { m_ownerEmail = std::move(ownerEmail); }

    QCoro::Task<QList<ScannedDocument>> loadDocuments();
    QCoro::Task<> saveDocument(ScannedDocument document);
    // Removes the record, its text read on this computer, and then its files.
    QCoro::Task<> deleteDocument(ScannedDocument document);
    // Merges the server's document list into the history as one operation, on the history as it is
    // when the operation's turn comes (so a save queued before it is kept and merged from). For each
    // element in order: elements that are not objects or have no "client_id" are passed over; the
    // record is made by LibraryMerge::merged from the stored record of that id, takes its place in
    // the list (or is appended) and is saved as saveDocument saves. An element that cannot be read
    // ends the merge there: the records merged until then stay. Gives the merged list: the stored
    // documents in their order with the server's records in place and the new ones appended. A failed
    // write of the file does not end it (the merged records are in the store's memory): the next write
    // reports it.
    QCoro::Task<QList<ScannedDocument>> mergeServerDocuments(QJsonArray serverDocuments,
                                                             QList<ScanCategory> known);
    // The texts read on this computer of the documents of `library` (the library as a load gives it),
    // by document id; the entries of documents that are not in it any more are dropped from the store.
    // The stored text is read and written off the UI thread.
    QCoro::Task<QHash<QString, RecognisedText>> loadRecognisedTexts(QList<ScannedDocument> library);
    // Stores the entry of `documentId`, unless the history no longer holds that document (deleted
    // while it was being read).
    QCoro::Task<> saveRecognisedText(QString documentId, RecognisedText entry);
    QCoro::Task<QList<ScanCategory>> loadCategories();
    QCoro::Task<> saveCategories(QList<ScanCategory> categories);
    QCoro::Task<std::optional<QString>> getDefaultCategoryId();
    QCoro::Task<> setDefaultCategoryId(std::optional<QString> categoryId);

    // The e-mail trimmed and in lower case, or "anonymous".
    QString _scope() const;
    // The base name, "_", and the scope.
    QString _key(const QString& base) const;
    QString _historyKey() const { return _key(QString::fromLatin1(kHistoryBase)); }
    QString _categoriesKey() const { return _key(QString::fromLatin1(kCategoriesBase)); }
    QString _defaultCategoryKey() const { return _key(QString::fromLatin1(kDefaultCategoryBase)); }
    QString _recognisedKey() const { return _key(QString::fromLatin1(kRecognisedBase)); }

    // The preferences store this one writes to (the process-wide one unless it was given one).
    PreferencesStore& preferences() const;

private:
    std::shared_ptr<HistoryCache> _history();
    void _storeHistory(const std::shared_ptr<HistoryCache>& history);
    // After a failed write of the file: waits for the next attempt, which carries this operation's
    // change, and raises when it fails as well.
    QCoro::Task<> _written();
    // Inside a turn: the stored texts read on this computer (decoded off the UI thread once per
    // change of the stored value), and their replacement.
    QCoro::Task<QHash<QString, RecognisedText>> _recognised();
    QCoro::Task<> _storeRecognised(QHash<QString, RecognisedText> entries);

    PreferencesStore* m_preferences;
    QString m_ownerEmail;
    OperationQueue m_queue;
    // The history decoded from the stored text, until it is first written (then the preferences store
    // holds it).
    std::shared_ptr<HistoryCache> m_history;
    QString m_historyKey;
    quint64 m_historyRevision = 0;
    std::optional<QHash<QString, RecognisedText>> m_recognised;
    QString m_recognisedKey;
    quint64 m_recognisedRevision = 0;
};
