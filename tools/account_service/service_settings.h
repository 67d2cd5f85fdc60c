#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

class Database;

// Values kept in the settings table: what the update manifest publishes, and the service's own marks
// (whether the demo was seeded). Read at every request, so another process can change them live.
class ServiceSettings {
public:
    ServiceSettings(Database& database, QString defaultDownloadUrl);

    std::optional<QString> value(const QString& key);
    void setValue(const QString& key, const QString& value);

    // The manifest: latest_version, force_update (a boolean), message, download_url.
    QJsonObject manifest();

private:
    Database& m_database;
    QString m_defaultDownloadUrl;
};
