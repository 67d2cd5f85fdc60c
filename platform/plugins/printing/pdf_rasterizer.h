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

// Renders the pages of pdfPath from `firstPage` (1-based) on at dpi to directory + "/" + prefix + page
// number (1-based, zero-padded to at least `digits` digits) + ".png", replacing earlier files; the files
// of the pages before `firstPage` are left alone (a run that resumes keeps them). A first page past the
// last draws nothing. Pages are rendered in parallel (each worker with its own MuPDF context and document),
// written strictly in page order; the first page that fails to render or to be written ends the run (pages
// before it stay). A page whose pixels at `dpi` pass the cap (32 Mpx) is drawn at the largest resolution
// within it, its shape kept; only a page that cannot be drawn at all fails. Each worker opens the file
// itself, so the PDF is never held in memory whole. After each page written, `onPage` (when set) hears the
// number of that page (the pages up to it are there, the kept ones included) and the page count; it answers
// false to stop the run there, as a failing page would. `written` of the result lists the files of this run
// only. Blocking: callers run it off the UI thread.
using PageWritten = std::function<bool(int written, int pageCount)>;
RasterizeResult rasterizePdf(const QString& pdfPath, double dpi, const QString& directory,
                             const QString& prefix, int digits, const PageWritten& onPage = {},
                             int firstPage = 1);

} // namespace plivora
