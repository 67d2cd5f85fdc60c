#pragma once

#include <QString>

// A PDF's pages drawn in 8-bit grey (no alpha, white background) with MuPDF, for the text recognition.
// It lives in the text module (plivora_pdf_text), which already reads the document with MuPDF. One
// renderer holds a MuPDF context and the document of its own: a thread draws with its own renderer.
class PdfGreyRenderer {
public:
    enum Status {
        Ok = 0,
        Damaged = 1,
        Locked = 2,
        OutOfMemory = 3,
        TooLarge = 4,
        NoSuchPage = 5,
        Stopped = 6
    };

    // The most pixels a page is drawn with (64 MB of grey): an A4 page up to about 1,600 dpi.
    static constexpr long long maxPixels = 64LL * 1000 * 1000;

    struct Page {
        const unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        int stride = 0;
        // The matrix (a b c d e f, PDF's order: x' = a x + c y + e, y' = b x + d y + f) from a pixel
        // (x right, y down, from the image's top-left corner) to the page's PDF space (points, origin
        // bottom-left, before /Rotate), and the page's MediaBox there (x0 y0 x1 y1).
        double pixelToPdf[6] = {1, 0, 0, 1, 0, 0};
        double mediaBox[4] = {0, 0, 0, 0};
    };
    // Receives the drawing on the calling thread; the pixels are freed when it returns. False stops.
    using PageSink = bool (*)(void* context, const Page* page);

    PdfGreyRenderer() = default;
    ~PdfGreyRenderer();
    PdfGreyRenderer(const PdfGreyRenderer&) = delete;
    PdfGreyRenderer& operator=(const PdfGreyRenderer&) = delete;

    Status open(const QString& path);
    int pages() const { return m_pages; }
    // Draws page `index` (from 0) at `dpi` and hands it to `sink`.
    Status draw(int index, int dpi, PageSink sink, void* context);

private:
    struct fz_context* m_ctx = nullptr;
    struct pdf_document* m_document = nullptr;
    int m_pages = 0;
};

// The module's entry points, resolved by name; nothing is thrown through them. Open gives a renderer
// (null on failure, with `*status`) that Close frees.
extern "C" Q_DECL_EXPORT void* plivoraPdfGreyOpen(const QString* path, int* status, int* pages);
extern "C" Q_DECL_EXPORT int plivoraPdfRenderGrey(void* renderer, int pageIndex, int dpi,
                                                  PdfGreyRenderer::PageSink sink, void* context);
extern "C" Q_DECL_EXPORT void plivoraPdfGreyClose(void* renderer);
