#include "database.h"

#include "email_address.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStore, "plivora.service.store", QtWarningMsg)

namespace {

// The version whose statements add users.email_key.
constexpr int kEmailKeyVersion = 4;

// One list of statements per schema version; a database at version N runs the lists after N. Both
// engines run the same lists: %ID% is the engine's auto-numbered key (SqlDialect::schema), and every
// other integer that may hold a time in milliseconds is a BIGINT (an INTEGER to SQLite).
const QList<QStringList>& migrations() {
    static const QList<QStringList> steps = {
        {
            QStringLiteral(
                "CREATE TABLE users (id %ID%, email TEXT NOT NULL UNIQUE, "
                "display_name TEXT NOT NULL, password_hash TEXT NOT NULL, created_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE TABLE sessions (id %ID%, "
                           "user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "token_hash TEXT NOT NULL UNIQUE, created_at BIGINT NOT NULL, "
                           "expires_at BIGINT NOT NULL, refresh_until BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX sessions_user ON sessions(user_id)"),
            QStringLiteral("CREATE TABLE reset_codes (user_id BIGINT PRIMARY KEY REFERENCES users(id) "
                           "ON DELETE CASCADE, code_hash TEXT NOT NULL, expires_at BIGINT NOT NULL, "
                           "attempts INTEGER NOT NULL DEFAULT 0)"),
            QStringLiteral("CREATE TABLE categories (id %ID%, "
                           "user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "name TEXT NOT NULL, created_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX categories_user ON categories(user_id)"),
            QStringLiteral("CREATE TABLE documents (id %ID%, "
                           "user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "client_id TEXT NOT NULL, title TEXT NOT NULL, ocr_text TEXT NOT NULL DEFAULT '', "
                           "category_id BIGINT REFERENCES categories(id) ON DELETE SET NULL, "
                           "page_count INTEGER NOT NULL DEFAULT 0, pdf_file TEXT, pdf_size BIGINT NOT NULL "
                           "DEFAULT 0, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
                           "UNIQUE(user_id, client_id))"),
            QStringLiteral("CREATE TABLE pages (document_id BIGINT NOT NULL REFERENCES documents(id) "
                           "ON DELETE CASCADE, page_number INTEGER NOT NULL, extension TEXT NOT NULL, "
                           "file_name TEXT, text TEXT NOT NULL DEFAULT '', width INTEGER, height INTEGER, "
                           "PRIMARY KEY(document_id, page_number))"),
            QStringLiteral("CREATE TABLE folders (id %ID%, "
                           "user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "name TEXT NOT NULL, created_at BIGINT NOT NULL)"),
            QStringLiteral(
                "CREATE TABLE folder_categories (folder_id BIGINT NOT NULL REFERENCES folders(id) "
                "ON DELETE CASCADE, category_id BIGINT NOT NULL REFERENCES categories(id) "
                "ON DELETE CASCADE, position INTEGER NOT NULL, PRIMARY KEY(folder_id, category_id))"),
            QStringLiteral("CREATE TABLE shares (id %ID%, "
                           "user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
                           "folder_id BIGINT NOT NULL REFERENCES folders(id) ON DELETE CASCADE, "
                           "token TEXT NOT NULL UNIQUE, label TEXT NOT NULL DEFAULT '', "
                           "email TEXT NOT NULL DEFAULT '', password_hash TEXT, created_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)"),
        },
        {
            // A session keeps the time of its sign-in across refreshes (its absolute end); once
            // exchanged, it points at its successor, sealed with its own token, for a short grace.
            QStringLiteral("ALTER TABLE sessions ADD COLUMN signed_in_at BIGINT"),
            QStringLiteral("UPDATE sessions SET signed_in_at = created_at"),
            QStringLiteral("ALTER TABLE sessions ADD COLUMN successor_id BIGINT"),
            QStringLiteral("ALTER TABLE sessions ADD COLUMN successor_box TEXT"),
            // Codes were stored under a plain digest: they are short-lived, so they are dropped.
            QStringLiteral("DELETE FROM reset_codes"),
            QStringLiteral("ALTER TABLE reset_codes ADD COLUMN created_at BIGINT NOT NULL DEFAULT 0"),
            // Counters of failures and events (sign-in, reset, share passwords, registrations), by key.
            QStringLiteral("CREATE TABLE throttle (key TEXT PRIMARY KEY, count BIGINT NOT NULL, "
                           "updated_at BIGINT NOT NULL, blocked_until BIGINT NOT NULL DEFAULT 0)"),
        },
        {
            // The visitors who gave a shared link's password, by digest of their cookie: every service
            // process of the database knows them. `password_digest` is that of the link's password hash
            // when it was given, so that a new password shuts them out.
            QStringLiteral("CREATE TABLE share_access (key_hash TEXT PRIMARY KEY, "
                           "share_id BIGINT NOT NULL REFERENCES shares(id) ON DELETE CASCADE, "
                           "password_digest TEXT NOT NULL, expires_at BIGINT NOT NULL)"),
            QStringLiteral("CREATE INDEX share_access_expiry ON share_access(expires_at)"),
            QStringLiteral("CREATE INDEX sessions_refresh_until ON sessions(refresh_until)"),
        },
        {
            // A sign-out follows a session's chain both ways.
            QStringLiteral("CREATE INDEX sessions_successor ON sessions(successor_id)"),
            // Addresses compared in NFC (EmailAddress::key), filled in for the accounts already there
            // by EmailAddress::fillKeys once these statements have run.
            QStringLiteral("ALTER TABLE users ADD COLUMN email_key TEXT"),
            QStringLiteral("CREATE UNIQUE INDEX users_normalised_email ON users(email_key)"),
        },
        {
            // Stored files kept in the database itself (--files postgresql), in parts.
            QStringLiteral(
                "CREATE TABLE file_chunks (document_id BIGINT NOT NULL REFERENCES documents(id) "
                "ON DELETE CASCADE, name TEXT NOT NULL, part INTEGER NOT NULL, data %BLOB% NOT NULL, "
                "PRIMARY KEY(document_id, name, part))"),
        },
        {
            // An account's documents in the order the list gives them, newest first: the list reads
            // them in it rather than sorting them, texts and all (a sort of 20,000 texts of 2 KB spills
            // to temporary files).
            QStringLiteral("CREATE INDEX documents_user_created ON documents(user_id, created_at, id)"),
        },
    };
    return steps;
}

// Owner only, as libpq wants of a password file: nobody else may read a secret kept there.
std::optional<QString> readPasswordFile(const QString& path, QString* error) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("cannot read the database password file %1").arg(path);
        return std::nullopt;
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid()) {
        *error =
            QStringLiteral("the database password file %1 must be its owner's alone (chmod 600)").arg(path);
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read the database password file %1").arg(path);
        return std::nullopt;
    }
    QByteArray text = file.read(4096);
    while (text.endsWith('\n') || text.endsWith('\r'))
        text.chop(1);
    return QString::fromUtf8(text);
}

} // namespace

