#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// One running plivora-account-service on a free loopback port, with its own data folder (a temporary
// one unless given), stopped when this object goes.
class ServiceProcess {
public:
    explicit ServiceProcess(QStringList arguments = {}, QString dataDir = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Starts it and waits (20 s at most) until it says where it listens.
    bool start();
    // The same in two steps, so that several processes start together.
    bool launch();
    bool waitUntilListening();
    void stop();
    // Ends it at once (SIGKILL), as a crash would.
    void kill();

    QString baseUrl() const { return m_baseUrl; } // "http://127.0.0.1:PORT/"
    // Its peak resident memory so far (VmHWM), in KiB; -1 when it cannot be read.
    qint64 peakResidentKb() const;
    QString dataDir() const { return m_dataDir; }
    // Everything it printed so far.
    QString output();
    // Moves the service's clock forward (it must run with --movable-clock) and waits until it says so.
    bool advanceClock(qint64 milliseconds);

    // Runs the service binary once with these arguments to its end; gives its exit code. With a
    // "--data DIR" among them, it uses that folder's database as a started service would.
    static int runOnce(const QStringList& arguments, QString* output = nullptr);

    // The engine the tests run against: PostgreSQL when PLIVORA_TEST_POSTGRES names the state folder
    // of a running test server (tests/service/postgres_server), else SQLite, the service's default.
    static bool onPostgres();
    // PostgreSQL: "--database URL" of a database of the test server that belongs to `dataDir` (made
    // when missing), so that a service started again on one data folder finds its data again. SQLite:
    // nothing (the data folder's own file). Empty with `error` set when the server cannot be reached.
    static QStringList databaseArguments(const QString& dataDir, QString* error = nullptr);
    // The environment that gives the service the test server's password.
    static QProcessEnvironment environment();

private:
    QTemporaryDir m_temporary;
    QString m_dataDir;
    QStringList m_arguments;
    QProcess m_process;
    QString m_baseUrl;
    QString m_output;
    int m_clockMoves = 0;
};
