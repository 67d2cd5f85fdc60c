#include "pdf_grey_renderer.h"

#include <QFile>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cmath>
#include <new>

// MuPDF reports its errors with setjmp and longjmp (fz_try, fz_catch): the functions that call it hold
// no C++ object with a destructor, and the sink (C++) is called outside any fz_try.
namespace {

using Status = PdfGreyRenderer::Status;

// A page's images are decoded while it is drawn and not needed after: the cache holds a scan's image
// (an A4 page at 300 dpi in colour: 26 MB) while its page is drawn, and is emptied after each page.
constexpr size_t storeLimit = size_t(32) << 20;

void ignoreMessage(void*, const char*) {}

Status caughtStatus(fz_context* ctx) {
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? PdfGreyRenderer::OutOfMemory : PdfGreyRenderer::Damaged;
}

QByteArray fileNameOf(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

// The drawing of page `index` at `dpi` into `*drawn` (grey, no alpha), with the matrix from its pixels
// to the page's PDF space and its MediaBox. A page whose drawing fails in the middle keeps what was
// drawn of it, as a reader shows it; only exhausted memory is an error.
Status drawPage(fz_context* ctx, pdf_document* document, int index, int dpi, fz_pixmap** drawn,
                PdfGreyRenderer::Page* geometry) {
    pdf_page* page = nullptr;
    fz_pixmap* pixmap = nullptr;
    fz_device* device = nullptr;
    Status status = PdfGreyRenderer::Ok;
    fz_var(page);
    fz_var(pixmap);
    fz_var(device);
    fz_var(status);
    fz_try(ctx) {
        page = pdf_load_page(ctx, document, index);
        fz_rect mediaBox;
        fz_matrix pageToDevice; // PDF space to MuPDF's page space (points, y down, rotated)
        pdf_page_transform(ctx, page, &mediaBox, &pageToDevice);
        const fz_rect media = pdf_to_rect(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(MediaBox)));
        const float scale = float(dpi) / 72.0f;
        const fz_matrix ctm = fz_scale(scale, scale);
        const fz_irect box = fz_round_rect(fz_transform_rect(fz_bound_page(ctx, &page->super), ctm));
        const long long width = (long long)box.x1 - box.x0, height = (long long)box.y1 - box.y0;
        if (width <= 0 || height <= 0 || width * height > PdfGreyRenderer::maxPixels) {
            status = PdfGreyRenderer::TooLarge;
        } else {
            pixmap = fz_new_pixmap_with_bbox(ctx, fz_device_gray(ctx), box, nullptr, 0);
            fz_clear_pixmap_with_value(ctx, pixmap, 255);
            device = fz_new_draw_device(ctx, fz_identity, pixmap);
            fz_try(ctx) {
                fz_run_page(ctx, &page->super, device, ctm, nullptr);
                fz_close_device(ctx, device);
            }
            fz_catch(ctx) {
                if (fz_caught(ctx) == FZ_ERROR_MEMORY)
                    fz_rethrow(ctx);
            }
            // Pixel (x, y) is (x + box.x0, y + box.y0) / scale in page space.
            const fz_matrix pixelToPage =
                fz_concat(fz_translate(float(box.x0), float(box.y0)), fz_scale(1 / scale, 1 / scale));
            const fz_matrix pixelToPdf = fz_concat(pixelToPage, fz_invert_matrix(pageToDevice));
            const float values[6] = {pixelToPdf.a, pixelToPdf.b, pixelToPdf.c,
                                     pixelToPdf.d, pixelToPdf.e, pixelToPdf.f};
            for (int i = 0; i < 6; ++i)
                geometry->pixelToPdf[i] = double(values[i]);
            const fz_rect shown = fz_is_empty_rect(media) ? mediaBox : media;
            geometry->mediaBox[0] = double(shown.x0);
            geometry->mediaBox[1] = double(shown.y0);
            geometry->mediaBox[2] = double(shown.x1);
            geometry->mediaBox[3] = double(shown.y1);
            geometry->pixels = fz_pixmap_samples(ctx, pixmap);
            geometry->width = fz_pixmap_width(ctx, pixmap);
            geometry->height = fz_pixmap_height(ctx, pixmap);
            geometry->stride = fz_pixmap_stride(ctx, pixmap);
        }
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page ? &page->super : nullptr);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, pixmap);
        pixmap = nullptr;
        status = caughtStatus(ctx);
    }
    if (status != PdfGreyRenderer::Ok) {
        fz_drop_pixmap(ctx, pixmap);
        pixmap = nullptr;
    }
    *drawn = pixmap;
    return status;
}