std::optional<Database::Location> Database::Location::parse(const QString& text, const QString& dataDir,
                                                            const QString& passwordFile, QString* error) {
    Location location;
    if (text.isEmpty() || text.startsWith(QStringLiteral("sqlite:"))) {
        location.path = text.isEmpty() ? dataDir + QStringLiteral("/service.sqlite") : text.mid(7);
        if (location.path.isEmpty()) {
            *error = QStringLiteral("--database sqlite:PATH wants a file path");
            return std::nullopt;
        }
        location.path = QFileInfo(location.path).absoluteFilePath();
        return location;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"postgresql" && url.scheme() != u"postgres")) {
        *error = QStringLiteral("--database wants sqlite:PATH or postgresql://USER@HOST:PORT/NAME");
        return std::nullopt;
    }
    if (!url.password().isEmpty()) {
        *error = QStringLiteral("the database password is never given on the command line: set "
                                "PLIVORA_DATABASE_PASSWORD or use --database-password-file");
        return std::nullopt;
    }
    location.engine = SqlDialect::Engine::Postgresql;
    location.user = url.userName();
    location.host = url.host();
    location.port = url.port(5432);
    location.name = url.path().mid(1);
    if (location.user.isEmpty() || location.host.isEmpty() || location.name.isEmpty() ||
        location.name.contains(u'/')) {
        *error = QStringLiteral("--database wants postgresql://USER@HOST:PORT/NAME");
        return std::nullopt;
    }
    const QUrlQuery query(url);
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        static const QStringList modes = {QStringLiteral("disable"),   QStringLiteral("allow"),
                                          QStringLiteral("prefer"),    QStringLiteral("require"),
                                          QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
        if (key != u"sslmode" || !modes.contains(value)) {
            *error = QStringLiteral("--database takes only sslmode=%1 after ?").arg(modes.join(u'|'));
            return std::nullopt;
        }
        location.options = QStringLiteral("sslmode=") + value;
    }
    if (!passwordFile.isEmpty()) {
        const auto password = readPasswordFile(passwordFile, error);
        if (!password)
            return std::nullopt;
        location.password = *password;
    } else {
        location.password = qEnvironmentVariable("PLIVORA_DATABASE_PASSWORD");
    }
    return location;
}

