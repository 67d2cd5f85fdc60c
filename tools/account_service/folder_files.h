#pragma once

#include "document_files.h"

// Stored files in a folder: one sub-folder per document, named by its id. Every process of one
// database must see the same folder.
class FolderFiles : public DocumentFiles {
public:
    explicit FolderFiles(QString root);

    void write(qint64 documentId, const QString& fileName, const QByteArray& data) override;
    QByteArray read(qint64 documentId, const QString& fileName) const override;
    std::unique_ptr<Reader> open(qint64 documentId, const QString& fileName) const override;
    void remove(qint64 documentId, const QString& fileName) override;
    void removeAll(qint64 documentId) override;
    int sweep(const QSet<QString>& named) override;

private:
    QString folder(qint64 documentId) const;

    QString m_root;
};
