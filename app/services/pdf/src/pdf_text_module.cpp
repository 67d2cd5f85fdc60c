#include "pdf_text_module.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf_module.h"
#include "pdf_source.h"
#include "pdf_text_extractor.h"

#include <exception>

namespace {

using Entry = int (*)(const QString*, const QByteArray*, int, PdfTextExtractor::PageSink, void*);

const char* const moduleName = "plivora_pdf_text";

} // namespace

void PdfTextModule::pageTexts(const QString& path, const QString& readPath, const QByteArray& bytes,
                              int pageLimit, const std::function<void(const QString&)>& onPage) {
    static const auto entry =
        reinterpret_cast<Entry>(PdfModule::resolve(moduleName, "plivoraPdfPageTextsInOrder"));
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
    const int status = entry(&readPath, &bytes, pageLimit, sink, &context);
    if (context.failure)
        std::rethrow_exception(context.failure);
    switch (status) {
    case PdfTextExtractor::Ok:
        return;
    case PdfTextExtractor::Locked:
        throw PdfPasswordError(PdfPasswordError::passwordNeededMessage());
    case PdfTextExtractor::OutOfMemory:
        throw PdfError(PdfSource::memoryMessage());
    default:
        throw PdfError(PdfSource::damagedMessage(path));
    }
}
