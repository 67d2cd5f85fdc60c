#pragma once

#include "pdf/pdf_signature_placement.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The PDF work of PdfToolsService, synchronous, for a worker thread. Every failure is a PdfError
// (PdfPasswordError for passwords) with a French message; nothing of the libraries escapes.
class PdfEngine {
public:
    static QString merge(const QStringList& inputPaths, const QString& outputPath);
    static QStringList split(const QString& inputPath, const QString& outputFolder);
    static QString protect(const QString& inputPath, const QString& outputPath, const QString& password);
    static QString removePassword(const QString& inputPath, const QString& outputPath,
                                  const QString& password);
    static int pageCount(const QString& path);
    static QString text(const QString& path);
    static QString saveText(const QString& inputPath, const QString& outputPath);
    static QString saveWordCompatible(const QString& inputPath, const QString& outputPath);
    static QString watermark(const QString& inputPath, const QString& outputPath, const QString& text);
    static QString signatures(const QString& inputPath, const QString& outputPath,
                              const QList<PdfSignaturePlacement>& placements, const QByteArray& pngBytes);

    // The watermark's content for a page of the given visible size (upright, y-up "visual"
    // coordinates); empty when nothing is left to draw.
    static std::string watermarkMark(const QString& text, double width, double height);
    // One line of text with the XML special characters replaced (the Word-compatible package's text).
    static QString escapeXml(const QString& line);
    // The file name of page `number` (1-based) of a split.
    static QString splitFileName(int number);
};
