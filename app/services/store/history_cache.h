#pragma once

#include "models/scanned_document.h"
#include "services/store/deferred_text.h"

#include <QHash>
#include <QList>
#include <QString>

#include <list>
#include <memory>
#include <optional>

// The decoded history of one account, kept in memory by the document store and handed to the
// preferences store as the value of the history key: its JSON text is made only when the file is
// written or the raw value is read. It keeps every rule of the stored history (most recently saved
// first, one copy per saved id, local documents whose PDF is gone dropped at the next write) while
// doing each piece of work once: a document is found by id without a scan, and a file's existence is
// tested once per document per load or per text made, not once per document per save.
class HistoryCache : public DeferredText {
public:
    // Reads a stored history text; an absent or empty text is an empty history.
    static std::shared_ptr<HistoryCache> decode(const std::optional<QString>& text);

    // The stored text could not be read (not JSON, not an array, or a record that cannot be read): the
    // history reads as empty, and `undecodableText` is what was stored.
    bool isUndecodable() const { return m_undecodable.has_value(); }
    const QString& undecodableText() const { return *m_undecodable; }
    void forgetUndecodableText() { m_undecodable.reset(); }

    // The documents that a load gives: remote-only ones, and local ones whose PDF exists.
    QList<ScannedDocument> documents();
    // Puts `document` first, replacing every stored document with its id.
    void save(const ScannedDocument& document);
    // Removes every document with `id`.
    void remove(const QString& id);
    qsizetype size() const { return qsizetype(m_documents.size()); }
    // Whether a document with `id` is stored (whatever its files).
    bool contains(const QString& id) const { return m_index.contains(id); }
    // A number that each save and removal changes.
    quint64 changes() const { return m_changes; }

    // Everything a copy needs, taken at the cost of a reference count per record, so that the copy can
    // be made and worked on by another thread while this history stays where it is.
    struct Contents {
        QList<ScannedDocument> documents;
        bool written = false;
        bool frontJustSaved = false;
        std::optional<QString> undecodable;
        std::optional<QByteArray> text;
    };
    Contents contents() const;
    // A history that behaves as the one `contents` was taken from.
    static std::shared_ptr<HistoryCache> fromContents(Contents contents);

    QByteArray utf8() override;
    // A writer of the text straight in its escaped form, without making the plain text, over a copy of
    // the records (shared, so the copy costs a reference count each).
    Writer snapshot() override;
    // Makes the copy of the records that the next snapshot takes, so that a history made on another
    // thread hands the owner's thread a file write that costs it a reference count.
    void prepareSnapshot();

private:
    using List = std::list<ScannedDocument>;

    // Whether a write has come after this entry went in, so that the stored history no longer holds it
    // unless it passes the load's test.
    bool isSubjectToFilter(List::const_iterator it) const;
    static bool passesFilter(const ScannedDocument& document);
    void erase(List::iterator it);
    void dropMissing();
    void indexDocuments();

    List m_documents;
    QMultiHash<QString, List::iterator> m_index;
    bool m_written = false;
    bool m_frontJustSaved = false;
    std::optional<QString> m_undecodable;
    std::optional<QByteArray> m_text;
    quint64 m_changes = 0;
    // The documents that are not remote-only: those that a file write may drop.
    qsizetype m_localCount = 0;
    // The records in order, while none has changed.
    std::optional<QList<ScannedDocument>> m_flat;
};
