#include "services/document_store.h"

#include "models/json_text.h"
#include "models/server_document.h"
#include "models/stored_limits.h"
#include "services/library/category_rules.h"
#include "services/library/library_merge.h"
#include "services/off_thread.h"
#include "services/service_error.h"
#include "services/store/history_cache.h"
#include "services/store/preferences_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

namespace {

// The merge of the server's list into `history` (see mergeServerDocuments); `saved` tells whether a
// record was saved. The list is only read, so that a copy shared with another thread is never detached.
QList<ScannedDocument> mergeInto(HistoryCache& history, const QJsonArray& serverDocuments,
                                 const QList<ScanCategory>& known, bool* saved) {
    QList<ScannedDocument> merged = history.documents();
    QHash<QString, qsizetype> positions; // the first document of each id in the merged list
    positions.reserve(merged.size());
    for (qsizetype i = 0; i < merged.size(); ++i)
        positions.insert(merged[i].id(), positions.value(merged[i].id(), i));
    const CategoryRules rules(known);
    *saved = false;
    try {
        for (const QJsonValue& element : serverDocuments) {
            if (!element.isObject())
                continue;
            const QJsonObject server = element.toObject();
            const QString clientId = ServerDocument::clientId(server);
            if (clientId.isEmpty())
                continue;
            const auto found = positions.constFind(clientId);
            const bool exists = found != positions.cend();
            ScannedDocument next = LibraryMerge::merged(server, exists ? &merged[*found] : nullptr, rules);
            history.save(next);
            *saved = true;
            if (exists) {
                merged[*found] = std::move(next);
            } else {
                positions.insert(clientId, merged.size());
                merged.append(std::move(next));
            }
        }
    } catch (const std::exception& error) {
        qCDebug(lcStore) << "document merge stopped:" << error.what();
    }
    return merged;
}

// A merge made on a copy of the history.
struct MergedCopy {
    std::shared_ptr<HistoryCache> history;
    QList<ScannedDocument> documents;
    bool saved = false;
};

} // namespace

DocumentStore::DocumentStore(PreferencesStore* preferences) : m_preferences(preferences) {}

DocumentStore::~DocumentStore() = default;

PreferencesStore& DocumentStore::preferences() const {
    return m_preferences ? *m_preferences : PreferencesStore::instance();
}

QString DocumentStore::_scope() const {
    const QString scope = m_ownerEmail.trimmed().toLower();
    return scope.isEmpty() ? QStringLiteral("anonymous") : scope;
}

QString DocumentStore::_key(const QString& base) const {
    return base + u'_' + _scope();
}

std::shared_ptr<HistoryCache> DocumentStore::_history() {
    PreferencesStore& store = preferences();
    const QString key = _historyKey();
    // Once written, the history lives in the preferences store; every store of this account shares it.
    if (auto held = std::dynamic_pointer_cast<HistoryCache>(store.deferred(key)))
        return held;
    if (!m_history || m_historyKey != key || m_historyRevision != store.revision(key)) {
        m_history = HistoryCache::decode(store.getString(key));
        m_historyKey = key;
        m_historyRevision = store.revision(key);
    }
    return m_history;
}

void DocumentStore::_storeHistory(const std::shared_ptr<HistoryCache>& history) {
    PreferencesStore& store = preferences();
    const QString key = _historyKey();
    if (history->isUndecodable()) {
        // The text that could not be read is kept, not lost, before the history replaces it.
        store.setString(_key(QString::fromLatin1(kHistoryBackupBase)), history->undecodableText());
        history->forgetUndecodableText();
    }
    store.setDeferred(key, history);
    m_history.reset();
}

QCoro::Task<> DocumentStore::_written() {
    PreferencesStore& store = preferences();
    if (!store.writeFailed())
        co_return;
    const bool written = co_await store.committed();
    if (!written)
        throw ServiceError(ServiceError::Kind::Storage,
                           QStringLiteral("Impossible d'enregistrer la bibliothèque sur le disque"));
}

