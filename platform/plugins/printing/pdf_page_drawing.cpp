#include "pdf_page_drawing.h"

#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <poppler-qt6.h>

#include <cmath>
#include <memory>

namespace plivora {

PageDrawing drawPdfPage(const QString& pdfPath, int index, int width, const QString& imagePath,
                        qint64 maxPixels) {
    PageDrawing result;
    if (width <= 0 || width > 20000 || index < 0) {
        result.error = QStringLiteral("Taille de page invalide.");
        return result;
    }
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(pdfPath);
    if (!doc || doc->isLocked()) {
        result.error = QStringLiteral("Le fichier « %1 » n’est pas un PDF lisible.").arg(pdfPath);
        return result;
    }
    if (index >= doc->numPages()) {
        result.error = QStringLiteral("Le PDF n’a pas de page %1.").arg(index + 1);
        return result;
    }
    doc->setRenderHint(Poppler::Document::Antialiasing, true);
    doc->setRenderHint(Poppler::Document::TextAntialiasing, true);
    std::unique_ptr<Poppler::Page> page = doc->page(index);
    const QSizeF points = page ? page->pageSizeF() : QSizeF();
    if (!page || !(points.width() > 0) || !(points.height() > 0)) {
        result.error = QStringLiteral("La page %1 n’a pas pu être rendue.").arg(index + 1);
        return result;
    }
    // Dots per inch that make the page `width` pixels wide, lowered when the image would be too large.
    double dpi = 72.0 * width / points.width();
    const double pixels = (points.width() * dpi / 72.0) * (points.height() * dpi / 72.0);
    if (pixels > double(maxPixels))
        dpi *= std::sqrt(double(maxPixels) / pixels);
    QImage image = page->renderToImage(dpi, dpi);
    if (image.isNull()) {
        result.error = QStringLiteral("La page %1 n’a pas pu être rendue.").arg(index + 1);
        return result;
    }
    if (image.format() != QImage::Format_RGB32)
        image = image.convertToFormat(QImage::Format_RGB32);
    // PPM: no compression to pay for, and read back at once.
    QSaveFile out(imagePath);
    QImageWriter writer(&out, "ppm");
    if (!out.open(QIODevice::WriteOnly) || !writer.write(image) || !out.commit()) {
        result.error =
            QStringLiteral("La page %1 n’a pas pu être écrite dans « %2 ».").arg(index + 1).arg(imagePath);
        return result;
    }
    result.size = image.size();
    return result;
}

} // namespace plivora
