#pragma once

#include "document_files.h"

class Database;

// Stored files in the database (table file_chunks, in parts of a megabyte): written in the transaction
// that names them, so that a file and its row commit together, and removed with their document.
// Service processes on several machines then share nothing but the database.
class DatabaseFiles : public DocumentFiles {
public:
    explicit DatabaseFiles(Database& database);

    void write(qint64 documentId, const QString& fileName, const QByteArray& data) override;
    QByteArray read(qint64 documentId, const QString& fileName) const override;
    std::unique_ptr<Reader> open(qint64 documentId, const QString& fileName) const override;
    void remove(qint64 documentId, const QString& fileName) override;
    void removeAll(qint64 documentId) override;
    int sweep(const QSet<QString>& named) override;

private:
    Database& m_database;
};
