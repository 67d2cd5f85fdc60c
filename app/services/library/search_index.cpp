#include "services/library/search_index.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThreadPool>
#include <QVariant>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <vector>

Q_LOGGING_CATEGORY(lcSearch, "plivora.search", QtCriticalMsg)

namespace {

// Raised when the file's schema is older or newer than this one: the file is made anew.
constexpr int kSchemaVersion = 3;
constexpr int kMaxWords = 16;
constexpr int kMaxWordLength = 64;

// One thread for every index: an SQLite connection belongs to the thread that opened it. The
// application's end waits for the jobs it has (an update of a large library may still be writing):
// a job left running while the process tears down Qt's SQL drivers crashes it, and a write cut there
// is lost.
QThreadPool& searchThread() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(1);
        p->setExpiryTimeout(-1);
        qAddPostRoutine([] { searchThread().waitForDone(); });
        return p;
    }();
    return *pool;
}

// A failed SQL step: the job resets the file and, for an update, starts again once.
struct SqlFailure {
    QString what;
};

void exec(QSqlQuery& query) {
    if (!query.exec())
        throw SqlFailure{query.lastError().text()};
}

void exec(QSqlDatabase& db, const QString& sql) {
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw SqlFailure{query.lastError().text() + QStringLiteral(" in ") + sql};
}

void prepare(QSqlQuery& query, const QString& sql) {
    if (!query.prepare(sql))
        throw SqlFailure{query.lastError().text() + QStringLiteral(" in ") + sql};
}

QString categoryNameOf(const ScannedDocument& document, const QHash<QString, QString>& names) {
    if (document.categoryId()) {
        const auto found = names.constFind(*document.categoryId());
        if (found != names.constEnd())
            return *found;
    }
    return document.categoryName().value_or(QString());
}

QByteArray digestOf(const QString& name, const QString& category, const QString& text, qint64 created) {
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString* part : {&name, &category, &text}) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(part->constData()), part->size() * 2));
        hash.addData(QByteArrayView("\0\0", 2));
    }
    hash.addData(QByteArray::number(created));
    return hash.result();
}

// SQLite reads a text up to its first NUL and cannot convert lone surrogates: both become separators.
QString indexable(const QString& text) {
    QString clean = text.isValidUtf16() ? text : QString::fromUtf8(text.toUtf8());
    if (clean.contains(QChar(0)))
        clean.replace(QChar(0), QLatin1Char(' '));
    return clean;
}

// An FTS5 expression from the program's own words: each one quoted (it holds no quote) and a prefix.
QString matchExpression(const QStringList& words) {
    QStringList terms;
    for (const QString& word : words)
        terms << QLatin1Char('"') + word + QStringLiteral("\"*");
    return terms.join(QLatin1Char(' '));
}

// A word as the index compares it: without accents, in lower case.
QString folded(QStringView word) {
    const QString decomposed = word.toString().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed)
        if (!c.isMark())
            out += c;
    return out.toCaseFolded();
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

} // namespace

struct SearchIndex::State {
    QString path;
    QString connection;
    // Worker thread only: the database is open, and the entries of its rows (the id and the date of
    // the document of each row of the text table), kept in memory so that a search reads rows only.
    bool ready = false;
    QHash<qint64, std::pair<QString, qint64>> entries;

    void loadEntries(QSqlDatabase& db) {
        entries.clear();
        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        prepare(rows, QStringLiteral("SELECT row, doc_id, created FROM entries"));
        exec(rows);
        while (rows.next())
            entries.insert(rows.value(0).toLongLong(),
                           {rows.value(1).toString(), rows.value(2).toLongLong()});
    }

    QSqlDatabase database() const { return QSqlDatabase::database(connection, false); }

    void close() {
        {
            QSqlDatabase db = database();
            if (db.isValid())
                db.close();
        }
        if (QSqlDatabase::contains(connection))
            QSqlDatabase::removeDatabase(connection);
        ready = false;
        entries.clear();
    }

    // The file is a cache: when it cannot be used it is deleted and made again.
    void reset(const QString& why) {
        qCDebug(lcSearch) << "search index made anew:" << why;
        close();
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
    }

