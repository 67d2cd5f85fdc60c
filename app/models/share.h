#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// A shared link of the account: the public address of one folder, optionally meant for one e-mail
// address and optionally protected by a password. Read from the server's JSON object key by key: "id",
// "folder_id", "label", "email", "has_password", "share_url"; the answer of a share's creation reads the
// same way.
class Share {
public:
    Share() = default;
    Share(QString id, std::optional<QString> folderId, QString label, QString email, bool hasPassword,
          QString shareUrl)
        : m_id(std::move(id)), m_folderId(std::move(folderId)), m_label(std::move(label)),
          m_email(std::move(email)), m_hasPassword(hasPassword), m_shareUrl(std::move(shareUrl)) {}

    // The text form of "id", empty when missing: what is sent back to the server.
    const QString& id() const { return m_id; }
    // The text form of "folder_id"; nothing when missing or null.
    const std::optional<QString>& folderId() const { return m_folderId; }
    // The text form of "label", empty when missing.
    const QString& label() const { return m_label; }
    // The name shown: "Partage" when the label is missing or empty.
    QString title() const { return m_label.isEmpty() ? QStringLiteral("Partage") : m_label; }
    // The text form of "email", empty when missing.
    const QString& email() const { return m_email; }
    // Only the JSON boolean true protects the link.
    bool hasPassword() const { return m_hasPassword; }
    // The text form of "share_url", empty when missing.
    const QString& shareUrl() const { return m_shareUrl; }

    static Share fromJson(const QJsonObject& json);

    bool operator==(const Share&) const = default;

private:
    QString m_id;
    std::optional<QString> m_folderId;
    QString m_label;
    QString m_email;
    bool m_hasPassword = false;
    QString m_shareUrl;
};
