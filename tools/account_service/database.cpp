#include "database.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSqlError>
#include <QStringList>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcStore, "plivora.service.store", QtWarningMsg)

namespace {

// One list of statements per schema version; a database at version N runs the lists after N.
const QList<QStringList>& migrations() {
    static const QList<QStringList> steps = {
        {
            QStringLiteral(
                "CREATE TABLE users (id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, "
                "display_name TEXT NOT NULL, password_hash TEXT NOT NULL, created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE sessions (id INTEGER PRIMARY KEY, "
                           "user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "token_hash TEXT NOT NULL UNIQUE, created_at INTEGER NOT NULL, "
                           "expires_at INTEGER NOT NULL, refresh_until INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX sessions_user ON sessions(user_id)"),
            QStringLiteral("CREATE TABLE reset_codes (user_id INTEGER PRIMARY KEY REFERENCES users(id) "
                           "ON DELETE CASCADE, code_hash TEXT NOT NULL, expires_at INTEGER NOT NULL, "
                           "attempts INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE categories (id INTEGER PRIMARY KEY, "
                           "user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "name TEXT NOT NULL, created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE INDEX categories_user ON categories(user_id)"),
            QStringLiteral("CREATE TABLE documents (id INTEGER PRIMARY KEY, "
                           "user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "client_id TEXT NOT NULL, title TEXT NOT NULL, ocr_text TEXT NOT NULL DEFAULT '', "
                           "category_id INTEGER REFERENCES categories(id) ON DELETE SET NULL, "
                           "page_count INTEGER NOT NULL DEFAULT 0, pdf_file TEXT, pdf_size INTEGER NOT NULL "
                           "DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
                           "UNIQUE(user_id, client_id))"),
            QStringLiteral("CREATE TABLE pages (document_id INTEGER NOT NULL REFERENCES documents(id) "
                           "ON DELETE CASCADE, page_number INTEGER NOT NULL, extension TEXT NOT NULL, "
                           "file_name TEXT, text TEXT NOT NULL DEFAULT '', width INTEGER, height INTEGER, "
                           "PRIMARY KEY(document_id, page_number))"),
            QStringLiteral("CREATE TABLE folders (id INTEGER PRIMARY KEY, "
                           "user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "name TEXT NOT NULL, created_at INTEGER NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE folder_categories (folder_id INTEGER NOT NULL REFERENCES folders(id) "
                "ON DELETE CASCADE, category_id INTEGER NOT NULL REFERENCES categories(id) "
                "ON DELETE CASCADE, position INTEGER NOT NULL, PRIMARY KEY(folder_id, category_id))"),
            QStringLiteral(
                "CREATE TABLE shares (id INTEGER PRIMARY KEY, "
                "user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                "folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE, "
                "token TEXT NOT NULL UNIQUE, label TEXT NOT NULL DEFAULT '', "
                "email TEXT NOT NULL DEFAULT '', password_hash TEXT, created_at INTEGER NOT NULL)"),
            QStringLiteral("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        },
        {
            // A session keeps the time of its sign-in across refreshes (its absolute end); once
            // exchanged, it points at its successor, sealed with its own token, for a short grace.
            QStringLiteral("ALTER TABLE sessions ADD COLUMN signed_in_at INTEGER"),
            QStringLiteral("UPDATE sessions SET signed_in_at = created_at"),
            QStringLiteral("ALTER TABLE sessions ADD COLUMN successor_id INTEGER"),
            QStringLiteral("ALTER TABLE sessions ADD COLUMN successor_box TEXT"),
            // Codes were stored under a plain digest: they are short-lived, so they are dropped.
            QStringLiteral("DELETE FROM reset_codes"),
            QStringLiteral("ALTER TABLE reset_codes ADD COLUMN created_at INTEGER NOT NULL DEFAULT 0"),
            // Counters of failures and events (sign-in, reset, share passwords, registrations), by key.
            QStringLiteral("CREATE TABLE throttle (key TEXT PRIMARY KEY, count INTEGER NOT NULL, "
                           "updated_at INTEGER NOT NULL, blocked_until INTEGER NOT NULL DEFAULT 0)"),
        },
    };
    return steps;
}

std::runtime_error failure(const QString& what, const QSqlError& error) {
    // The statement's values are never part of the message: they may carry secrets.
    return std::runtime_error(QStringLiteral("%1: %2").arg(what, error.text()).toStdString());
}

// The connections a thread opened, closed when the thread ends.
struct ThreadConnections {
    QHash<QString, QSqlDatabase> open;
    ~ThreadConnections() {
        const QStringList names = open.keys();
        for (QSqlDatabase& db : open)
            db.close();
        open.clear();
        for (const QString& name : names)
            QSqlDatabase::removeDatabase(name);
    }
};

thread_local ThreadConnections t_connections;

} // namespace

Database::Database(const QString& filePath)
    : m_filePath(filePath), m_connectionPrefix(QStringLiteral("plivora-service-%1-").arg(quintptr(this))) {
    run(QStringLiteral("PRAGMA journal_mode = WAL"));
    migrate();
}

Database::~Database() {
    // Only this thread's connection can be closed here; the others close with their threads.
    const QString name = m_connectionPrefix + QString::number(quintptr(&t_connections));
    if (t_connections.open.contains(name)) {
        t_connections.open[name].close();
        t_connections.open.remove(name);
        QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase Database::connection() {
    const QString name = m_connectionPrefix + QString::number(quintptr(&t_connections));
    const auto found = t_connections.open.constFind(name);
    if (found != t_connections.open.constEnd())
        return *found;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_filePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        throw failure(QStringLiteral("cannot open %1").arg(m_filePath), db.lastError());
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
        throw failure(QStringLiteral("cannot configure %1").arg(m_filePath), pragma.lastError());
    t_connections.open.insert(name, db);
    return db;
}

int Database::schemaVersion() {
    return scalar(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")).toInt();
}

void Database::migrate() {
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    const int current = schemaVersion();
    const auto& steps = migrations();
    if (current > steps.size())
        throw std::runtime_error("the database was made by a newer version of the service");
    for (int version = current + 1; version <= steps.size(); ++version) {
        Transaction transaction(*this);
        for (const QString& statement : steps.at(version - 1))
            run(statement);
        run(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version});
        transaction.commit();
        qCInfo(lcStore) << "schema migrated to version" << version;
    }
}

QSqlQuery Database::run(const QString& sql, const QVariantList& values) {
    QSqlQuery query(connection());
    if (!query.prepare(sql))
        throw failure(QStringLiteral("prepare failed"), query.lastError());
    for (const QVariant& value : values) {
        // A null QString would be bound as SQL NULL; only an invalid QVariant means NULL here.
        if (value.metaType() == QMetaType::fromType<QString>() && value.toString().isNull())
            query.addBindValue(QStringLiteral(""));
        else
            query.addBindValue(value);
    }
    if (!query.exec())
        throw failure(QStringLiteral("statement failed"), query.lastError());
    return query;
}

QVariant Database::scalar(const QString& sql, const QVariantList& values) {
    QSqlQuery query = run(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

qint64 Database::insert(const QString& sql, const QVariantList& values) {
    return run(sql, values).lastInsertId().toLongLong();
}

Database::Transaction::Transaction(Database& database) : m_database(database) {
    m_database.run(QStringLiteral("BEGIN IMMEDIATE"));
}

Database::Transaction::~Transaction() {
    if (m_done)
        return;
    try {
        m_database.run(QStringLiteral("ROLLBACK"));
    } catch (const std::exception& e) {
        qCWarning(lcStore) << "rollback failed:" << e.what();
    }
}

void Database::Transaction::commit() {
    m_database.run(QStringLiteral("COMMIT"));
    m_done = true;
}