    QSqlDatabase open() {
        if (ready)
            return database();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSqlDatabase db = QSqlDatabase::contains(connection)
                              ? database()
                              : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (!db.isOpen() && !db.open())
            throw SqlFailure{db.lastError().text()};
        QSqlQuery version(db);
        if (!version.exec(QStringLiteral("PRAGMA user_version")) || !version.next())
            throw SqlFailure{version.lastError().text()};
        const int found = version.value(0).toInt();
        version.finish();
        exec(db, QStringLiteral("PRAGMA synchronous = OFF"));
        if (found != kSchemaVersion) {
            if (found != 0)
                throw SqlFailure{QStringLiteral("schema version %1").arg(found)};
            exec(db, QStringLiteral("BEGIN"));
            exec(db, QStringLiteral("CREATE VIRTUAL TABLE docs USING fts5(name, category, body, "
                                    "tokenize = 'unicode61 remove_diacritics 2')"));
            // Keyed by the text table's row: every hit joins on it.
            exec(db,
                 QStringLiteral("CREATE TABLE entries(row INTEGER PRIMARY KEY, doc_id TEXT NOT NULL UNIQUE, "
                                "digest BLOB NOT NULL, created INTEGER NOT NULL)"));
            exec(db, QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
            exec(db, QStringLiteral("COMMIT"));
        } else {
            // A file that is not an index of ours (or is cut short) fails here rather than later.
            exec(db, QStringLiteral("SELECT count(*) FROM entries"));
            exec(db, QStringLiteral("SELECT rowid FROM docs LIMIT 1"));
        }
        loadEntries(db);
        ready = true;
        return db;
    }

    void update(const QList<ScannedDocument>& documents, const QList<ScanCategory>& categories,
                const QHash<QString, QString>& localTexts) {
        QHash<QString, QString> names;
        for (const ScanCategory& category : categories)
            names.insert(category.id(), category.name());
        QSqlDatabase db = open();
        exec(db, QStringLiteral("BEGIN"));
        try {
            QHash<QString, std::pair<QByteArray, qint64>> known;
            {
                QSqlQuery rows(db);
                rows.setForwardOnly(true);
                prepare(rows, QStringLiteral("SELECT doc_id, digest, row FROM entries"));
                exec(rows);
                while (rows.next())
                    known.insert(rows.value(0).toString(),
                                 {rows.value(1).toByteArray(), rows.value(2).toLongLong()});
            }
            // The text table first, then the entries: a write to another table between two of the text
            // table's makes it flush its pending terms each time (three times slower).
            QSqlQuery removeDoc(db), insertDoc(db);
            prepare(removeDoc, QStringLiteral("DELETE FROM docs WHERE rowid = ?"));
            prepare(insertDoc, QStringLiteral("INSERT INTO docs(name, category, body) VALUES (?, ?, ?)"));
            struct Added {
                QString id;
                QByteArray digest;
                qint64 row;
                qint64 created;
            };
            QList<Added> added;
            QSet<QString> seen;
            for (const ScannedDocument& document : documents) {
                if (seen.contains(document.id()))
                    continue;
                seen.insert(document.id());
                const QString category = categoryNameOf(document, names);
                const qint64 created = document.createdAt().toQDateTime().toMSecsSinceEpoch();
                const QString text = SearchIndex::indexedText(document, localTexts);
                const QByteArray digest = digestOf(document.name(), category, text, created);
                const auto old = known.constFind(document.id());
                if (old != known.constEnd()) {
                    const bool same = old->first == digest;
                    const qint64 row = old->second;
                    known.erase(old);
                    if (same)
                        continue;
                    removeDoc.addBindValue(row);
                    exec(removeDoc);
                }
                insertDoc.addBindValue(indexable(document.name()));
                insertDoc.addBindValue(indexable(category));
                insertDoc.addBindValue(indexable(text));
                exec(insertDoc);
                added.append({document.id(), digest, insertDoc.lastInsertId().toLongLong(), created});
            }
            for (auto gone = known.constBegin(); gone != known.constEnd(); ++gone) {
                removeDoc.addBindValue(gone->second);
                exec(removeDoc);
            }
            QSqlQuery removeEntry(db), insertEntry(db);
            prepare(removeEntry, QStringLiteral("DELETE FROM entries WHERE doc_id = ?"));
            prepare(insertEntry,
                    QStringLiteral(
                        "INSERT OR REPLACE INTO entries(doc_id, digest, row, created) VALUES (?, ?, ?, ?)"));
            for (auto gone = known.constBegin(); gone != known.constEnd(); ++gone) {
                removeEntry.addBindValue(gone.key());
                exec(removeEntry);
            }
            for (const Added& entry : added) {
                insertEntry.addBindValue(entry.id);
                insertEntry.addBindValue(entry.digest);
                insertEntry.addBindValue(entry.row);
                insertEntry.addBindValue(entry.created);
                exec(insertEntry);
            }
        } catch (...) {
            db.rollback();
            throw;
        }
        exec(db, QStringLiteral("COMMIT"));
        loadEntries(db);
    }

    QList<Hit> search(const QStringList& words, int passages) {
        QList<Hit> hits;
        if (words.isEmpty())
            return hits;
        QSqlDatabase db = open();
        const QString all = matchExpression(words);
        // Every match, then in order: the name matches first, then the newest first.
        auto matching = [&](const QString& expression) {
            QList<qint64> found;
            QSqlQuery query(db);
            query.setForwardOnly(true);
            prepare(query, QStringLiteral("SELECT rowid FROM docs WHERE docs MATCH ?"));
            query.addBindValue(expression);
            exec(query);
            while (query.next())
                found.append(query.value(0).toLongLong());
            return found;
        };
        const QList<qint64> inName = matching(QStringLiteral("name : (%1)").arg(all));
        const QSet<qint64> names(inName.cbegin(), inName.cend());
        struct Ranked {
            bool name;
            qint64 created;
            qint64 row;
        };
        std::vector<Ranked> ranked;
        for (qint64 row : matching(all)) {
            const auto entry = entries.constFind(row);
            if (entry != entries.constEnd())
                ranked.push_back({names.contains(row), entry->second, row});
        }
        std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.name != b.name)
                return a.name;
            if (a.created != b.created)
                return a.created > b.created;
            return a.row > b.row;
        });
        QList<qint64> rows;
        rows.reserve(qsizetype(ranked.size()));
        hits.reserve(qsizetype(ranked.size()));
        for (const Ranked& r : ranked) {
            rows.append(r.row);
            hits.append({entries.value(r.row).first, QString(), r.name});
        }
        // The passages of the first hits, from their texts; the rows are our own numbers, never the
        // user's text.
        const qsizetype shown = std::min<qsizetype>(passages, rows.size());
        if (shown == 0)
            return hits;
        QStringList numbers;
        QHash<qint64, qsizetype> position;
        for (qsizetype i = 0; i < shown; ++i) {
            numbers << QString::number(rows[i]);
            position.insert(rows[i], i);
        }
        QSqlQuery query(db);
        query.setForwardOnly(true);
        prepare(query, QStringLiteral("SELECT rowid, body FROM docs WHERE rowid IN (%1)")
                           .arg(numbers.join(QLatin1Char(','))));
        exec(query);
        while (query.next())
            hits[position.value(query.value(0).toLongLong())].passage =
                SearchIndex::passage(query.value(1).toString(), words);
        return hits;
    }
};

