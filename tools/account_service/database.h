#pragma once

#include "sql_dialect.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>
#include <stdexcept>

// The service's database: a SQLite file (the default) or a PostgreSQL server that several service
// processes share. The schema is created and migrated here (table schema_version) by the same numbered
// steps on both; every statement goes through `run`, which binds its values as parameters and raises on
// failure. Each thread that uses it gets a connection of its own.
class Database {
public:
    // Where the database is: "sqlite:PATH" or "postgresql://USER@HOST:PORT/NAME". The password of a
    // server is never part of it (it comes from the environment or a file of its owner's alone).
    struct Location {
        SqlDialect::Engine engine = SqlDialect::Engine::Sqlite;
        QString path; // SQLite
        QString user, host, name;
        int port = 5432;
        QString password;
        QString options; // driver options (sslmode)

        // `text` as given on the command line; without it, the SQLite file in `dataDir`. A server's
        // password is read from `passwordFile` when given, else from PLIVORA_DATABASE_PASSWORD (else libpq
        // looks for one itself: PGPASSWORD, ~/.pgpass).
        static std::optional<Location> parse(const QString& text, const QString& dataDir,
                                             const QString& passwordFile, QString* error);
        // For messages: never with the password.
        QString describe() const;
    };

    // A failure that may not happen again when its whole transaction is tried again.
    class Transient : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Migrates the schema up to `targetVersion` (the latest when negative; an older one for the tests
    // of a migration).
    // The database cannot be reached (a server restarting, a connection refused or lost): the request
    // is answered 503 with Retry-After, after one try on a fresh connection.
    class Unavailable : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    explicit Database(Location location, int targetVersion = -1);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const SqlDialect& dialect() const { return m_dialect; }
    int schemaVersion();
    static int latestSchemaVersion();
    // Whether the database answers (health checks).
    bool ping();

    // The rows of one statement. A statement with values is prepared once per connection: when its
    // rows end, it goes back to its connection for the next run of the same text, so that a database
    // server parses it once and each later run is one round trip (Qt's driver would otherwise prepare,
    // run and free it, three round trips). Move-only; it ends on the thread that ran it.
    class Rows {
    public:
        Rows(Rows&& other) noexcept;
        Rows& operator=(Rows&&) = delete;
        Rows(const Rows&) = delete;
        ~Rows();
        bool next() { return m_query.next(); }
        QVariant value(int column) const { return m_query.value(column); }
        // Releases the rows now (on SQLite an open statement keeps a read snapshot).
        void finish() { m_query.finish(); }

    private:
        friend class Database;
        Rows(Database* database, QSqlQuery query, QString kept, quint64 connection);

        Database* m_database;
        QSqlQuery m_query;
        QString m_kept;           // the statement's text when it goes back to its connection
        quint64 m_connection = 0; // which connection (a lost one is replaced by a new number)
    };

    Rows run(const QString& sql, const QVariantList& values = {});
    // The same, with a statement not kept for the next run (large rows, which it would keep too).
    Rows runOnce(const QString& sql, const QVariantList& values);
    QVariant scalar(const QString& sql, const QVariantList& values = {});
    // Inserts one row into a table with an id column and gives its id.
    qint64 insert(const QString& sql, const QVariantList& values = {});

    // All or nothing: rolled back unless `commit` was called. A transaction begun inside another one on
    // the same thread joins it (its commit is the outer one's). SQLite: it takes the write lock at once,
    // so that what it reads stays true until it commits, also against another process on the same file.
    // PostgreSQL: it reads what is committed; what it reads to change must be locked (`lockAccount`, or
    // a SELECT with `forUpdate()`).
    class Transaction {
    public:
        explicit Transaction(Database& database);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();
        // Serialises the read-modify-writes of one account until the end of the transaction.
        void lockAccount(qint64 userId);
        // Stored files are written, and rows that name them changed, within this transaction; with
        // `exclusive`, no such transaction runs at the same time (the sweep of unnamed files).
        void holdFiles(bool exclusive = false);

    private:
        Database& m_database;
        bool m_outer = false;
        bool m_done = false;
    };
    // While it lasts, this thread's statements wait much longer for the locks of other connections
    // than a request's do: the start-up of processes started together on one database (schema,
    // demo seeding, sweep of files) waits for the others' start-up instead of failing.
    class LongLockWait {
    public:
        explicit LongLockWait(Database& database);
        ~LongLockWait();
        LongLockWait(const LongLockWait&) = delete;
        LongLockWait& operator=(const LongLockWait&) = delete;

    private:
        Database& m_database;
    };
    // What makes a SELECT inside a transaction lock the rows it reads.
    QString forUpdate() const { return m_dialect.forUpdate(); }

    struct Connection; // one thread's

private:
    void useWriteAheadLog();
    void migrate();
    Connection& connection();
    Connection* existingConnection();
    void dropConnection();
    [[noreturn]] void fail(const QString& what, const QSqlError& error);
    Rows execute(const QString& sql, const QVariantList& values, bool keepStatement);
    void keep(QSqlQuery query, const QString& sql, quint64 connection);

    int m_targetVersion;
    Location m_location;
    SqlDialect m_dialect;
    QString m_connectionPrefix;
};