QString Database::Location::describe() const {
    if (engine == SqlDialect::Engine::Sqlite)
        return QStringLiteral("sqlite:") + path;
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(user, host.contains(u':') ? u'[' + host + u']' : host)
        .arg(port)
        .arg(name);
}

// One thread's connection to one database, closed when the thread ends.
struct Database::Connection {
    QString name;
    QSqlDatabase db;
    quint64 serial = 0;
    int depth = 0;       // transactions begun and not ended
    bool broken = false; // lost: replaced once its transactions have ended
    // Prepared statements not in use, by text: a statement run again while its earlier rows are still
    // read gets one more.
    std::unordered_map<QString, std::vector<QSqlQuery>> idle;
    std::size_t kept = 0;
    ~Connection() {
        // The statements before their connection.
        idle.clear();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

namespace {

thread_local std::map<QString, std::unique_ptr<Database::Connection>> t_connections;
std::atomic<quint64> g_connectionSerial{0};
// Statements kept per connection at most: the service's texts are a few dozen, made by its own code.
constexpr std::size_t kMaxKeptStatements = 256;
// The start-up of processes started together waits for the others' (a migration, a seeding that
// writes the demo's files), however slow a loaded machine makes them.
constexpr int kStartUpLockWaitMs = 120000;

} // namespace

Database::Database(Location location, int targetVersion)
    : m_targetVersion(targetVersion < 0 ? latestSchemaVersion() : targetVersion),
      m_location(std::move(location)), m_dialect(m_location.engine),
      m_connectionPrefix(QStringLiteral("plivora-service-%1-").arg(quintptr(this))) {
    // SQLite counts its memory under one global mutex by default, which every thread's statements then
    // wait for; the service reads none of those figures. Only possible before SQLite's first use in
    // the process (later, it stays as it is).
    static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    Q_UNUSED(configured);
    const LongLockWait startUp(*this);
    if (m_dialect.engine() == SqlDialect::Engine::Sqlite)
        useWriteAheadLog();
    migrate();
}

Database::~Database() {
    // Only this thread's connection can be closed here; the others close with their threads.
    dropConnection();
}

void Database::fail(const QString& what, const QSqlError& error) {
    // The statement's values are never part of the message: they may carry secrets.
    const std::string message = QStringLiteral("%1: %2").arg(what, error.text()).toStdString();
    if (m_dialect.isConnectionLost(error)) {
        // A lost connection is opened anew for the next statement outside any transaction.
        if (Connection* current = existingConnection()) {
            current->broken = true;
            if (current->depth == 0)
                dropConnection();
        }
        throw Unavailable(message);
    }
    if (m_dialect.isTransient(error))
        throw Transient(message);
    throw std::runtime_error(message);
}

Database::Connection* Database::existingConnection() {
    const auto found = t_connections.find(m_connectionPrefix + QString::number(quintptr(&t_connections)));
    return found == t_connections.end() ? nullptr : found->second.get();
}

Database::Connection& Database::connection() {
    const QString name = m_connectionPrefix + QString::number(quintptr(&t_connections));
    const auto found = t_connections.find(name);
    if (found != t_connections.end()) {
        if (!found->second->broken)
            return *found->second;
        // Statements of a transaction on a lost connection fail as it did, until the transaction ends.
        if (found->second->depth > 0)
            throw Unavailable("the database connection was lost");
        t_connections.erase(found);
    }
    auto made = std::make_unique<Connection>();
    made->name = name;
    made->serial = ++g_connectionSerial;
    made->db = QSqlDatabase::addDatabase(m_dialect.driver(), name);
    if (m_dialect.engine() == SqlDialect::Engine::Sqlite) {
        made->db.setDatabaseName(m_location.path);
        made->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_dialect.lockWaitMs()));
    } else {
        made->db.setHostName(m_location.host);
        made->db.setPort(m_location.port);
        made->db.setUserName(m_location.user);
        made->db.setPassword(m_location.password);
        made->db.setDatabaseName(m_location.name);
        made->db.setConnectOptions(
            QStringLiteral("connect_timeout=10;application_name=plivora-account-service") +
            (m_location.options.isEmpty() ? QString() : u';' + m_location.options));
    }
    if (!made->db.open()) {
        const QSqlError error = made->db.lastError();
        const std::string message =
            QStringLiteral("cannot open %1: %2").arg(m_location.describe(), error.text()).toStdString();
        if (m_dialect.engine() == SqlDialect::Engine::Postgresql)
            throw Unavailable(message);
        throw std::runtime_error(message);
    }
    for (const QString& statement : m_dialect.connectionSetup()) {
        QSqlQuery setup(made->db);
        if (!setup.exec(statement)) {
            const QSqlError error = setup.lastError();
            throw std::runtime_error(QStringLiteral("cannot configure %1: %2")
                                         .arg(m_location.describe(), error.text())
                                         .toStdString());
        }
    }
    Connection& connection = *made;
    t_connections.emplace(name, std::move(made));
    return connection;
}

