/*
 * Keeps document files on disk under one root, in a sub-folder named by the document's number. A
 * write goes to a temporary file that takes the final name on commit, so a reader finds either the
 * old content or the new. Content comes back whole, or in parts through a reader whose length is
 * fixed at opening. Methods that take a file name put it to isOwnName before building a path from
 * it, and a sweep deletes the files that a given set does not name.
 */
#include "folder_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace {

// The file stays open from the first part to the last: a removal or a replacement meanwhile (a new
// name, renamed into place) leaves this download whole.
class FolderReader : public DocumentFiles::Reader {
public:
    explicit FolderReader(const QString& path) : m_file(path) {}
    bool open() { return m_file.open(QIODevice::ReadOnly); }
    qint64 size() const override { return m_size; }
    // Gives an empty array once the offset reaches the fixed size. A read that yields nothing
    // before that point throws, so a shortened file is not taken for a complete one.
    QByteArray next() override {
        if (m_offset >= m_size)
            return {};
        // The last part is cut to what remains: with parts of 4 bytes and a size of 10, the reads
        // ask for 4, 4 and 2.
        const QByteArray part = m_file.read(qMin<qint64>(DocumentFiles::kPartBytes, m_size - m_offset));
        if (part.isEmpty())
            throw std::runtime_error("a stored file could not be read to its end");
        m_offset += part.size();
        return part;
    }
    // Must follow a successful open(): until then m_size is 0 and next() reports the end at once.
    void fix() { m_size = m_file.size(); }

private:
    QFile m_file;
    qint64 m_size = 0;
    qint64 m_offset = 0;
};

} // namespace

FolderFiles::FolderFiles(QString root) : m_root(std::move(root)) {
    if (!QDir().mkpath(m_root))
        throw std::runtime_error("cannot create the files folder");
}

QString FolderFiles::folder(qint64 documentId) const {
    return m_root + u'/' + QString::number(documentId);
}

void FolderFiles::write(qint64 documentId, const QString& fileName, const QByteArray& data) {
    if (!isOwnName(fileName) || !QDir().mkpath(folder(documentId)))
        throw std::runtime_error("cannot create a document folder");
    QSaveFile file(folder(documentId) + u'/' + fileName);
    // The final name changes only in commit(). If a step fails, an earlier file of that name stays
    // as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        throw std::runtime_error("cannot write a document file");
}

QByteArray FolderFiles::read(qint64 documentId, const QString& fileName) const {
    if (!isOwnName(fileName))
        return {};
    QFile file(folder(documentId) + u'/' + fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

std::unique_ptr<DocumentFiles::Reader> FolderFiles::open(qint64 documentId, const QString& fileName) const {
    if (!isOwnName(fileName))
        return nullptr;
    auto reader = std::make_unique<FolderReader>(folder(documentId) + u'/' + fileName);
    if (!reader->open())
        return nullptr;
    reader->fix();
    return reader;
}

void FolderFiles::remove(qint64 documentId, const QString& fileName) {
    if (!isOwnName(fileName))
        return;
    QFile::remove(folder(documentId) + u'/' + fileName);
    // The folder goes with its last file (rmdir refuses a folder that is not empty).
    QDir(m_root).rmdir(QString::number(documentId));
}

void FolderFiles::removeAll(qint64 documentId) {
    QDir(folder(documentId)).removeRecursively();
}

int FolderFiles::sweep(const QSet<QString>& named) {
    int removed = 0;
    const QDir root(m_root);
    for (const QFileInfo& entry :
         root.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        entry.fileName().toLongLong(&numeric);
        if (!entry.isDir() || entry.isSymLink() || !numeric) {
            // Not a document's folder: nothing the service wrote there.
            continue;
        }
        QDir documentFolder(entry.absoluteFilePath());
        for (const QFileInfo& file :
             documentFolder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            // The set holds folder and file together: "12/a.pdf" keeps a.pdf of document 12, but
            // not a file of that name under 13.
            if (named.contains(entry.fileName() + u'/' + file.fileName()))
                continue;
            if (QFile::remove(file.absoluteFilePath()))
                ++removed;
        }
        // Succeeds only on an empty folder, so one with files still in it stays.
        root.rmdir(entry.fileName());
    }
    return removed;
}
