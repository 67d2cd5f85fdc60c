#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// The service's SQLite database. The schema is created and migrated here (table schema_version);
// every statement goes through `run`, which binds its values as parameters and raises on failure.
// Each thread that uses it gets a connection of its own (SQLite in WAL mode: readers never wait).
class Database {
public:
    explicit Database(const QString& filePath);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    int schemaVersion();

    QSqlQuery run(const QString& sql, const QVariantList& values = {});
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    qint64 insert(const QString& sql, const QVariantList& values = {});

    // All or nothing: rolled back unless `commit` was called. It takes the write lock at once, so that
    // what it reads stays true until it commits (also against another process on the same file).
    class Transaction {
    public:
        explicit Transaction(Database& database);
        ~Transaction();
        void commit();

    private:
        Database& m_database;
        bool m_done = false;
    };

private:
    void migrate();
    QSqlDatabase connection();

    QString m_filePath;
    QString m_connectionPrefix;
};
