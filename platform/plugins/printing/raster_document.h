#pragma once

#include "png_encoding.h"

#include <mupdf/fitz.h>

#include <QSizeF>
#include <QString>

#include <memory>

namespace plivora {

// A PDF opened with MuPDF in one thread's context: its pages loaded one at a time and drawn on white,
// opaque, into rows laid out for PNG. Images are decoded at the size they are drawn (a full-page scan
// drawn at a third of its resolution is decoded at a quarter of its pixels, its JPEG scaled as it is read).
class RasterDocument {
public:
    enum class Failure { None, Unreadable, Locked };
    // The PDF at `path` read from the file as its pages need it; null with the failure when it cannot be
    // read, its pages cannot be counted, or it needs a password.
    static std::unique_ptr<RasterDocument> open(fz_context* ctx, const QString& path, Failure* failure);
    ~RasterDocument();
    RasterDocument(const RasterDocument&) = delete;
    RasterDocument& operator=(const RasterDocument&) = delete;

    int pageCount() const { return m_pageCount; }
    // Loads page `index` (from 0) in place of the page loaded before; its size in points (its crop box,
    // turned as the page is shown), empty when the page cannot be loaded.
    QSizeF loadPage(int index);
    // The loaded page drawn at `dpi`, each side the next whole pixel (in the memory of `spare` when it is
    // large enough); empty rows when it cannot be drawn.
    PngRows drawPage(double dpi, PngRows spare = {});
    // The loaded page's resources go as soon as it is drawn.
    void dropPage();

private:
    RasterDocument(fz_context* ctx, fz_document* doc, int pageCount);
    fz_context* m_ctx;
    fz_document* m_doc;
    int m_pageCount;
    fz_page* m_page = nullptr;
    fz_rect m_bounds{};
};

} // namespace plivora
