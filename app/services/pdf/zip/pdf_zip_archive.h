#pragma once

#include <QByteArray>
#include <QtGlobal>

// A zip archive of a few files, each deflated and dated, packed with libzip. It lives in the module
// plivora_pdf_zip, loaded on first use (PdfModule), so that the processes that never write a
// Word-compatible package never load libzip, nor the libraries it brings (libcrypto, libbz2).
struct PdfZipEntry {
    const char* name; // UTF-8, folders separated by "/"
    const QByteArray* data;
};

// The module's entry point, resolved by name: the archive of the `count` entries, each dated
// `mtime` (seconds since the epoch), into `archive`. False when libzip fails (nothing is thrown
// through the module).
extern "C" Q_DECL_EXPORT bool plivoraPdfZipArchive(const PdfZipEntry* entries, int count, qint64 mtime,
                                                   QByteArray* archive);
