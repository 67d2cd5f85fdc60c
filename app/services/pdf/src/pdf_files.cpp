/*
 * Reads files and writes outputs, turning each failure it detects into a PdfError with a French
 * message. Reads meet in readStart and writes in writeAtomically, so their checks stand in one
 * place each. A write runs in a fixed order: temporary file, caller's data, flush, close,
 * beforeCommit, rename. An exception from any step after the temporary file is open takes the one
 * path that removes it and leaves the target as it was.
 */
#include "pdf_files.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_output_names.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

QString PdfFiles::quoted(const QString& path) {
    // fileName() is empty for a path that ends in a slash, and the path itself is then shown:
    // "/a/b.pdf" gives "b.pdf", "/a/" stays "/a/".
    const QString name = QFileInfo(path).fileName();
    return QStringLiteral("«\u00a0%1\u00a0»").arg(name.isEmpty() ? path : name);
}

QByteArray PdfFiles::readWhole(const QString& path) {
    return readStart(path, -1);
}

// A negative length reads to the end of the file, which is how readWhole uses it.
QByteArray PdfFiles::readStart(const QString& path, qint64 length) {
    QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        throw PdfError(QStringLiteral("Le fichier %1 est introuvable.").arg(quoted(path)));
    if (info.isDir())
        throw PdfError(QStringLiteral("%1 est un dossier, pas un fichier PDF.").arg(quoted(path)));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PdfError(QStringLiteral("Impossible de lire le fichier %1.").arg(quoted(path)));
    QByteArray bytes = length < 0 ? file.readAll() : file.read(length);
    // A read that fails midway still returns the bytes it got, so without this test a truncated
    // content would pass for the whole file.
    if (file.error() != QFileDevice::NoError)
        throw PdfError(QStringLiteral("Impossible de lire le fichier %1.").arg(quoted(path)));
    return bytes;
}

void PdfFiles::writeAtomically(const QString& path, const std::function<void(QIODevice&)>& write,
                               const std::function<void(const QString&)>& beforeCommit) {
    const QString failure = QStringLiteral("Impossible d’écrire le fichier %1.").arg(quoted(path));
    const QFileInfo target(path);
    if (path.isEmpty() || target.isDir())
        throw PdfError(failure);
    // A temporary file beside the target (created new, with the permissions of an ordinary
    // document), renamed over it once complete. The data is handed to the system, not synced to
    // the disk: a split writes a thousand files, and a sync per file would cost more than all the
    // PDF work.
    QFile file;
    // NewOnly refuses a name already taken; the file then exists and another random name is tried,
    // 16 at most. A failure with no such file (missing folder, no rights) would meet every name
    // alike, so the loop ends.
    for (int attempt = 0; attempt < 16 && !file.isOpen(); ++attempt) {
        file.setFileName(target.absolutePath() + QLatin1Char('/') +
                         PdfOutputNames::temporaryFileName(
                             target.fileName(), QString::number(QRandomGenerator::global()->generate(), 36)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.exists() == false)
            break;
    }
    if (!file.isOpen())
        throw PdfError(failure);
    const QString temporary = file.fileName();
    try {
        write(file);
        // QFile buffers, so a full disk may show only at this flush, after `write` has returned
        // normally.
        if (!file.flush() || file.error() != QFileDevice::NoError)
            throw PdfError(failure);
        file.close();
        if (beforeCommit)
            beforeCommit(temporary);
        std::error_code error;
        // Unlike QFile::rename, this replaces an existing target. The error_code overload does not
        // throw for a failed rename, which lets it become the same PdfError.
        std::filesystem::rename(temporary.toStdU16String(), path.toStdU16String(), error);
        if (error)
            throw PdfError(failure);
    } catch (...) {
        // Closed first because Windows does not delete an open file; closing twice does no harm.
        file.close();
        QFile::remove(temporary);
        throw;
    }
}

void PdfFiles::writeBytes(const QString& path, const QByteArray& bytes) {
    writeAtomically(path, [&](QIODevice& device) {
        if (device.write(bytes) != bytes.size())
            throw PdfError(QStringLiteral("Impossible d’écrire le fichier %1.").arg(quoted(path)));
    });
}

void PdfFiles::makeFolder(const QString& path) {
    QFileInfo info(path);
    if (path.isEmpty() || (info.exists() && !info.isDir()) || !QDir().mkpath(path))
        throw PdfError(QStringLiteral("Impossible de créer le dossier %1.").arg(quoted(path)));
}

bool PdfFiles::looksLikePdf(const QByteArray& bytes) {
    // The whole marker must lie within the 1024 bytes: found at offset 1019 (1019 + 5 = 1024), not
    // at 1020.
    return bytes.left(1024).contains("%PDF-");
}

QString PdfFiles::memoryMessage() {
    return QStringLiteral("Mémoire insuffisante pour traiter ce PDF.");
}

QString PdfFiles::damagedMessage(const QString& path) {
    return QStringLiteral("Le PDF %1 est endommagé et n’a pas pu être lu.").arg(quoted(path));
}
