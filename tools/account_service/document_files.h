#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>

// The stored files of the documents (PDFs, page images), by the service's own document id and by
// names the service makes (never a name from a request). Each write goes to a new name, so that a
// failed upload leaves the files of the previous one untouched. Two places keep them: a folder
// (FolderFiles, the default) or the database itself (DatabaseFiles, --files postgresql), which is
// then the only state that service processes on several machines share.
class DocumentFiles {
public:
    virtual ~DocumentFiles() = default;

    // Files are read (and kept in the database) in parts of this size at most.
    static constexpr qsizetype kPartBytes = 1024 * 1024;

    // One stored file read part by part, in order, by one thread at a time: a download never holds
    // the whole file.
    class Reader {
    public:
        virtual ~Reader() = default;
        virtual qint64 size() const = 0;
        // The next part (kPartBytes at most), empty past the end; raises when the file went away or
        // cannot be read.
        virtual QByteArray next() = 0;
    };

    static QString newFileName(const QString& prefix, const QString& extension);
    static bool isOwnName(const QString& fileName);

    virtual void write(qint64 documentId, const QString& fileName, const QByteArray& data) = 0;
    virtual QByteArray read(qint64 documentId, const QString& fileName) const = 0; // empty when missing
    // Null when the file is missing.
    virtual std::unique_ptr<Reader> open(qint64 documentId, const QString& fileName) const = 0;
    virtual void remove(qint64 documentId, const QString& fileName) = 0;
    virtual void removeAll(qint64 documentId) = 0;
    // Removes every file that is not one of `named` ("DOCUMENT_ID/FILE_NAME"): what a crash left
    // between a write and its commit, or between a commit and the removal of replaced files. Gives
    // the number of files removed.
    virtual int sweep(const QSet<QString>& named) = 0;
};