SearchIndex::SearchIndex(QString filePath) : m_state(std::make_shared<State>()) {
    static std::atomic<int> instances{0};
    m_state->path = filePath.isEmpty() ? defaultFilePath() : std::move(filePath);
    m_state->connection = QStringLiteral("plivora-search-%1").arg(++instances);
}

SearchIndex::~SearchIndex() {
    // The connection is closed on its own thread, after the jobs already queued.
    searchThread().start([state = m_state] { state->close(); });
}

QString SearchIndex::passage(const QString& text, const QStringList& words) {
    constexpr qsizetype kScanLimit = 200000; // a passage is looked for in the text's start only
    constexpr int kBefore = 6;
    constexpr int kAfter = 14;
    QStringList prefixes;
    for (const QString& word : words)
        prefixes << folded(word);
    struct Span {
        qsizetype start;
        qsizetype length;
    };
    QList<Span> spans;
    qsizetype first = -1;
    const qsizetype end = std::min(text.size(), kScanLimit);
    for (qsizetype i = 0; i < end;) {
        if (!isWordChar(text.at(i))) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < end && isWordChar(text.at(j)))
            ++j;
        spans.append({i, j - i});
        if (first < 0) {
            const QString word = folded(QStringView(text).mid(i, j - i));
            for (const QString& prefix : prefixes)
                if (word.startsWith(prefix))
                    first = spans.size() - 1;
        }
        if (first >= 0 && spans.size() > first + kAfter)
            break;
        i = j;
    }
    if (spans.isEmpty())
        return {};
    const qsizetype from = first < 0 ? 0 : std::max<qsizetype>(0, first - kBefore);
    const qsizetype to = std::min<qsizetype>(spans.size() - 1, (first < 0 ? 0 : first) + kAfter);
    QString out;
    if (from > 0)
        out += QStringLiteral("… ");
    for (qsizetype k = from; k <= to; ++k) {
        const QStringView word = QStringView(text).mid(spans[k].start, spans[k].length);
        const QString escaped = word.toString().toHtmlEscaped();
        const QString key = folded(word);
        bool match = false;
        for (const QString& prefix : prefixes)
            match = match || key.startsWith(prefix);
        if (k > from) {
            // What stood between two words, its blanks and line breaks made one space.
            const qsizetype gapStart = spans[k - 1].start + spans[k - 1].length;
            bool blank = false;
            QString gap;
            for (QChar c : QStringView(text).mid(gapStart, spans[k].start - gapStart)) {
                if (c.isSpace() || c.unicode() == 0) {
                    blank = true;
                    continue;
                }
                if (blank)
                    gap += QLatin1Char(' ');
                blank = false;
                gap += c;
            }
            if (blank)
                gap += QLatin1Char(' ');
            out += gap.toHtmlEscaped();
        }
        out += match ? QStringLiteral("<b>") + escaped + QStringLiteral("</b>") : escaped;
    }
    if (to < spans.size() - 1 || end < text.size())
        out += QStringLiteral(" …");
    return out;
}