QCoro::Task<QList<ScannedDocument>> DocumentStore::loadDocuments() {
    const auto turn = co_await m_queue.next();
    co_return _history()->documents();
}

QCoro::Task<> DocumentStore::saveDocument(ScannedDocument document) {
    const auto turn = co_await m_queue.next();
    const std::shared_ptr<HistoryCache> history = _history();
    history->save(document);
    _storeHistory(history);
    co_await _written();
}

QCoro::Task<> DocumentStore::deleteDocument(ScannedDocument document) {
    {
        const auto turn = co_await m_queue.next();
        const std::shared_ptr<HistoryCache> history = _history();
        history->remove(document.id());
        _storeHistory(history);
        QHash<QString, RecognisedText> recognised = co_await _recognised();
        if (recognised.remove(document.id()))
            co_await _storeRecognised(std::move(recognised));
        co_await _written();
    }
    // The files of the record given, not of the stored one; a failure on one path does not stop the rest.
    QStringList paths(document.pdfPath());
    paths += document.imagePaths();
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        const QFileInfo info(path);
        if (info.exists() && !info.isDir())
            QFile::remove(path);
    }
}

QCoro::Task<QList<ScannedDocument>> DocumentStore::mergeServerDocuments(QJsonArray serverDocuments,
                                                                        QList<ScanCategory> known) {
    const auto turn = co_await m_queue.next();
    std::shared_ptr<HistoryCache> history = _history();
    if (serverDocuments.isEmpty())
        co_return history->documents();
    // The merge runs off the UI thread on a copy of the history, which then takes the history's place.
    // The turn is held meanwhile, so no operation of this store comes between.
    const quint64 changes = history->changes();
    auto work = [contents = history->contents(), serverDocuments, known]() mutable {
        MergedCopy copy;
        copy.history = HistoryCache::fromContents(std::move(contents));
        const QJsonArray documents = std::move(serverDocuments);
        copy.documents = mergeInto(*copy.history, documents, known, &copy.saved);
        copy.history->prepareSnapshot();
        return copy;
    };
    MergedCopy copy = co_await onWorker(std::move(work));
    QList<ScannedDocument> merged;
    if (_history() == history && history->changes() == changes) {
        merged = std::move(copy.documents);
        if (copy.saved)
            _storeHistory(copy.history);
        else
            merged = history->documents(); // the history stays; its load drops what it drops
        releaseOffThread(std::move(copy.history));
        releaseOffThread(std::move(history));
    } else {
        // Another store of this account changed the history meanwhile: the merge is made again on it.
        releaseOffThread(std::move(copy));
        bool saved = false;
        merged = mergeInto(*history, serverDocuments, known, &saved);
        if (saved)
            _storeHistory(history);
    }
    // The server's list is freed on a worker.
    releaseOffThread(std::move(serverDocuments));
    co_return merged;
}

QCoro::Task<QHash<QString, RecognisedText>> DocumentStore::_recognised() {
    const QString key = _recognisedKey();
    // The preferences are looked up again after every wait: the store read before may be gone.
    while (!m_recognised || m_recognisedKey != key || m_recognisedRevision != preferences().revision(key)) {
        const QPointer<PreferencesStore> store(&preferences());
        const quint64 revision = store->revision(key);
        auto decode = [text = store->getString(key).value_or(QString())] {
            return RecognisedText::decode(text);
        };
        QHash<QString, RecognisedText> decoded = co_await onWorker(std::move(decode));
        // Another store of this account may have written meanwhile, or the preferences were replaced:
        // then the value they hold now is decoded.
        if (!store || store != &preferences() || store->revision(key) != revision)
            continue;
        m_recognised = std::move(decoded);
        m_recognisedKey = key;
        m_recognisedRevision = revision;
    }
    // A copy: QCoro's co_return of an lvalue that is not a local moves from it.
    QHash<QString, RecognisedText> entries = *m_recognised;
    co_return entries;
}

