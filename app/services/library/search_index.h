#pragma once

#include "models/scan_category.h"
#include "models/scanned_document.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The full-text index of the library: each document's name, category name and extracted text, in an
// SQLite FTS5 table kept in a cache file beside the preferences. The file is derived from the stored
// library and never its source of truth: a missing, damaged or older file is rebuilt by the next
// update. All SQL runs on one worker thread; the UI thread only awaits.
class SearchIndex {
public:
    struct Hit {
        QString documentId;
        // A short passage of the document's text around the first match, as rich text: the text is
        // escaped, the matched words are in <b>. Empty beyond the hits asked with their passage.
        QString passage;
        // Every word of the query matches the document's name.
        bool nameMatch = false;
    };

    // `filePath` empty: the cache file in the application-data folder.
    explicit SearchIndex(QString filePath = {});
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Brings the index in line with the library: new and changed documents are (re)indexed, the ones
    // that are gone are removed. Category names come from `categories` (then from the document). A
    // document whose text is empty (once trimmed) is indexed with its text in `localTexts` (by id), the
    // text read on this computer.
    QCoro::Task<> update(QList<ScannedDocument> documents, QList<ScanCategory> categories,
                         QHash<QString, QString> localTexts = {});
    // The text that the index holds for `document`: its own, or when that is blank its local one.
    static QString indexedText(const ScannedDocument& document, const QHash<QString, QString>& localTexts);
    // The documents whose name, category name or text match every word of the query (ignoring case
    // and accents, each word as a prefix): name matches first, then the newest first. The first
    // `passages` hits come with their passage.
    QCoro::Task<QList<Hit>> search(QString query, int passages = 40);

    // The words of a query as the program reads them: runs of letters, digits and marks; everything
    // else (quotes, operators, punctuation, emoji) separates words and is never passed to SQLite as
    // syntax. At most 16 words of at most 64 characters.
    static QStringList queryWords(const QString& query);
    static QString defaultFilePath();
    // A short passage of `text` around the first word that one of `words` begins (ignoring case and
    // accents), as rich text: escaped, the matching words in <b>, "…" where the text is cut.
    static QString passage(const QString& text, const QStringList& words);

    struct State;

private:
    std::shared_ptr<State> m_state;
};
