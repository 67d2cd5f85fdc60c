/*
 * Turns the text macros of the build into URLs and a version string, and decides by scheme and
 * host which URLs are allowed.
 */
#include "services/settings.h"

#include "plivora_build_settings.h"

#include <QHostAddress>

QUrl Settings::serviceBaseUrl() {
    return QUrl(QStringLiteral(PLIVORA_SERVICE_BASE_URL_TEXT));
}
QUrl Settings::websiteUrl() {
    return QUrl(QStringLiteral(PLIVORA_WEBSITE_URL_TEXT));
}
QUrl Settings::updateManifestUrl() {
    return QUrl(QStringLiteral(PLIVORA_UPDATE_MANIFEST_URL_TEXT));
}
QString Settings::version() {
    return QStringLiteral(PLIVORA_VERSION_TEXT);
}

bool Settings::isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool Settings::isAllowedUrl(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // A session token must never cross a network in the clear.
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}
