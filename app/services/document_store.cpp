#include "services/document_store.h"

#include "models/json_text.h"
#include "services/library/server_document.h"
#include "services/store/history_cache.h"
#include "services/store/preferences_store.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcStore)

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

QCoro::Task<QList<ScannedDocument>> DocumentStore::loadDocuments() {
    const auto turn = co_await m_queue.next();
    co_return _history()->documents();
}

QCoro::Task<> DocumentStore::saveDocument(ScannedDocument document) {
    const auto turn = co_await m_queue.next();
    const std::shared_ptr<HistoryCache> history = _history();
    history->save(document);
    _storeHistory(history);
}

QCoro::Task<> DocumentStore::deleteDocument(ScannedDocument document) {
    {
        const auto turn = co_await m_queue.next();
        const std::shared_ptr<HistoryCache> history = _history();
        history->remove(document.id());
        _storeHistory(history);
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
    const std::shared_ptr<HistoryCache> history = _history();
    QList<ScannedDocument> merged = history->documents();
    QHash<QString, qsizetype> positions; // the first document of each id in the merged list
    positions.reserve(merged.size());
    for (qsizetype i = 0; i < merged.size(); ++i)
        positions.insert(merged[i].id(), positions.value(merged[i].id(), i));
    bool saved = false;
    try {
        for (const QJsonValue& element : serverDocuments) {
            if (!element.isObject())
                continue;
            const QJsonObject server = element.toObject();
            const std::optional<QString> clientId = JsonText::of(server.value(QLatin1String("client_id")));
            if (!clientId || clientId->isEmpty())
                continue;
            const auto found = positions.constFind(*clientId);
            const bool exists = found != positions.cend();
            ScannedDocument next =
                ServerDocument::merged(*clientId, server, exists ? &merged[*found] : nullptr, known);
            history->save(next);
            saved = true;
            if (exists) {
                merged[*found] = std::move(next);
            } else {
                positions.insert(*clientId, merged.size());
                merged.append(std::move(next));
            }
        }
    } catch (const std::exception& error) {
        qCDebug(lcStore) << "document merge stopped:" << error.what();
    }
    if (saved)
        _storeHistory(history);
    co_return merged;
}

QCoro::Task<QList<ScanCategory>> DocumentStore::loadCategories() {
    const auto turn = co_await m_queue.next();
    const std::optional<QString> text = preferences().getString(_categoriesKey());
    QList<ScanCategory> categories;
    if (!text || text->isEmpty())
        co_return categories;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &error);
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
        JsonWriter::appendMembers(text, categories[i].toJson());
    }
    text.append(']');
    preferences().setString(_categoriesKey(), QString::fromUtf8(text));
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
}