Status openDocument(fz_context* ctx, const char* fileName, pdf_document** opened, int* pages) {
    pdf_document* document = nullptr;
    Status status = PdfGreyRenderer::Ok;
    int count = 0;
    fz_var(document);
    fz_var(status);
    fz_var(count);
    fz_try(ctx) {
        document = pdf_open_document(ctx, fileName);
        if (pdf_needs_password(ctx, document))
            status = PdfGreyRenderer::Locked;
        else
            count = pdf_count_pages(ctx, document);
    }
    fz_catch(ctx) {
        status = caughtStatus(ctx);
    }
    if (status != PdfGreyRenderer::Ok) {
        pdf_drop_document(ctx, document);
        return status;
    }
    *opened = document;
    *pages = count;
    return status;
}

} // namespace

PdfGreyRenderer::~PdfGreyRenderer() {
    if (m_ctx) {
        pdf_drop_document(m_ctx, m_document);
        fz_drop_context(m_ctx);
    }
}

PdfGreyRenderer::Status PdfGreyRenderer::open(const QString& path) {
    m_ctx = fz_new_context(nullptr, nullptr, storeLimit);
    if (!m_ctx)
        return OutOfMemory;
    // MuPDF prints its warnings and errors on the standard error by default; the status tells.
    fz_set_warning_callback(m_ctx, ignoreMessage, nullptr);
    fz_set_error_callback(m_ctx, ignoreMessage, nullptr);
    // Grey for recognition: no colour management (the recognition thresholds the page anyway).
    fz_disable_icc(m_ctx);
    return openDocument(m_ctx, fileNameOf(path).constData(), &m_document, &m_pages);
}

PdfGreyRenderer::Status PdfGreyRenderer::draw(int index, int dpi, PageSink sink, void* context) {
    if (!m_document)
        return Damaged;
    if (index < 0 || index >= m_pages)
        return NoSuchPage;
    if (dpi <= 0 || dpi > 2400)
        return TooLarge;
    fz_pixmap* pixmap = nullptr;
    Page page;
    const Status status = drawPage(m_ctx, m_document, index, dpi, &pixmap, &page);
    // The page's decoded images go before the page is recognised: no later page draws them (a scan's
    // image is its page's own), and a thread's memory is then its drawing and its Tesseract.
    fz_empty_store(m_ctx);
    if (status != Ok)
        return status;
    bool going = false;
    try {
        going = sink(context, &page);
    } catch (...) {
        fz_drop_pixmap(m_ctx, pixmap);
        throw;
    }
    fz_drop_pixmap(m_ctx, pixmap);
    return going ? Ok : Stopped;
}

void* plivoraPdfGreyOpen(const QString* path, int* status, int* pages) {
    try {
        auto* renderer = new PdfGreyRenderer;
        *status = renderer->open(*path);
        if (*status != PdfGreyRenderer::Ok) {
            delete renderer;
            return nullptr;
        }
        *pages = renderer->pages();
        return renderer;
    } catch (const std::bad_alloc&) {
        *status = PdfGreyRenderer::OutOfMemory;
    } catch (...) {
        *status = PdfGreyRenderer::Damaged;
    }
    return nullptr;
}

int plivoraPdfRenderGrey(void* renderer, int pageIndex, int dpi, PdfGreyRenderer::PageSink sink,
                         void* context) {
    try {
        return static_cast<PdfGreyRenderer*>(renderer)->draw(pageIndex, dpi, sink, context);
    } catch (const std::bad_alloc&) {
        return PdfGreyRenderer::OutOfMemory;
    } catch (...) {
        return PdfGreyRenderer::Damaged;
    }
}

void plivoraPdfGreyClose(void* renderer) {
    delete static_cast<PdfGreyRenderer*>(renderer);
}
