/*
 * Reads and writes whole files for the PDF code and turns each failure it detects into a PdfError
 * that names the file. Reads go through readStart, writes through writeAtomically, which replaces
 * the target only once everything has been written.
 */
#include "services/pdf_files.h"

#include "services/pdf_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

QString PdfFiles::quoted(const QString& path) {
    // A path that ends in a slash has no file name, so "/tmp/" is shown whole, while "/tmp/a.pdf"
    // is shown as a.pdf.
    const QString name = QFileInfo(path).fileName();
    return QStringLiteral("«\u00a0%1\u00a0»").arg(name.isEmpty() ? path : name);
}

QByteArray PdfFiles::readWhole(const QString& path) { return readStart(path, -1); }

QByteArray PdfFiles::readStart(const QString& path, qint64 length) {
    QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw PdfError(QStringLiteral("Le fichier %1 est introuvable.").arg(quoted(path)));
    if (info.isDir())
        throw PdfError(QStringLiteral("%1 est un dossier, pas un fichier PDF.").arg(quoted(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PdfError(QStringLiteral("Impossible de lire le fichier %1.").arg(quoted(path)));
    // A negative length reads everything; otherwise a file shorter than the length gives just the
    // bytes it has.
    QByteArray bytes = length < 0 ? file.readAll() : file.read(length);
    // An empty result may be an empty file or a failed read; only the error state tells them
    // apart.
    if (file.error() != QFileDevice::NoError)
        throw PdfError(QStringLiteral("Impossible de lire le fichier %1.").arg(quoted(path)));
    return bytes;
}

void PdfFiles::writeAtomically(const QString& path, const std::function<void(QIODevice&)>& write) {
    const QString failure = QStringLiteral("Impossible d’écrire le fichier %1.").arg(quoted(path));
    if (path.isEmpty() || QFileInfo(path).isDir())
        throw PdfError(failure);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw PdfError(failure);
    // If the callback throws, the QSaveFile is destroyed without a commit, and a file already at
    // the path keeps its content.
    write(file);
    // commit() flushes, syncs to disk and renames; on failure the temporary file is removed.
    if (file.error() != QFileDevice::NoError || !file.commit())
        throw PdfError(failure);
}

void PdfFiles::writeBytes(const QString& path, const QByteArray& bytes) {
    writeAtomically(path, [&](QIODevice& device) {
        if (device.write(bytes) != bytes.size())
            throw PdfError(QStringLiteral("Impossible d’écrire le fichier %1.").arg(quoted(path)));
    });
}

void PdfFiles::makeFolder(const QString& path) {
    QFileInfo info(path);
    // mkpath also succeeds when the folder already exists, so repeated calls do no harm.
    if (path.isEmpty() || (info.exists() && !info.isDir()) || !QDir().mkpath(path))
        throw PdfError(QStringLiteral("Impossible de créer le dossier %1.").arg(quoted(path)));
}
