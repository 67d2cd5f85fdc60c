#include "raster_document.h"

#include <QFile>

#include <mupdf/pdf.h>

#include <atomic>
#include <cmath>
#include <cstring>

namespace plivora {
namespace {

using FillImage = void (*)(fz_context*, fz_device*, fz_image*, fz_matrix, float, fz_color_params);
// The draw device's own drawing of an image (the same for every draw device).
std::atomic<FillImage> g_drawImage{nullptr};

// How far an image may fall short of the pixels it is drawn on and still be decoded at the smaller size.
constexpr float kShortfall = 0.01f;

// The times an image of `size` pixels may be halved while it keeps `drawn` pixels.
int halvings(int size, double drawn) {
    int times = 0;
    while (times < 6 && ((size + (1 << (times + 1)) - 1) >> (times + 1)) >= drawn)
        ++times;
    return times;
}

// MuPDF decodes an image at a half, a quarter... of its size (a JPEG scaled as it is read) only when
// that size keeps every pixel the image is drawn on. A 300 dpi A4 scan (3,508 rows for 842 points)
// drawn at 150 dpi needs 1,754.2 rows: it would be decoded whole, four times the pixels drawn, then
// scaled down. An image that falls short of the next smaller size by at most kShortfall is decoded at
// it here, and drawn from it.
void drawImageDecodedSmall(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                           fz_color_params params) {
    const FillImage draw = g_drawImage.load(std::memory_order_relaxed);
    const double width = std::hypot(ctm.a, ctm.b), height = std::hypot(ctm.c, ctm.d);
    const bool plain = image && !image->imagemask && !image->mask && !image->use_colorkey &&
                       !image->scalable && image->w > 1 && image->h > 1;
    if (!plain || !(width >= 1) || !(height >= 1) ||
        std::min(halvings(image->w, std::ceil(width)), halvings(image->h, std::ceil(height))) >=
            std::min(halvings(image->w, width * (1 - kShortfall)),
                     halvings(image->h, height * (1 - kShortfall)))) {
        draw(ctx, dev, image, ctm, alpha, params);
        return;
    }
    fz_pixmap* pixmap = nullptr;
    fz_image* smaller = nullptr;
    fz_var(pixmap);
    fz_var(smaller);
    fz_try(ctx) {
        fz_matrix asked = fz_pre_scale(ctm, 1 - kShortfall, 1 - kShortfall);
        pixmap = fz_get_pixmap_from_image(ctx, image, nullptr, &asked, nullptr, nullptr);
        smaller = fz_new_image_from_pixmap(ctx, pixmap, nullptr);
        smaller->interpolate = image->interpolate;
        fz_drop_pixmap(ctx, pixmap);
        pixmap = nullptr;
        draw(ctx, dev, smaller, ctm, alpha, params);
    }
    fz_always(ctx) {
        fz_drop_image(ctx, smaller);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

} // namespace

RasterDocument::RasterDocument(fz_context* ctx, fz_document* doc, int pageCount)
    : m_ctx(ctx), m_doc(doc), m_pageCount(pageCount) {}

RasterDocument::~RasterDocument() {
    dropPage();
    fz_drop_document(m_ctx, m_doc);
}

std::unique_ptr<RasterDocument> RasterDocument::open(fz_context* ctx, const QString& path, Failure* failure) {
    *failure = Failure::Unreadable;
    if (!ctx)
        return nullptr;
#ifdef Q_OS_WIN
    const QByteArray name = path.toUtf8(); // MuPDF opens UTF-8 names with the wide-character calls
#else
    const QByteArray name = QFile::encodeName(path);
#endif
    // Opened as a PDF whatever its name; a damaged cross-reference table is rebuilt as it is read.
    fz_document* doc = nullptr;
    int pages = -1;
    bool locked = false;
    fz_var(doc);
    fz_try(ctx) {
        doc = reinterpret_cast<fz_document*>(pdf_open_document(ctx, name.constData()));
        locked = fz_needs_password(ctx, doc);
        if (!locked)
            pages = fz_count_pages(ctx, doc);
    }
    fz_catch(ctx) {
        fz_drop_document(ctx, doc);
        return nullptr;
    }
    if (locked || pages < 0) {
        fz_drop_document(ctx, doc);
        if (locked)
            *failure = Failure::Locked;
        return nullptr;
    }
    *failure = Failure::None;
    return std::unique_ptr<RasterDocument>(new RasterDocument(ctx, doc, pages));
}

QSizeF RasterDocument::loadPage(int index) {
    dropPage();
    if (index < 0 || index >= m_pageCount)
        return {};
    fz_page* page = nullptr;
    fz_rect bounds{};
    fz_var(page);
    fz_try(m_ctx) {
        // A page tree may hold something else in a page's place, which MuPDF would draw as a blank page.
        if (!pdf_is_dict(m_ctx, pdf_lookup_page_obj(m_ctx, reinterpret_cast<pdf_document*>(m_doc), index)))
            fz_throw(m_ctx, FZ_ERROR_GENERIC, "no page object");
        page = fz_load_page(m_ctx, m_doc, index);
        bounds = fz_bound_page(m_ctx, page);
    }
    fz_catch(m_ctx) {
        fz_drop_page(m_ctx, page);
        return {};
    }
    m_page = page;
    m_bounds = bounds;
    const double width = double(bounds.x1) - bounds.x0, height = double(bounds.y1) - bounds.y0;
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height))
        return {};
    return {width, height};
}

void RasterDocument::dropPage() {
    fz_drop_page(m_ctx, m_page);
    m_page = nullptr;
}

PngRows RasterDocument::drawPage(double dpi, PngRows spare) {
    if (!m_page || !(dpi > 0))
        return {};
    const double scale = dpi / 72;
    const double width = std::ceil((double(m_bounds.x1) - m_bounds.x0) * scale),
                 height = std::ceil((double(m_bounds.y1) - m_bounds.y0) * scale);
    if (!(width >= 1) || !(height >= 1) || width > 1e6 || height > 1e6)
        return {};
    PngRows rows = PngRows::allocate(int(width), int(height), std::move(spare));
    if (!rows.data)
        return {};
    // White paper, the filter byte before each row left out of the drawing.
    for (int y = 0; y < rows.height; ++y) {
        unsigned char* row = rows.row(y);
        row[-1] = 0;
        std::memset(row, 0xff, size_t(rows.width) * 3);
    }
    // The page's top left corner at the image's.
    const fz_matrix ctm =
        fz_concat(fz_translate(-m_bounds.x0, -m_bounds.y0), fz_scale(float(scale), float(scale)));
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    fz_var(pixmap);
    fz_var(device);
    fz_try(m_ctx) {
        pixmap = fz_new_pixmap_with_data(m_ctx, fz_device_rgb(m_ctx), rows.width, rows.height, nullptr, 0,
                                         int(rows.stride()), rows.row(0));
        device = fz_new_draw_device(m_ctx, fz_identity, pixmap);
        g_drawImage.store(device->fill_image, std::memory_order_relaxed);
        device->fill_image = &drawImageDecodedSmall;
        fz_run_page(m_ctx, m_page, device, ctm, nullptr);
        fz_close_device(m_ctx, device);
    }
    fz_always(m_ctx) {
        fz_drop_device(m_ctx, device);
        fz_drop_pixmap(m_ctx, pixmap);
    }
    fz_catch(m_ctx) {
        return {};
    }
    return rows;
}

} // namespace plivora