void Database::dropConnection() {
    t_connections.erase(m_connectionPrefix + QString::number(quintptr(&t_connections)));
}

int Database::schemaVersion() {
    return scalar(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")).toInt();
}

int Database::latestSchemaVersion() {
    return int(migrations().size());
}

bool Database::ping() {
    // Twice: the first try may find this thread's connection lost to a restart, the second opens anew.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            return scalar(QStringLiteral("SELECT 1")).toInt() == 1;
        } catch (const Unavailable& e) {
            if (attempt == 1)
                qCInfo(lcStore) << "the database does not answer:" << e.what();
        } catch (const std::exception& e) {
            qCWarning(lcStore) << "the database does not answer:" << e.what();
            return false;
        }
    }
    return false;
}

void Database::useWriteAheadLog() {
    // Changing the journal mode of a new file needs it alone: SQLite answers "database is locked" at
    // once, without waiting, while another process started together opens or changes it. Tried again
    // until the start-up wait is over.
    const QDeadlineTimer deadline(kStartUpLockWaitMs);
    for (;;) {
        QSqlQuery query(connection().db);
        if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return;
        const QSqlError error = query.lastError();
        const bool locked = error.nativeErrorCode() == QString::number(SQLITE_BUSY) ||
                            error.nativeErrorCode() == QString::number(SQLITE_LOCKED);
        if (!locked || deadline.hasExpired())
            fail(QStringLiteral("cannot use the write-ahead log"), error);
        QThread::msleep(10);
    }
}