QString SearchIndex::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/search-index.sqlite");
}

QStringList SearchIndex::queryWords(const QString& query) {
    QStringList words;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty() && words.size() < kMaxWords)
            words << word.left(kMaxWordLength);
        word.clear();
    };
    for (qsizetype i = 0; i < query.size(); ++i) {
        const QChar c = query.at(i);
        if (c.isHighSurrogate() && i + 1 < query.size() && query.at(i + 1).isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, query.at(i + 1));
            if (QChar::isLetterOrNumber(code) || QChar::category(code) == QChar::Mark_NonSpacing) {
                word += c;
                word += query.at(i + 1);
            } else {
                flush();
            }
            ++i;
        } else if (c.isLetterOrNumber() || c.isMark()) {
            word += c;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

QString SearchIndex::indexedText(const ScannedDocument& document, const QHash<QString, QString>& localTexts) {
    const QString& own = document.ocrText();
    if (std::any_of(own.cbegin(), own.cend(), [](QChar c) { return !c.isSpace(); }))
        return own;
    return localTexts.value(document.id(), document.ocrText());
}

QCoro::Task<> SearchIndex::update(QList<ScannedDocument> documents, QList<ScanCategory> categories,
                                  QHash<QString, QString> localTexts) {
    const std::shared_ptr<State> state = m_state;
    // The library goes with the work and is freed on its thread: the screen may have replaced it
    // meanwhile, and a copy kept here would then be the last one, freed on the UI thread.
    auto work = [state, documents = std::move(documents), categories = std::move(categories),
                 localTexts = std::move(localTexts)] {
        try {
            state->update(documents, categories, localTexts);
        } catch (const SqlFailure& failure) {
            state->reset(failure.what);
            try {
                state->update(documents, categories, localTexts);
            } catch (const SqlFailure& again) {
                // Searching finds nothing until a later update succeeds.
                state->reset(again.what);
            }
        }
    };
    QFuture<void> job = QtConcurrent::run(&searchThread(), std::move(work));
    co_await job;
}

QCoro::Task<QList<SearchIndex::Hit>> SearchIndex::search(QString query, int passages) {
    const std::shared_ptr<State> state = m_state;
    const QStringList words = queryWords(query);
    QFuture<QList<Hit>> job = QtConcurrent::run(&searchThread(), [state, words, passages] {
        try {
            return state->search(words, passages);
        } catch (const SqlFailure& failure) {
            state->reset(failure.what);
            return QList<Hit>();
        }
    });
    QList<Hit> hits = co_await job;
    co_return hits;
}
