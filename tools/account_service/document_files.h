#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

// The stored files of the documents: one folder per document, named by the service's own id, holding
// files whose names the service makes (never a name from a request). Each write goes to a new name,
// so that a failed upload leaves the files of the previous one untouched.
class DocumentFiles {
public:
    explicit DocumentFiles(QString root);

    static QString newFileName(const QString& prefix, const QString& extension);
    void write(qint64 documentId, const QString& fileName, const QByteArray& data);
    QByteArray read(qint64 documentId, const QString& fileName) const; // empty when missing
    void remove(qint64 documentId, const QString& fileName);
    void removeAll(qint64 documentId);
    // Removes every file and folder that is not one of `named` ("DOCUMENT_ID/FILE_NAME"): what a crash
    // left between a write and its commit, or between a commit and the removal of replaced files.
    // Gives the number of files removed.
    int sweep(const QSet<QString>& named);

private:
    QString folder(qint64 documentId) const;
    static bool isOwnName(const QString& fileName);

    QString m_root;
};
