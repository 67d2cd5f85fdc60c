/*
 * Draws PDF pages through three functions looked up in a module at run time, and turns their
 * status codes into exceptions. The constructor opens a renderer, draw uses it and the destructor
 * closes it, so the handle lives exactly as long as the object. A failure in the page callback is
 * carried around the module in a local context.
 */
#include "pdf_grey_pages.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf_files.h"
#include "pdf_module.h"

#include <exception>

namespace {

using OpenEntry = void* (*)(const QString*, int*, int*);
using DrawEntry = int (*)(void*, int, int, PdfGreyRenderer::PageSink, void*);
using CloseEntry = void (*)(void*);

const char* const moduleName = "plivora_pdf_text";

struct Entries {
    OpenEntry open = nullptr;
    DrawEntry draw = nullptr;
    CloseEntry close = nullptr;
};

const Entries& entries() {
    // Resolved once, on first use, even with several threads. A null result is kept as well, so a
    // module installed later is seen only by a new process. The casts are unchecked: the
    // signatures above must match the module's.
    static const Entries loaded{
        reinterpret_cast<OpenEntry>(PdfModule::resolve(moduleName, "plivoraPdfGreyOpen")),
        reinterpret_cast<DrawEntry>(PdfModule::resolve(moduleName, "plivoraPdfRenderGrey")),
        reinterpret_cast<CloseEntry>(PdfModule::resolve(moduleName, "plivoraPdfGreyClose"))};
    return loaded;
}

} // namespace

PdfGreyPages::PdfGreyPages(const QString& path) : m_path(path) {
    const Entries& module = entries();
    // Requiring the three here lets draw and the destructor call theirs without a test.
    if (!module.open || !module.draw || !module.close)
        throw PdfError(
            QStringLiteral("La reconnaissance du texte n’est pas disponible (module %1 introuvable).")
                .arg(QLatin1String(moduleName)));
    // The starting value stands if the module returns no renderer and sets no status, which then
    // reads as a damaged document.
    int status = PdfGreyRenderer::Damaged;
    m_renderer = module.open(&path, &status, &m_pages);
    if (m_renderer)
        return;
    switch (status) {
    case PdfGreyRenderer::Locked:
        throw PdfPasswordError(PdfPasswordError::passwordNeededMessage());
    case PdfGreyRenderer::OutOfMemory:
        throw PdfError(PdfFiles::memoryMessage());
    default:
        throw PdfError(PdfFiles::damagedMessage(path));
    }
}

PdfGreyPages::~PdfGreyPages() {
    if (m_renderer)
        entries().close(m_renderer);
}

void PdfGreyPages::draw(int index, int dpi, const std::function<void(const PdfGreyRenderer::Page&)>& onPage) {
    struct Context {
        const std::function<void(const PdfGreyRenderer::Page&)>& onPage;
        std::exception_ptr failure;
    } context{onPage, nullptr};
    // Nothing is thrown through the module: a failure of `onPage` is kept and thrown here.
    auto sink = [](void* data, const PdfGreyRenderer::Page* page) {
        auto* context = static_cast<Context*>(data);
        try {
            context->onPage(*page);
            return true;
        } catch (...) {
            // exception_ptr keeps the original type, so the caller of draw can catch exactly what
            // onPage threw.
            context->failure = std::current_exception();
            return false;
        }
    };
    const int status = entries().draw(m_renderer, index, dpi, sink, &context);
    // Tested before the status, whose general message would otherwise hide the callback's own
    // error.
    if (context.failure)
        std::rethrow_exception(context.failure);
    switch (status) {
    case PdfGreyRenderer::Ok:
        return;
    case PdfGreyRenderer::OutOfMemory:
        throw PdfError(PdfFiles::memoryMessage());
    default:
        // Pages count from 0 in the code and from 1 in messages: index 4 is "La page 5".
        throw PdfError(QStringLiteral("La page %1 n’a pas pu être rendue.").arg(index + 1));
    }
}
