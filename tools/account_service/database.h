#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

// The service's SQLite database. The schema is created and migrated here (table schema_version);
// every statement goes through `run`, which binds its values as parameters and raises on failure.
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

    // All or nothing: rolled back unless `commit` was called.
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

    QString m_connectionName;
    QSqlDatabase m_db;
};
