/*
 * Builds the names of PDF outputs and of their dot-prefixed temporary files; each wildcard pattern
 * has to keep matching the names its counterpart builds.
 */
#include "pdf/pdf_output_names.h"

QString PdfOutputNames::splitFileName(int number) {
    // Zero-padded to at least three digits: 7 gives page_007.pdf, 1000 gives page_1000.pdf.
    return QStringLiteral("page_%1.pdf").arg(number, 3, 10, QLatin1Char('0'));
}

QString PdfOutputNames::splitFilePattern() {
    return QStringLiteral("page_*.pdf");
}

QString PdfOutputNames::searchableFileName(const QString& fileName) {
    QString base = fileName;
    if (base.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        base.chop(4);
    return base + QStringLiteral("_consultable.pdf");
}

QString PdfOutputNames::temporaryFileName(const QString& fileName, const QString& tag) {
    return QLatin1Char('.') + fileName + QLatin1Char('.') + tag + QStringLiteral(".part");
}

QString PdfOutputNames::temporaryPattern(const QString& fileNamePattern) {
    return temporaryFileName(fileNamePattern, QStringLiteral("*"));
}
