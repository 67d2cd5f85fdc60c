#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// A folder of the account: a named group of categories kept on the server, which shared links publish.
// Read from the server's JSON object key by key: "id", "name", "category_ids", "share_count".
class Folder {
public:
    Folder() = default;
    Folder(std::optional<QString> id, QString name, QStringList categoryIds = {}, qsizetype categoryCount = 0,
           QString shareCount = QStringLiteral("0"))
        : m_id(std::move(id)), m_name(std::move(name)), m_categoryIds(std::move(categoryIds)),
          m_categoryCount(categoryCount), m_shareCount(std::move(shareCount)) {}

    // The text form of "id"; nothing when it is missing or null. Shares find their folder by it.
    const std::optional<QString>& id() const { return m_id; }
    // The id as it is sent back to the server: empty when there is none.
    QString idText() const { return m_id.value_or(QString()); }
    // The text form of "name", empty when missing: what the rename field starts with.
    const QString& name() const { return m_name; }
    // The name shown: "Dossier" when the folder has none (or an empty one).
    QString displayName() const { return m_name.isEmpty() ? QStringLiteral("Dossier") : m_name; }
    // The text forms of "category_ids", in order, without repeats; elements without a text form (null)
    // are left out. Empty when "category_ids" is not a list.
    const QStringList& categoryIds() const { return m_categoryIds; }
    // The number of entries of "category_ids" as sent (repeats included), 0 when it is not a list.
    qsizetype categoryCount() const { return m_categoryCount; }
    // The text form of "share_count" as sent, "0" when missing.
    const QString& shareCount() const { return m_shareCount; }

    static Folder fromJson(const QJsonObject& json);
    // What stands in for the folder of a share that no listed folder has: that id, the name "Dossier".
    static Folder standIn(std::optional<QString> id) {
        return Folder(std::move(id), QStringLiteral("Dossier"));
    }

    bool operator==(const Folder&) const = default;

private:
    std::optional<QString> m_id;
    QString m_name;
    QStringList m_categoryIds;
    qsizetype m_categoryCount = 0;
    QString m_shareCount = QStringLiteral("0");
};
