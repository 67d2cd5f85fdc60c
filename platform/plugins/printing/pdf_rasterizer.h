#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace plivora {

struct RasterizeResult {
    QStringList written;
    int pageCount = 0;
    QString error;
};

// Renders every page of pdfPath at dpi to directory + "/" + prefix + page number (1-based, zero-padded to
// at least `digits` digits) + ".png", replacing earlier files. Pages are rendered in parallel (each worker
// with its own Poppler document), written strictly in page order; the first page that fails to render or
// to be written ends the run (pages before it stay). Each worker opens the file itself, so the PDF is
// never held in memory whole. After each page written, `onPage` (when set) hears the count of pages
// written and the page count; it answers false to stop the run there, as a failing page would. Blocking:
// callers run it off the UI thread.
using PageWritten = std::function<bool(int written, int pageCount)>;
RasterizeResult rasterizePdf(const QString& pdfPath, double dpi, const QString& directory,
                             const QString& prefix, int digits, const PageWritten& onPage = {});

} // namespace plivora
