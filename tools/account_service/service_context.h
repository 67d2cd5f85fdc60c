#pragma once

#include "service_options.h"

#include <QString>

#include <functional>

class Clock;
class Database;
class RefusalLog;
class DocumentFiles;
class ServiceSettings;
class SessionManager;
class Throttle;

// What the endpoints share: the stores, the sessions, the options and the service's console.
struct ServiceContext {
    const ServiceOptions& options;
    Database& database;
    SessionManager& sessions;
    DocumentFiles& files;
    ServiceSettings& settings;
    Throttle& throttle;
    const Clock& clock;
    RefusalLog& refusals;
    QString publicUrl; // ends with "/"
    // A line for the person running the service, on its console.
    std::function<void(const QString&)> announce;
    // Where the reset codes are written as well (the stand-in for the mail that is not sent).
    QString resetLogPath;
    // Runs the reading of a download's parts on the few threads kept for them, away from the HTTP
    // threads; empty: at once, where it is.
    std::function<void(std::function<void()>)> runAside;

    QString shareUrl(const QString& token) const { return publicUrl + QStringLiteral("s/") + token; }
};
