/*
 * Keeps stored files as numbered rows of file_chunks, starting at part 0. A write replaces a
 * file's parts inside a transaction, which joins the caller's if there is one, so the parts commit
 * together with the rows that name them. Reading is either whole, in one query, or through a
 * reader that is opened with the total length and then fetches one part per call. An empty file
 * still has its part 0, and both opening and sweeping depend on that.
 */
#include "database_files.h"

#include "database.h"

#include <stdexcept>

namespace {

// Each part by a statement of its own: no statement's rows carry more than one part.
class DatabaseReader : public DocumentFiles::Reader {
public:
    DatabaseReader(Database& database, qint64 documentId, QString fileName, qint64 size)
        : m_database(database), m_documentId(documentId), m_fileName(std::move(fileName)), m_size(size) {}
    qint64 size() const override { return m_size; }
    QByteArray next() override {
        // An empty array means the end. A file of size 0 gives it at the first call, without a
        // query.
        if (m_offset >= m_size)
            return {};
        QByteArray part;
        {
            // Not kept for the next run: its rows (a whole part) would stay with its connection.
            Database::Rows row = m_database.runOnce(
                QStringLiteral(
                    "SELECT data FROM file_chunks WHERE document_id = ? AND name = ? AND part = ?"),
                {m_documentId, m_fileName, m_part});
            if (!row.next())
                throw std::runtime_error("a stored file went away while it was read");
            part = row.value(0).toByteArray();
        }
        // The size was summed when the reader was opened, but each part is read by a later
        // statement. With 10 bytes left, a part of 12 would exceed the announced size, and an
        // empty one would never move the offset forward.
        if (part.isEmpty() || part.size() > m_size - m_offset)
            throw std::runtime_error("a stored file changed while it was read");
        m_offset += part.size();
        ++m_part;
        return part;
    }

private:
    Database& m_database;
    qint64 m_documentId;
    QString m_fileName;
    qint64 m_size;
    qint64 m_offset = 0;
    qint64 m_part = 0;
};

} // namespace

DatabaseFiles::DatabaseFiles(Database& database) : m_database(database) {}

void DatabaseFiles::write(qint64 documentId, const QString& fileName, const QByteArray& data) {
    if (!isOwnName(fileName))
        throw std::runtime_error("not a stored file's name");
    Database::Transaction transaction(m_database);
    // A shorter new content would otherwise leave the old higher parts behind, and `read` would
    // append them.
    m_database.run(QStringLiteral("DELETE FROM file_chunks WHERE document_id = ? AND name = ?"),
                   {documentId, fileName});
    // `part == 0` makes the loop run once for empty data, which stores one empty part. Data of two
    // and a half parts gives offsets 0, 1 and 2 times kPartBytes, and `mid` cuts the last one
    // short.
    for (qsizetype offset = 0, part = 0; offset < data.size() || part == 0; offset += kPartBytes, ++part) {
        m_database.run(
            QStringLiteral("INSERT INTO file_chunks (document_id, name, part, data) VALUES (?, ?, ?, ?)"),
            {documentId, fileName, qint64(part), data.mid(offset, kPartBytes)});
    }
    transaction.commit();
}

QByteArray DatabaseFiles::read(qint64 documentId, const QString& fileName) const {
    if (!isOwnName(fileName))
        return {};
    QByteArray data;
    Database::Rows parts = m_database.run(
        QStringLiteral("SELECT data FROM file_chunks WHERE document_id = ? AND name = ? ORDER BY part"),
        {documentId, fileName});
    while (parts.next())
        data.append(parts.value(0).toByteArray());
    return data;
}

std::unique_ptr<DocumentFiles::Reader> DatabaseFiles::open(qint64 documentId, const QString& fileName) const {
    if (!isOwnName(fileName))
        return nullptr;
    // The parts' lengths without their data (PostgreSQL reads a stored value's length from its header).
    Database::Rows row =
        m_database.run(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(LENGTH(data)), 0) FROM file_chunks "
                                      "WHERE document_id = ? AND name = ?"),
                       {documentId, fileName});
    // The sum is 0 for a missing file and for an empty one; the count tells them apart.
    if (!row.next() || row.value(0).toLongLong() == 0)
        return nullptr;
    return std::make_unique<DatabaseReader>(m_database, documentId, fileName, row.value(1).toLongLong());
}

void DatabaseFiles::remove(qint64 documentId, const QString& fileName) {
    m_database.run(QStringLiteral("DELETE FROM file_chunks WHERE document_id = ? AND name = ?"),
                   {documentId, fileName});
}

void DatabaseFiles::removeAll(qint64 documentId) {
    m_database.run(QStringLiteral("DELETE FROM file_chunks WHERE document_id = ?"), {documentId});
}

int DatabaseFiles::sweep(const QSet<QString>&) {
    // What the rows name is in the same database: one statement finds the rest.
    Database::Rows removed = m_database.run(QStringLiteral(
        "DELETE FROM file_chunks WHERE part = 0 AND NOT EXISTS (SELECT 1 FROM documents d WHERE d.id = "
        "file_chunks.document_id AND d.pdf_file = file_chunks.name) AND NOT EXISTS (SELECT 1 FROM pages p "
        "WHERE p.document_id = file_chunks.document_id AND p.file_name = file_chunks.name) "
        "RETURNING document_id, name"));
    int count = 0;
    QList<QPair<qint64, QString>> files;
    while (removed.next()) {
        files.append({removed.value(0).toLongLong(), removed.value(1).toString()});
        ++count;
    }
    removed.finish();
    // The statement above deleted part 0 alone, so each file came back once and `count` is a
    // number of files. Their further parts go here.
    for (const auto& [documentId, name] : files)
        remove(documentId, name);
    return count;
}
