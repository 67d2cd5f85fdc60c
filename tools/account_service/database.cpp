#include "database.h"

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
    };
    return steps;
}

std::runtime_error failure(const QString& what, const QSqlError& error) {
    // The statement's values are never part of the message: they may carry secrets.
    return std::runtime_error(QStringLiteral("%1: %2").arg(what, error.text()).toStdString());
}

} // namespace

Database::Database(const QString& filePath)
    : m_connectionName(QStringLiteral("plivora-service-%1").arg(quintptr(this))) {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(filePath);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        throw failure(QStringLiteral("cannot open %1").arg(filePath), m_db.lastError());
    run(QStringLiteral("PRAGMA foreign_keys = ON"));
    run(QStringLiteral("PRAGMA journal_mode = WAL"));
    migrate();
}

Database::~Database() {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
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
    QSqlQuery query(m_db);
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
    if (!m_database.m_db.transaction())
        throw failure(QStringLiteral("begin failed"), m_database.m_db.lastError());
}

Database::Transaction::~Transaction() {
    if (!m_done)
        m_database.m_db.rollback();
}

void Database::Transaction::commit() {
    if (!m_database.m_db.commit())
        throw failure(QStringLiteral("commit failed"), m_database.m_db.lastError());
    m_done = true;
}
