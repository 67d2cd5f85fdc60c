#pragma once

#include "models/json_writer.h"

#include <QJsonObject>
#include <QString>

// One category under which documents are filed. The same JSON form serves the store and the server:
// "id", "name", "document_count".
class ScanCategory {
public:
    ScanCategory() = default;
    ScanCategory(QString id, QString name, qint64 documentCount)
        : m_id(std::move(id)), m_name(std::move(name)), m_documentCount(documentCount) {}

    const QString& id() const { return m_id; }
    const QString& name() const { return m_name; }
    qint64 documentCount() const { return m_documentCount; }

    ScanCategory withDocumentCount(qint64 documentCount) const { return {m_id, m_name, documentCount}; }

    JsonMembers toJson() const;
    QByteArray toJsonText() const { return JsonWriter::object(toJson()); }
    static ScanCategory fromJson(const QJsonObject& json);

private:
    QString m_id;
    QString m_name;
    qint64 m_documentCount = 0;
};
