#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>

// Reading whole files and writing outputs that appear only when complete: a temporary file in
// the target's folder, flushed to the system (not synced), renamed over the target. A failure leaves no
// output.
class PdfFiles {
public:
    static QByteArray readWhole(const QString& path);
    // The first `length` bytes (fewer for a shorter file), with the same errors as readWhole.
    static QByteArray readStart(const QString& path, qint64 length);
    // Calls `write` with the temporary file; commits it only when `write` returns normally.
    // `beforeCommit` runs once the temporary file (its path given) is complete and closed, just
    // before it is renamed over the target (to read it back, to close the inputs, one of which may
    // be the target itself); what it throws leaves no output.
    static void writeAtomically(const QString& path, const std::function<void(QIODevice&)>& write,
                                const std::function<void(const QString& temporary)>& beforeCommit = {});
    static void writeBytes(const QString& path, const QByteArray& bytes);
    // Creates the folder and its missing parents; an existing folder is fine.
    static void makeFolder(const QString& path);
    // The name shown in messages: the file name between « ».
    static QString quoted(const QString& path);
    // True when the bytes start like a PDF (the header may follow up to 1 KiB of other bytes).
    static bool looksLikePdf(const QByteArray& bytes);
    // The message for a document that is damaged beyond repair.
    static QString damagedMessage(const QString& path);
    // The message for memory exhausted by a document.
    static QString memoryMessage();
};