void Database::migrate() {
    // One transaction for the whole migration: a process that starts at the same time waits for it,
    // then finds the schema made.
    Transaction transaction(*this);
    if (const QString lock = m_dialect.migrationLock(); !lock.isEmpty())
        run(lock);
    run(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
    const int current = schemaVersion();
    const auto& steps = migrations();
    if (current > steps.size())
        throw std::runtime_error("the database was made by a newer version of the service");
    for (int version = current + 1; version <= qMin<qsizetype>(m_targetVersion, steps.size()); ++version) {
        for (const QString& statement : steps.at(version - 1))
            run(m_dialect.schema(statement));
        if (version == kEmailKeyVersion)
            EmailAddress::fillKeys(*this);
        run(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"), {version});
        qCInfo(lcStore) << "schema migrated to version" << version;
    }
    transaction.commit();
}

Database::Rows Database::run(const QString& sql, const QVariantList& values) {
    return execute(sql, values, true);
}

Database::Rows Database::runOnce(const QString& sql, const QVariantList& values) {
    return execute(sql, values, false);
}

Database::Rows Database::execute(const QString& sql, const QVariantList& values, bool keepStatement) {
    Connection& current = connection();
    // Without values, the statement is sent as it is (PostgreSQL prepares no transaction control and
    // no schema statement).
    if (values.isEmpty()) {
        QSqlQuery query(current.db);
        if (!query.exec(sql))
            fail(QStringLiteral("statement failed"), query.lastError());
        return Rows(this, std::move(query), QString(), current.serial);
    }
    const auto found = keepStatement ? current.idle.find(sql) : current.idle.end();
    const bool prepared = found != current.idle.end() && !found->second.empty();
    QSqlQuery query = prepared ? std::move(found->second.back()) : QSqlQuery(current.db);
    if (prepared) {
        found->second.pop_back();
        --current.kept;
    }
    if (!prepared && !query.prepare(sql))
        fail(QStringLiteral("prepare failed"), query.lastError());
    for (int i = 0; i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        // A null QString would be bound as SQL NULL; only an invalid QVariant means NULL here.
        if (value.metaType() == QMetaType::fromType<QString>() && value.toString().isNull())
            query.bindValue(i, QStringLiteral(""));
        else
            query.bindValue(i, value);
    }
    if (!query.exec()) {
        const QSqlError error = query.lastError();
        // Still prepared on the server: kept for the next run.
        if (keepStatement)
            keep(std::move(query), sql, current.serial);
        fail(QStringLiteral("statement failed"), error);
    }
    return Rows(this, std::move(query), keepStatement ? sql : QString(), current.serial);
}

void Database::keep(QSqlQuery query, const QString& sql, quint64 serial) {
    Connection* current = existingConnection();
    if (!current || current->serial != serial || current->broken || current->kept >= kMaxKeptStatements)
        return;
    query.finish();
    current->idle[sql].push_back(std::move(query));
    ++current->kept;
}

Database::Rows::Rows(Database* database, QSqlQuery query, QString kept, quint64 connection)
    : m_database(database), m_query(std::move(query)), m_kept(std::move(kept)), m_connection(connection) {}

Database::Rows::Rows(Rows&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr)), m_query(std::move(other.m_query)),
      m_kept(std::move(other.m_kept)), m_connection(other.m_connection) {}

Database::Rows::~Rows() {
    if (m_database && !m_kept.isEmpty())
        m_database->keep(std::move(m_query), m_kept, m_connection);
}

QVariant Database::scalar(const QString& sql, const QVariantList& values) {
    Rows query = run(sql, values);
    return query.next() ? query.value(0) : QVariant();
}

qint64 Database::insert(const QString& sql, const QVariantList& values) {
    // Both engines give the new row back; a driver's last insert id is not the row's id on PostgreSQL.
    const QVariant id = scalar(sql + QStringLiteral(" RETURNING id"), values);
    if (!id.isValid())
        throw std::runtime_error("an insert gave no id");
    return id.toLongLong();
}

Database::Transaction::Transaction(Database& database) : m_database(database) {
    Connection& connection = m_database.connection();
    m_outer = connection.depth == 0;
    if (m_outer)
        m_database.run(m_database.m_dialect.begin());
    ++connection.depth;
}

Database::Transaction::~Transaction() {
    // Never opens a connection (nor throws): the one the transaction began on, if it is still there.
    Connection* connection = m_database.existingConnection();
    if (!connection)
        return;
    --connection->depth;
    if (connection->broken) {
        if (connection->depth == 0)
            m_database.dropConnection();
        return;
    }
    if (m_done || !m_outer)
        return;
    try {
        m_database.run(QStringLiteral("ROLLBACK"));
    } catch (const std::exception& e) {
        qCWarning(lcStore) << "rollback failed:" << e.what();
        // Whatever the connection is in now, the next statement gets a new one.
        if (m_database.m_dialect.engine() == SqlDialect::Engine::Postgresql)
            m_database.dropConnection();
    }
}

void Database::Transaction::commit() {
    if (m_outer)
        m_database.run(QStringLiteral("COMMIT"));
    m_done = true;
}

Database::LongLockWait::LongLockWait(Database& database) : m_database(database) {
    m_database.run(m_database.m_dialect.lockWait(kStartUpLockWaitMs));
}

Database::LongLockWait::~LongLockWait() {
    // Never opens a connection: a new one has the usual wait already.
    if (!m_database.existingConnection())
        return;
    try {
        m_database.run(m_database.m_dialect.lockWait(m_database.m_dialect.lockWaitMs()));
    } catch (const std::exception& e) {
        qCWarning(lcStore) << "the lock wait could not be set back:" << e.what();
    }
}

void Database::Transaction::holdFiles(bool exclusive) {
    if (const QString lock = m_database.m_dialect.filesLock(exclusive); !lock.isEmpty())
        m_database.run(lock);
}

void Database::Transaction::lockAccount(qint64 userId) {
    if (const QString lock = m_database.m_dialect.lockAccount(); !lock.isEmpty())
        m_database.run(lock, {userId});
}
