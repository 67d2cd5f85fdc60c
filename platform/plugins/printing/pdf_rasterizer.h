#pragma once

#include <QString>
#include <QStringList>

namespace plivora {

struct RasterizeResult {
    QStringList written;
    int pageCount = 0;
    QString error;
};

// Renders every page of pdfPath at dpi to directory + "/" + prefix + page number (1-based, zero-padded to
// at least `digits` digits) + ".png", replacing earlier files. Pages are rendered in parallel (each worker
// with its own Poppler document), written strictly in page order; the first page that fails to render or
// to be written ends the run (pages before it stay). Blocking: callers run it off the UI thread.
RasterizeResult rasterizePdf(const QString& pdfPath, double dpi, const QString& directory,
                             const QString& prefix, int digits);

} // namespace plivora
