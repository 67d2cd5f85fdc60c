/*
 * Keeps a history as a linked list, latest save first, beside an index from id to list iterators,
 * and turns it back into JSON. The index can hold iterators because std::list leaves them valid
 * when other nodes come or go. Two derived copies, m_text (the JSON) and m_flat (the records for a
 * writer), stand only while the list is unchanged: an edit must reset them, or a later file write
 * would carry old records.
 */
#include "services/store/history_cache.h"
#include "models/json_text.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

std::shared_ptr<HistoryCache> HistoryCache::decode(const std::optional<QString>& text) {
    auto cache = std::make_shared<HistoryCache>();
    if (!text || text->isEmpty())
        return cache;
    QJsonParseError error;
    const QJsonDocument document = JsonText::parse(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        cache->m_undecodable = *text;
        return cache;
    }
    // Filled aside, so that one unreadable record leaves the history empty with its whole text
    // kept, not half loaded.
    List documents;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            continue;
        std::optional<ScannedDocument> record = ScannedDocument::fromJson(element.toObject());
        if (!record) {
            cache->m_undecodable = *text;
            return cache;
        }
        documents.push_back(std::move(*record));
    }
    cache->m_documents = std::move(documents);
    cache->indexDocuments();
    return cache;
}

// Meant for a cache whose list has just been filled: it adds to the index and to m_localCount
// without clearing them, so a second call would count each local document twice.
void HistoryCache::indexDocuments() {
    m_index.reserve(qsizetype(m_documents.size()));
    for (auto it = m_documents.begin(); it != m_documents.end(); ++it) {
        m_index.insert(it->id(), it);
        m_localCount += !it->remoteOnly();
    }
}

bool HistoryCache::passesFilter(const ScannedDocument& document) {
    return document.remoteOnly() || (!document.pdfPath().isEmpty() && QFileInfo::exists(document.pdfPath()));
}

// Before the first save or removal nothing is dropped, only hidden by documents(). After it, the
// front entry alone is spared, while it is the one just saved: save A without its PDF and A stays
// in the text; save B next and A, now second, goes at the next write.
bool HistoryCache::isSubjectToFilter(List::const_iterator it) const {
    return m_written && !(m_frontJustSaved && it == m_documents.cbegin());
}

// The index entry goes first, as it needs the node's id. m_text is left to the callers:
// documents() resets it, and dropMissing() runs only when there is none.
void HistoryCache::erase(List::iterator it) {
    m_index.remove(it->id(), it);
    m_localCount -= !it->remoteOnly();
    m_documents.erase(it);
    m_flat.reset();
}

QList<ScannedDocument> HistoryCache::documents() {
    QList<ScannedDocument> result;
    result.reserve(size());
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        if (passesFilter(*it)) {
            result.append(*it);
            ++it;
        } else if (isSubjectToFilter(it)) {
            // The last write already dropped it from the stored history.
            const auto next = std::next(it);
            erase(it);
            m_text.reset();
            it = next;
        } else {
            ++it;
        }
    }
    return result;
}

void HistoryCache::dropMissing() {
    for (auto it = m_documents.begin(); it != m_documents.end();) {
        const auto next = std::next(it);
        if (isSubjectToFilter(it) && !passesFilter(*it))
            erase(it);
        it = next;
    }
}

void HistoryCache::save(const ScannedDocument& document) {
    // Also resets the derived copies and clears m_frontJustSaved, so the flag must be set after
    // this call.
    remove(document.id());
    m_documents.push_front(document);
    m_index.insert(document.id(), m_documents.begin());
    m_localCount += !document.remoteOnly();
    m_frontJustSaved = true;
}

void HistoryCache::prepareSnapshot() {
    if (!m_flat)
        m_flat = QList<ScannedDocument>(m_documents.cbegin(), m_documents.cend());
}

HistoryCache::Contents HistoryCache::contents() const {
    Contents contents;
    contents.documents = m_flat ? *m_flat : QList<ScannedDocument>(m_documents.cbegin(), m_documents.cend());
    contents.written = m_written;
    contents.frontJustSaved = m_frontJustSaved;
    contents.undecodable = m_undecodable;
    contents.text = m_text;
    return contents;
}

std::shared_ptr<HistoryCache> HistoryCache::fromContents(Contents contents) {
    auto cache = std::make_shared<HistoryCache>();
    cache->m_documents = List(contents.documents.cbegin(), contents.documents.cend());
    // Iterators belong to one list, so the copy builds its own index; its change counter starts
    // again at 0.
    cache->indexDocuments();
    cache->m_written = contents.written;
    cache->m_frontJustSaved = contents.frontJustSaved;
    cache->m_undecodable = std::move(contents.undecodable);
    cache->m_text = std::move(contents.text);
    return cache;
}

// Counts as a change even when no document has this id: the derived copies are reset and the whole
// list becomes subject to the filter.
void HistoryCache::remove(const QString& id) {
    const QList<List::iterator> copies = m_index.values(id);
    m_index.remove(id);
    for (const List::iterator& it : copies) {
        m_localCount -= !it->remoteOnly();
        m_documents.erase(it);
    }
    m_flat.reset();
    ++m_changes;
    m_written = true;
    m_frontJustSaved = false;
    m_text.reset();
}

QByteArray HistoryCache::utf8() {
    if (m_text)
        return *m_text;
    dropMissing();
    QByteArray out;
    out.reserve(qsizetype(m_documents.size()) * 512);
    out.append('[');
    bool first = true;
    for (const ScannedDocument& document : m_documents) {
        if (!first)
            out.append(',');
        first = false;
        document.appendJson(out);
    }
    out.append(']');
    m_text = out;
    return out;
}

DeferredText::Writer HistoryCache::snapshot() {
    // A text already made is reused; the base class's writer only has to escape it.
    if (m_text)
        return DeferredText::snapshot();
    // The existence tests run here, once per document per file write; only local documents can fail them.
    if (m_localCount > 0)
        dropMissing();
    if (!m_flat)
        prepareSnapshot();
    // The writer owns this implicitly shared list, so later edits of the history do not reach it.
    const QList<ScannedDocument> documents = *m_flat;
    return [documents](QByteArray& out, const Drain& drain) {
        // The array is stored as a JSON string inside the preferences file: [{"a":1}] goes out as
        // "[{\"a\":1}]", quotes included.
        out.append("\"[");
        bool first = true;
        for (const ScannedDocument& document : documents) {
            if (!first)
                out.append(',');
            first = false;
            document.appendJson(out, true);
            // Tested after a whole record, so the buffer can pass 1,048,576 bytes by part of one;
            // what remains at the end is left for the caller to drain.
            if (out.size() >= (1 << 20))
                drain(out);
        }
        out.append("]\"");
    };
}
