#include "pdf_text_module.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf_files.h"
#include "pdf_module.h"
#include "pdf_text_extractor.h"

#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

using Entry = int (*)(const QString*, const QByteArray*, int, PdfTextExtractor::PageSink, void*);
using PrepareEntry = void (*)();
using PagesEntry = long long (*)(const QString*);

const char* const moduleName = "plivora_pdf_text";

struct Entries {
    Entry pageTexts = nullptr;
    PrepareEntry prepare = nullptr;
    PagesEntry pages = nullptr;
};

// Loaded once, by the first caller (the warm-up thread or the extraction); the others wait for it.
const Entries& entries() {
    static const Entries loaded{
        reinterpret_cast<Entry>(PdfModule::resolve(moduleName, "plivoraPdfPageTextsInOrder")),
        reinterpret_cast<PrepareEntry>(PdfModule::resolve(moduleName, "plivoraPdfTextPrepare")),
        reinterpret_cast<PagesEntry>(PdfModule::resolve(moduleName, "plivoraPdfPlainPageTreePages"))};
    return loaded;
}

} // namespace

void PdfTextModule::prepare() {
    try {
        if (const PrepareEntry prepare = entries().prepare)
            prepare();
    } catch (...) {
        // pageTexts reports what went wrong.
    }
}

long long PdfTextModule::plainPageTreePages(const QString& path) {
    try {
        if (const PagesEntry pages = entries().pages)
            return pages(&path);
    } catch (...) {
    }
    return -1;
}

void PdfTextModule::pageTexts(const QString& path, const QString& readPath, const QByteArray& bytes,
                              int pageLimit, const std::function<void(const QString&)>& onPage) {
    const Entry entry = entries().pageTexts;
    if (!entry)
        throw PdfError(QStringLiteral("L’extraction du texte n’est pas disponible (module %1 introuvable).")
                           .arg(QLatin1String(moduleName)));
    struct Context {
        const std::function<void(const QString&)>& onPage;
        std::exception_ptr failure;
    } context{onPage, nullptr};
    // Nothing is thrown through the module: a failure of `onPage` is kept and thrown here.
    auto sink = [](void* data, const QString* text) {
        auto* context = static_cast<Context*>(data);
        try {
            context->onPage(*text);
            return true;
        } catch (...) {
            context->failure = std::current_exception();
            return false;
        }
    };
#ifdef __GLIBC__
    // What the caller freed before (the document that qpdf opened to walk its pages: some 6 KB a
    // page) goes back to the system, instead of staying beside what the extraction's threads take.
    malloc_trim(0);
#endif
    const int status = entry(&readPath, &bytes, pageLimit, sink, &context);
    if (context.failure)
        std::rethrow_exception(context.failure);
    switch (status) {
    case PdfTextExtractor::Ok:
        return;
    case PdfTextExtractor::Locked:
        throw PdfPasswordError(PdfPasswordError::passwordNeededMessage());
    case PdfTextExtractor::OutOfMemory:
        throw PdfError(PdfFiles::memoryMessage());
    default:
        throw PdfError(PdfFiles::damagedMessage(path));
    }
}
