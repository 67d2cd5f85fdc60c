#pragma once

#include "models/date_time.h"
#include "models/json_writer.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One document of the library: a multi-page scan kept as a PDF, with one image per page, the text read
// from its pages and the category it is filed under. An immutable value: a change builds a new record
// (copy fields(), change them, construct).
class ScannedDocument {
public:
    struct Fields {
        QString id;
        QString name;
        QString pdfPath;
        QStringList imagePaths;
        QString ocrText;
        std::optional<QString> categoryId;
        std::optional<QString> categoryName;
        DateTime createdAt;
        bool remoteOnly = false;
        QList<QJsonObject> remotePages;
    };

    ScannedDocument();
    explicit ScannedDocument(Fields fields) : m(std::make_shared<const Fields>(std::move(fields))) {}

    const QString& id() const { return m->id; }
    const QString& name() const { return m->name; }
    const QString& pdfPath() const { return m->pdfPath; }
    const QStringList& imagePaths() const { return m->imagePaths; }
    const QString& ocrText() const { return m->ocrText; }
    const std::optional<QString>& categoryId() const { return m->categoryId; }
    const std::optional<QString>& categoryName() const { return m->categoryName; }
    const DateTime& createdAt() const { return m->createdAt; }
    bool remoteOnly() const { return m->remoteOnly; }
    const QList<QJsonObject>& remotePages() const { return m->remotePages; }
    const Fields& fields() const { return *m; }

    // The number of local page images, or of the server's page entries when there are none.
    qsizetype pageCount() const {
        return m->imagePaths.isEmpty() ? m->remotePages.size() : m->imagePaths.size();
    }

    ScannedDocument withName(QString name) const;
    ScannedDocument withCategory(std::optional<QString> categoryId,
                                 std::optional<QString> categoryName) const;

    // The local JSON form, keys in their fixed order; every key is written, absent values as null.
    JsonMembers toJson() const;
    QByteArray toJsonText() const;
    // With `embedded`, written as it reads inside a JSON string literal (see JsonWriter).
    void appendJson(QByteArray& out, bool embedded = false) const;
    // Reads the local JSON form key by key with a default for each; nothing when "imagePaths" or
    // "remotePages" holds a value that is neither an array nor null.
    static std::optional<ScannedDocument> fromJson(const QJsonObject& json);

private:
    // Shared, never changed: copies of a record (the library is copied whole on every load) cost a
    // reference count.
    std::shared_ptr<const Fields> m;
};
