#pragma once

#include "database.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of the service.
struct ServiceOptions {
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 8765;
    QString dataDir;
    // The database (--database; default the SQLite file of the data folder) and the folder of the
    // stored files (--files; default files/ in the data folder), which every process of one database
    // must share.
    Database::Location database;
    QString filesDir;
    bool filesInDatabase = false; // --files postgresql
    // Several processes may listen on the same address (SO_REUSEPORT): the kernel spreads the
    // connections among them.
    bool reusePort = false;
    QString publicUrl; // website address that share links and the default download page use
    // Names that the Host header may carry, besides 127.0.0.1, localhost, the listening address and the
    // host of publicUrl.
    QStringList publicNames;
    bool seedDemo = false;
    QString demoEmail = QStringLiteral("demo@plivora.test");
    QString demoPassword = QStringLiteral("plivora-demo");
    QString demoSharePassword = QStringLiteral("partage-demo");
    qint64 tokenLifetimeSeconds = 3600;
    qint64 refreshLifetimeSeconds = 30 * 24 * 3600;
    qint64 refreshGraceSeconds = 60; // an exchanged token still works, and gives the same new one
    qint64 sessionLifetimeSeconds = 90 * 24 * 3600; // from the sign-in, whatever the refreshes
    qint64 resetCodeLifetimeSeconds = 15 * 60;
    qint64 maxBodyBytes = 1024 * 1024;
    qint64 maxUploadBytes = 256 * 1024 * 1024;
    qint64 headerTimeoutSeconds = 10;
    qint64 minBodyRateBytes = 64 * 1024; // per second
    qint64 maxConnections = 1024;
    qint64 maxConnectionsPerAddress = 256;
    qint64 hashThreads = 2;    // password hashing (64 MiB each)
    qint64 requestThreads = 0; // 0: the HTTP threads handle the requests themselves
    qint64 httpThreads = 0;    // 0: one per core (two on PostgreSQL, 8 to 64: round trips overlap)
    qint64 hashQueue = 32;     // sign-ins waiting for a hashing thread; beyond, 503
    // Values of the update manifest to store before serving (or alone, with settingsOnly).
    std::optional<QString> latestVersion;
    std::optional<bool> forceUpdate;
    std::optional<QString> updateMessage;
    std::optional<QString> downloadUrl;
    bool settingsOnly = false;
    bool stopOnStdinEof = false;
    // "advance MS" on standard input moves the service's clock (tests of expiry, without waiting).
    bool movableClock = false;

    // The cores this process may run on (its CPU affinity), at least 1.
    static int availableCores();

    // Parses the arguments; on a bad one, sets `error` and gives none.
    static std::optional<ServiceOptions> parse(const QStringList& arguments, QString* error);
};
