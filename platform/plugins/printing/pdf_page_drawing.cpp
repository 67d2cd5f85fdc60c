#include "pdf_page_drawing.h"

#include "raster_context.h"
#include "raster_document.h"

#include <QSaveFile>

#include <cmath>
#include <memory>

namespace plivora {
namespace {

// The viewer draws one page at a time: a small store, for the fonts and images of that page.
constexpr size_t kStoreBytes = size_t(8) << 20;

} // namespace

PageDrawing drawPdfPage(const QString& pdfPath, int index, int width, const QString& imagePath,
                        qint64 maxPixels) {
    PageDrawing result;
    if (width <= 0 || width > 20000 || index < 0) {
        result.error = QStringLiteral("Taille de page invalide.");
        return result;
    }
    const std::unique_ptr<RasterContext> ctx = RasterContext::create(kStoreBytes);
    RasterDocument::Failure failure = RasterDocument::Failure::Unreadable;
    std::unique_ptr<RasterDocument> doc = ctx ? RasterDocument::open(ctx->get(), pdfPath, &failure) : nullptr;
    if (!doc) {
        result.error = QStringLiteral("Le fichier « %1 » n’est pas un PDF lisible.").arg(pdfPath);
        return result;
    }
    if (index >= doc->pageCount()) {
        result.error = QStringLiteral("Le PDF n’a pas de page %1.").arg(index + 1);
        return result;
    }
    const QSizeF points = doc->loadPage(index);
    if (points.isEmpty()) {
        result.error = QStringLiteral("La page %1 n’a pas pu être rendue.").arg(index + 1);
        return result;
    }
    // Dots per inch that make the page `width` pixels wide, lowered when the image would be too large.
    double dpi = 72.0 * width / points.width();
    const double pixels = (points.width() * dpi / 72.0) * (points.height() * dpi / 72.0);
    if (pixels > double(maxPixels))
        dpi *= std::sqrt(double(maxPixels) / pixels);
    const PngRows rows = doc->drawPage(dpi);
    doc.reset();
    if (!rows.data) {
        result.error = QStringLiteral("La page %1 n’a pas pu être rendue.").arg(index + 1);
        return result;
    }
    // PPM: no compression to pay for, and read back at once.
    QSaveFile out(imagePath);
    bool written = out.open(QIODevice::WriteOnly);
    const QByteArray header =
        "P6\n" + QByteArray::number(rows.width) + ' ' + QByteArray::number(rows.height) + "\n255\n";
    written = written && out.write(header) == header.size();
    const qint64 rowBytes = qint64(rows.width) * 3;
    for (int y = 0; written && y < rows.height; ++y)
        written = out.write(reinterpret_cast<const char*>(rows.row(y)), rowBytes) == rowBytes;
    if (!written || !out.commit()) {
        result.error =
            QStringLiteral("La page %1 n’a pas pu être écrite dans « %2 ».").arg(index + 1).arg(imagePath);
        return result;
    }
    result.size = QSize(rows.width, rows.height);
    return result;
}

} // namespace plivora
