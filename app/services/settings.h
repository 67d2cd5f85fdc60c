#pragma once

#include <QString>
#include <QUrl>

// The settings of the program, fixed when it is built (CMake cache variables of the same names).
class Settings {
public:
    // The account service's base URL, whose path is "/api" (PLIVORA_SERVICE_BASE_URL).
    static QUrl serviceBaseUrl();
    // The service's website address (PLIVORA_WEBSITE_URL).
    static QUrl websiteUrl();
    // The published version manifest, "/app-version.json" on the website (PLIVORA_UPDATE_MANIFEST_URL).
    static QUrl updateManifestUrl();
    // The version of this build (the project's version).
    static QString version();

    // An address that the program may talk to: https, or plain http to a loopback host only.
    static bool isAllowedUrl(const QUrl& url);
    static bool isLoopbackHost(const QString& host);
};
