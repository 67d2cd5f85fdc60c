#include "service_process.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>

namespace {

QString readState(const QString& name) {
    QFile file(qEnvironmentVariable("PLIVORA_TEST_POSTGRES") + u'/' + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Creates the database `name` on the test server unless it is there.
bool ensureDatabase(const QUrl& server, const QString& password, const QString& name, QString* error) {
    bool made = false;
    {
        const QString connection = QStringLiteral("test-server-") + name;
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
        db.setHostName(server.host());
        db.setPort(server.port(5432));
        db.setUserName(server.userName());
        db.setPassword(password);
        db.setDatabaseName(server.path().mid(1));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"));
            query.addBindValue(name);
            made = query.exec() &&
                   (query.next() || QSqlQuery(db).exec(QStringLiteral("CREATE DATABASE ") + name));
            if (!made)
                *error = query.lastError().text();
        } else {
            *error = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test-server-") + name);
    return made;
}

} // namespace

bool ServiceProcess::onPostgres() {
    return !qEnvironmentVariableIsEmpty("PLIVORA_TEST_POSTGRES");
}

QStringList ServiceProcess::databaseArguments(const QString& dataDir, QString* error) {
    if (!onPostgres())
        return {};
    QString ignored;
    QString* message = error ? error : &ignored;
    const QUrl server(readState(QStringLiteral("url")));
    if (!server.isValid() || server.host().isEmpty()) {
        *message = QStringLiteral("no test server in %1").arg(qEnvironmentVariable("PLIVORA_TEST_POSTGRES"));
        return {};
    }
    // One database per data folder: its name is a digest of the folder's path.
    const QString name =
        QStringLiteral("plivora_") +
        QString::fromLatin1(
            QCryptographicHash::hash(dataDir.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
    if (!ensureDatabase(server, readState(QStringLiteral("password")), name, message))
        return {};
    QUrl url = server;
    url.setPath(u'/' + name);
    return {QStringLiteral("--database"), url.toString()};
}

QProcessEnvironment ServiceProcess::environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (onPostgres())
        environment.insert(QStringLiteral("PLIVORA_DATABASE_PASSWORD"),
                           readState(QStringLiteral("password")));
    return environment;
}

ServiceProcess::ServiceProcess(QStringList arguments, QString dataDir)
    : m_dataDir(dataDir.isEmpty() ? m_temporary.path() + QStringLiteral("/data") : dataDir),
      m_arguments(std::move(arguments)) {
    m_process.setProcessChannelMode(QProcess::MergedChannels);
}

ServiceProcess::~ServiceProcess() {
    stop();
}

bool ServiceProcess::start() {
    return launch() && waitUntilListening();
}

bool ServiceProcess::launch() {
    QString error;
    const QStringList database = databaseArguments(m_dataDir, &error);
    if (onPostgres() && database.isEmpty()) {
        m_output = QStringLiteral("the test database server cannot be reached: ") + error;
        return false;
    }
    // "--listen" may come again in the arguments: the last one counts.
    m_process.setProcessEnvironment(environment());
    m_process.start(QStringLiteral(PLIVORA_ACCOUNT_SERVICE),
                    QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                QStringLiteral("--data"), m_dataDir, QStringLiteral("--stop-on-stdin-eof")} +
                        database + m_arguments);
    return m_process.waitForStarted(10000);
}

bool ServiceProcess::waitUntilListening() {
    static const QRegularExpression listening(
        QStringLiteral("à l’écoute sur (http://127\\.0\\.0\\.1:\\d+/)"));
    const QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_process.waitForReadyRead(200);
        m_output += QString::fromUtf8(m_process.readAll());
        const auto match = listening.match(m_output);
        if (match.hasMatch()) {
            m_baseUrl = match.captured(1);
            return true;
        }
    }
    m_output += QString::fromUtf8(m_process.readAll());
    return false;
}

qint64 ServiceProcess::peakResidentKb() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(m_process.processId()));
    if (m_process.processId() <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

QString ServiceProcess::output() {
    m_output += QString::fromUtf8(m_process.readAll());
    return m_output;
}

bool ServiceProcess::advanceClock(qint64 milliseconds) {
    if (m_process.state() != QProcess::Running)
        return false;
    if (milliseconds <= 0)
        return true;
    m_process.write("advance " + QByteArray::number(milliseconds) + '\n');
    // Each move is acknowledged by one line; the count of lines tells this move's from earlier ones.
    const int expected = ++m_clockMoves;
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        m_output += QString::fromUtf8(m_process.readAll());
        if (m_output.count(QStringLiteral("Horloge avancée de ")) >= expected)
            return true;
        m_process.waitForReadyRead(100);
    }
    return false;
}

void ServiceProcess::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ServiceProcess::kill() {
    m_process.kill();
    m_process.waitForFinished(5000);
}

int ServiceProcess::runOnce(const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment());
    const qsizetype data = arguments.indexOf(QStringLiteral("--data"));
    const QStringList database =
        data >= 0 && data + 1 < arguments.size() ? databaseArguments(arguments.at(data + 1)) : QStringList();
    process.start(QStringLiteral(PLIVORA_ACCOUNT_SERVICE), arguments + database);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output)
        *output = QString::fromUtf8(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}
