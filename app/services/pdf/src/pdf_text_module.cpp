#include "pdf_text_module.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_password_error.h"
#include "pdf_source.h"
#include "pdf_text_extractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPdf)

namespace {

using Entry = int (*)(const QByteArray*, QStringList*, PdfTextExtractor::Progress, void*);

const char* const moduleName = "plivora_pdf_text";

Entry loadEntry() {
    QStringList candidates;
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/")) +
                          QLatin1String(moduleName)
                   // The PDF worker runs from data/ itself.
                   << QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(moduleName));
#ifdef PLIVORA_PDF_TEXT_BUILD_DIR
    candidates << QDir(QStringLiteral(PLIVORA_PDF_TEXT_BUILD_DIR)).filePath(QLatin1String(moduleName));
#endif
    candidates << QLatin1String(moduleName);
    for (const QString& candidate : candidates) {
        // Kept loaded for the life of the process: the entry point is called again later.
        auto* library = new QLibrary(candidate);
        if (auto entry = reinterpret_cast<Entry>(library->resolve("plivoraPdfPageTextsWithProgress")))
            return entry;
        qCDebug(lcPdf) << "text module not loaded from" << candidate << library->errorString();
        delete library;
    }
    return nullptr;
}

void reportPages(void* context, int done, int total) {
    (*static_cast<const std::function<void(int, int)>*>(context))(done, total);
}

} // namespace

QStringList PdfTextModule::pageTexts(const QByteArray& bytes, const QString& path,
                                     const std::function<void(int, int)>& progress) {
    static const Entry entry = loadEntry();
    if (!entry)
        throw PdfError(QStringLiteral("L’extraction du texte n’est pas disponible (module %1 introuvable).")
                           .arg(QLatin1String(moduleName)));
    QStringList texts;
    switch (entry(&bytes, &texts, progress ? reportPages : nullptr,
                  const_cast<std::function<void(int, int)>*>(&progress))) {
    case PdfTextExtractor::Ok:
        return texts;
    case PdfTextExtractor::Locked:
        throw PdfPasswordError(PdfPasswordError::passwordNeededMessage());
    case PdfTextExtractor::OutOfMemory:
        throw PdfError(QStringLiteral("Mémoire insuffisante pour traiter ce PDF."));
    default:
        throw PdfError(PdfSource::damagedMessage(path));
    }
}
