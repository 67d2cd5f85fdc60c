/*
 * Keeps key/value texts in the settings table and builds the update manifest from them, with a
 * default for each key that has no row.
 */
#include "service_settings.h"

#include "database.h"

ServiceSettings::ServiceSettings(Database& database, QString defaultDownloadUrl)
    : m_database(database), m_defaultDownloadUrl(std::move(defaultDownloadUrl)) {}

std::optional<QString> ServiceSettings::value(const QString& key) {
    const QVariant stored =
        m_database.scalar(QStringLiteral("SELECT value FROM settings WHERE key = ?"), {key});
    // An empty stored text still counts as a value, so manifest() publishes it instead of the
    // default.
    if (!stored.isValid())
        return std::nullopt;
    return stored.toString();
}

void ServiceSettings::setValue(const QString& key, const QString& value) {
    m_database.run(QStringLiteral("INSERT INTO settings (key, value) VALUES (?, ?) "
                                  "ON CONFLICT(key) DO UPDATE SET value = excluded.value"),
                   {key, value});
}

QJsonObject ServiceSettings::manifest() {
    // force_update is true just for the exact stored text "true": "1", "TRUE" or a missing row
    // give false.
    return QJsonObject{
        {QStringLiteral("latest_version"),
         value(QStringLiteral("latest_version")).value_or(QStringLiteral(PLIVORA_VERSION))},
        {QStringLiteral("force_update"),
         value(QStringLiteral("force_update")).value_or(QString()) == u"true"},
        {QStringLiteral("message"),
         value(QStringLiteral("update_message"))
             .value_or(QStringLiteral("Une nouvelle version de Plivora est disponible."))},
        {QStringLiteral("download_url"),
         value(QStringLiteral("download_url")).value_or(m_defaultDownloadUrl)},
    };
}
