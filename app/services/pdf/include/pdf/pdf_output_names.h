#pragma once

#include <QString>

// The names of what the PDF tools write, shared by the engine that writes the files and the service
// that lists them or cleans up after a job that ended abnormally.
class PdfOutputNames {
public:
    // The file name of page `number` (1-based) of a split: page_001.pdf ... page_999.pdf, page_1000.pdf.
    static QString splitFileName(int number);
    // The wildcard pattern (QDir's) of the files of a split.
    static QString splitFilePattern();

    // The searchable copy of the PDF named `fileName` (its text layer): "scan.pdf" gives
    // "scan_consultable.pdf".
    static QString searchableFileName(const QString& fileName);

    // The temporary file that an output named `fileName` is written to before it is renamed over it:
    // hidden, beside it, `tag` telling two writers of the same output apart.
    static QString temporaryFileName(const QString& fileName, const QString& tag);
    // The wildcard pattern of the temporary files of outputs named `fileNamePattern` (a file name or a
    // wildcard pattern of file names).
    static QString temporaryPattern(const QString& fileNamePattern);
};
