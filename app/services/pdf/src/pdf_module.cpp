/*
 * Finds a function by trying a list of library paths in order until one yields the symbol. Nothing
 * is remembered between calls: each one walks the list again, so a caller that needs the function
 * often should keep the pointer.
 */
#include "pdf_module.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>
#include <QStringList>

Q_LOGGING_CATEGORY(lcPdf, "plivora.pdf", QtCriticalMsg)

QFunctionPointer PdfModule::resolve(const char* name, const char* symbol) {
    const QLatin1String module(name);
    QStringList candidates;
    // applicationDirPath needs the application object; without one, the two folders beside the
    // program are left out.
    if (QCoreApplication::instance())
        candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data/")) + module
                   // The PDF worker runs from data/ itself.
                   << QDir(QCoreApplication::applicationDirPath()).filePath(module);
#ifdef PLIVORA_PDF_MODULE_DIR
    candidates << QDir(QStringLiteral(PLIVORA_PDF_MODULE_DIR)).filePath(module);
#endif
    candidates << module;
    for (const QString& candidate : candidates) {
        // Kept loaded for the life of the process: the function is called again later.
        auto* library = new QLibrary(candidate);
        // A library that loads but lacks the symbol counts as a miss, and the next candidate is
        // tried.
        if (QFunctionPointer function = library->resolve(symbol))
            return function;
        qCDebug(lcPdf) << "module not loaded from" << candidate << library->errorString();
        delete library;
    }
    return nullptr;
}
