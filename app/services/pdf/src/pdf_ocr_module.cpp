/*
 * Calls text recognition through two functions looked up in a module at run time. check and
 * recognise take the same path: fetch the function, refuse a null one, call it, and let throwFor
 * turn its status into a PdfError. The pair of pointers is the only state kept here.
 */
#include "pdf_ocr_module.h"

#include "pdf/pdf_error.h"
#include "pdf_files.h"
#include "pdf_module.h"

namespace {

using CheckEntry = int (*)(const QString*);
using RecogniseEntry = int (*)(const QString*, const PdfOcrRecogniser::Image*, PdfOcrRecogniser::Result*);

const char* const moduleName = "plivora_pdf_ocr";

struct Entries {
    CheckEntry check = nullptr;
    RecogniseEntry recognise = nullptr;
};

const Entries& entries() {
    // Looked up once for the process, a null included, so the module must be in place before the
    // first call.
    static const Entries loaded{
        reinterpret_cast<CheckEntry>(PdfModule::resolve(moduleName, "plivoraPdfOcrCheck")),
        reinterpret_cast<RecogniseEntry>(PdfModule::resolve(moduleName, "plivoraPdfOcrRecognise"))};
    return loaded;
}

[[noreturn]] void unavailable() {
    throw PdfError(QStringLiteral("La reconnaissance du texte n’est pas disponible (module %1 introuvable).")
                       .arg(QLatin1String(moduleName)));
}

// Returns only for Ok, so the code after a call may count on success; a status without a case of
// its own gets the general message.
void throwFor(int status) {
    switch (status) {
    case PdfOcrRecogniser::Ok:
        return;
    case PdfOcrRecogniser::NoFrenchData:
        throw PdfError(QStringLiteral("Les données de langue de la reconnaissance du texte (français) sont "
                                      "introuvables."));
    case PdfOcrRecogniser::NoEnglishData:
        throw PdfError(QStringLiteral("Les données de langue de la reconnaissance du texte (anglais) sont "
                                      "introuvables."));
    case PdfOcrRecogniser::OutOfMemory:
        throw PdfError(PdfFiles::memoryMessage());
    default:
        throw PdfError(QStringLiteral("La reconnaissance du texte a échoué."));
    }
}

} // namespace

QString PdfOcrModule::dataFolder() {
    return qEnvironmentVariable("PLIVORA_TESSDATA");
}

void PdfOcrModule::check(const QString& folder) {
    // Only the function needed is tested, so check can work even when the other one is missing.
    const CheckEntry entry = entries().check;
    if (!entry)
        unavailable();
    throwFor(entry(&folder));
}

PdfOcrRecogniser::Result PdfOcrModule::recognise(const QString& folder,
                                                 const PdfOcrRecogniser::Image& image) {
    const RecogniseEntry entry = entries().recognise;
    if (!entry)
        unavailable();
    PdfOcrRecogniser::Result result;
    // On a failure this throws before the return, so a partly filled result never reaches the
    // caller.
    throwFor(entry(&folder, &image, &result));
    return result;
}
