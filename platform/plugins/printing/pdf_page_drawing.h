#pragma once

#include <QSize>
#include <QString>

namespace plivora {

struct PageDrawing {
    QSize size; // the image written, in pixels
    QString error;
};

// Draws page `index` (from 0) of `pdfPath` `width` pixels wide (the height follows the page's shape,
// and the image holds at most `maxPixels` pixels: a larger drawing is made smaller) and writes it,
// uncompressed, to `imagePath` (through a temporary file). Blocking; the viewer's sharp pages.
PageDrawing drawPdfPage(const QString& pdfPath, int index, int width, const QString& imagePath,
                        qint64 maxPixels = 16 * 1024 * 1024);

} // namespace plivora
