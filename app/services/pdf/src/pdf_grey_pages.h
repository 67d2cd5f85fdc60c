#pragma once

#include "pdf_grey_renderer.h"

#include <QString>

#include <functional>

// A PDF's pages drawn in 8-bit grey by the text module (plivora_pdf_text: MuPDF), for the text
// recognition. One object holds a MuPDF context and document of its own: use it from one thread at a
// time.
class PdfGreyPages {
public:
    // Throws PdfError when the module cannot be loaded or the document cannot be read, and
    // PdfPasswordError when it needs a password.
    explicit PdfGreyPages(const QString& path);
    ~PdfGreyPages();
    PdfGreyPages(const PdfGreyPages&) = delete;
    PdfGreyPages& operator=(const PdfGreyPages&) = delete;

    int pages() const { return m_pages; }
    // Draws page `index` (from 0) at `dpi` and hands it to `onPage` (its pixels are freed when it
    // returns). Throws PdfError ("La page N n’a pas pu être rendue.") for a page that cannot be drawn or
    // would pass PdfGreyRenderer::maxPixels; what `onPage` throws is thrown again.
    void draw(int index, int dpi, const std::function<void(const PdfGreyRenderer::Page&)>& onPage);

private:
    QString m_path;
    void* m_renderer = nullptr;
    int m_pages = 0;
};
