#include "database_files.h"

#include "database.h"

#include <stdexcept>

namespace {

// No row holds more than this: a statement never carries a whole large file.
constexpr qsizetype kPartBytes = 1024 * 1024;

} // namespace

DatabaseFiles::DatabaseFiles(Database& database) : m_database(database) {}

void DatabaseFiles::write(qint64 documentId, const QString& fileName, const QByteArray& data) {
    if (!isOwnName(fileName))
        throw std::runtime_error("not a stored file's name");
    Database::Transaction transaction(m_database);
    m_database.run(QStringLiteral("DELETE FROM file_chunks WHERE document_id = ? AND name = ?"),
                   {documentId, fileName});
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
    QSqlQuery parts = m_database.run(
        QStringLiteral("SELECT data FROM file_chunks WHERE document_id = ? AND name = ? ORDER BY part"),
        {documentId, fileName});
    while (parts.next())
        data.append(parts.value(0).toByteArray());
    return data;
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
    QSqlQuery removed = m_database.run(QStringLiteral(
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
    for (const auto& [documentId, name] : files)
        remove(documentId, name);
    return count;
}