QCoro::Task<> DocumentStore::_storeRecognised(QHash<QString, RecognisedText> entries) {
    const QPointer<PreferencesStore> store(&preferences());
    const QString key = _recognisedKey();
    auto encode = [entries] { return QString::fromUtf8(RecognisedText::encode(entries)); };
    const QString text = co_await onWorker(std::move(encode));
    // The texts were read from the preferences of before the wait: into others they are not written.
    if (!store || store != &preferences())
        throw ServiceError(ServiceError::Kind::Storage,
                           QStringLiteral("Impossible d'enregistrer la bibliothèque sur le disque"));
    if (entries.isEmpty())
        store->remove(key);
    else
        store->setString(key, text);
    m_recognised = std::move(entries);
    m_recognisedKey = key;
    m_recognisedRevision = store->revision(key);
}

QCoro::Task<QHash<QString, RecognisedText>>
DocumentStore::loadRecognisedTexts(QList<ScannedDocument> library) {
    const auto turn = co_await m_queue.next();
    QHash<QString, RecognisedText> entries = co_await _recognised();
    if (entries.isEmpty()) {
        releaseOffThread(std::move(library));
        co_return entries;
    }
    QSet<QString> ids;
    ids.reserve(library.size());
    for (const ScannedDocument& document : library)
        ids.insert(document.id());
    releaseOffThread(std::move(library));
    bool dropped = false;
    for (auto it = entries.begin(); it != entries.end();) {
        if (ids.contains(it.key())) {
            ++it;
        } else {
            it = entries.erase(it);
            dropped = true;
        }
    }
    if (dropped) {
        co_await _storeRecognised(entries);
        co_await _written();
    }
    co_return entries;
}

QCoro::Task<> DocumentStore::saveRecognisedText(QString documentId, RecognisedText entry) {
    const auto turn = co_await m_queue.next();
    if (!_history()->contains(documentId))
        co_return;
    QHash<QString, RecognisedText> entries = co_await _recognised();
    entry.text = StoredLimits::documentText(entry.text);
    entries.insert(documentId, std::move(entry));
    co_await _storeRecognised(std::move(entries));
    co_await _written();
}

QCoro::Task<QList<ScanCategory>> DocumentStore::loadCategories() {
    const auto turn = co_await m_queue.next();
    const std::optional<QString> text = preferences().getString(_categoriesKey());
    QList<ScanCategory> categories;
    if (!text || text->isEmpty())
        co_return categories;
    QJsonParseError error;
    const QJsonDocument document = JsonText::parse(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        co_return categories;
    for (const QJsonValue& element : document.array()) {
        if (element.isObject())
            categories.append(ScanCategory::fromJson(element.toObject()));
    }
    co_return categories;
}

QCoro::Task<> DocumentStore::saveCategories(QList<ScanCategory> categories) {
    const auto turn = co_await m_queue.next();
    QByteArray text("[");
    for (qsizetype i = 0; i < categories.size(); ++i) {
        if (i)
            text.append(',');
        // A name of megabytes from the server is kept to its first characters.
        const ScanCategory& category = categories[i];
        JsonWriter::appendMembers(
            text, ScanCategory(category.id(), StoredLimits::name(category.name()), category.documentCount())
                      .toJson());
    }
    text.append(']');
    preferences().setString(_categoriesKey(), QString::fromUtf8(text));
    co_await _written();
}

QCoro::Task<std::optional<QString>> DocumentStore::getDefaultCategoryId() {
    const auto turn = co_await m_queue.next();
    co_return preferences().getString(_defaultCategoryKey());
}

QCoro::Task<> DocumentStore::setDefaultCategoryId(std::optional<QString> categoryId) {
    const auto turn = co_await m_queue.next();
    if (categoryId && !categoryId->isEmpty())
        preferences().setString(_defaultCategoryKey(), *categoryId);
    else
        preferences().remove(_defaultCategoryKey());
    co_await _written();
}
