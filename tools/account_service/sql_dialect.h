#pragma once

#include <QString>
#include <QStringList>

class QSqlError;

// Everything that the service's two database engines, SQLite (one file, the embedded default) and
// PostgreSQL (a server that several service processes share), say differently. Every other statement
// of the service is the same text on both.
class SqlDialect {
public:
    enum class Engine { Sqlite, Postgresql };

    explicit SqlDialect(Engine engine) : m_engine(engine) {}
    Engine engine() const { return m_engine; }

    // The Qt SQL driver of the engine.
    QString driver() const;
    // A schema statement with its placeholders filled in: %ID% is an auto-numbered 64-bit primary key,
    // %BLOB% a column of bytes.
    QString schema(const QString& statement) const;
    // Statements run on every new connection.
    QStringList connectionSetup() const;
    // How long a statement waits for a lock that another connection holds (SQLite: the write lock,
    // 5 s; PostgreSQL: a row or advisory lock, 10 s), and the statement that sets it on a connection.
    int lockWaitMs() const { return m_engine == Engine::Sqlite ? 5000 : 10000; }
    QString lockWait(int ms) const;
    // Starts a transaction. SQLite takes the database's write lock at once (what the transaction reads
    // stays true until it commits); PostgreSQL reads committed data and relies on row locks.
    QString begin() const;
    // Appended to a SELECT inside a transaction: its rows stay locked until the end of the transaction,
    // and they are read as the last transaction that changed them committed them (SQLite: the whole
    // database is locked already, nothing to add).
    QString forUpdate() const;
    // One account's lock: a statement with the account's id as its value, or empty where the
    // transaction already holds the whole database. It does not stop rows that refer to the account
    // from being added (sign-ins, uploads).
    QString lockAccount() const;
    // Taken inside the transaction of the schema migration, so that two processes that start together
    // on a new database do not both create it; empty where the transaction is exclusive already.
    QString migrationLock() const;
    // Taken by a transaction that writes stored files and the rows that name them (shared), and by
    // the sweep of unnamed files (exclusive), so that the sweep never removes the files of a write
    // that has not committed yet; empty where the transaction is exclusive already.
    QString filesLock(bool exclusive) const;
    // Whether a failed statement may succeed when its whole transaction is tried again (PostgreSQL's
    // serialisation failures and deadlocks).
    bool isTransient(const QSqlError& error) const;
    // Whether a failed statement means the connection is lost (a new one is opened for the next).
    bool isConnectionLost(const QSqlError& error) const;

private:
    Engine m_engine;
};
