#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

// The command line of the service.
struct ServiceOptions {
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 8765;
    QString dataDir;
    QString publicUrl; // website address that share links and the default download page use
    bool seedDemo = false;
    QString demoEmail = QStringLiteral("demo@plivora.test");
    QString demoPassword = QStringLiteral("plivora-demo");
    QString demoSharePassword = QStringLiteral("partage-demo");
    qint64 tokenLifetimeSeconds = 3600;
    qint64 refreshLifetimeSeconds = 30 * 24 * 3600;
    qint64 resetCodeLifetimeSeconds = 15 * 60;
    qint64 maxBodyBytes = 4 * 1024 * 1024;
    qint64 maxUploadBytes = 64 * 1024 * 1024;
    // Values of the update manifest to store before serving (or alone, with settingsOnly).
    std::optional<QString> latestVersion;
    std::optional<bool> forceUpdate;
    std::optional<QString> updateMessage;
    std::optional<QString> downloadUrl;
    bool settingsOnly = false;
    bool stopOnStdinEof = false;

    // Parses the arguments; on a bad one, sets `error` and gives none.
    static std::optional<ServiceOptions> parse(const QStringList& arguments, QString* error);
};
