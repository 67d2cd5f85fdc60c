#include "pdf_text_jobs.h"

#include "pdf/pdf_error.h"
#include "pdf_files.h"
#include "pdf_text_module.h"
#include "pdf_word_package.h"

#include <QDateTime>

#include <limits>

namespace {

std::function<void(int, int)>& progress() {
    static std::function<void(int, int)> pages;
    return pages;
}

// Calls `onPage` with each page's text in order, as it is extracted, and tells the progress hook
// of every page handed over.
void eachPageText(const PdfTextJobs::Document& document, const std::function<void(const QString&)>& onPage) {
    const int pages = int(std::min<long long>(document.pages, std::numeric_limits<int>::max()));
    int done = 0;
    PdfTextModule::pageTexts(document.path, document.readPath, document.bytes, pages,
                             [&](const QString& text) {
                                 onPage(text);
                                 ++done;
                                 if (progress())
                                     progress()(done, pages);
                             });
}

} // namespace

std::optional<PdfTextJobs::Document> PdfTextJobs::vouchedFor(const QString& path) {
    try {
        if (!PdfFiles::looksLikePdf(PdfFiles::readStart(path, 1024)))
            return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt; // unreadable: the engine says so in its own words
    }
    const long long pages = PdfTextModule::plainPageTreePages(path);
    if (pages < 0)
        return std::nullopt;
    return Document{path, path, QByteArray(), pages};
}

void PdfTextJobs::setProgress(std::function<void(int, int)> pages) {
    progress() = std::move(pages);
}

QString PdfTextJobs::text(const Document& document) {
    QString joined;
    bool first = true;
    eachPageText(document, [&](const QString& page) {
        if (!first)
            joined += QStringLiteral("\r\n");
        joined += page;
        first = false;
    });
    return joined;
}

QString PdfTextJobs::saveText(const Document& document, const QString& outputPath) {
    // Each page's text goes to the file as it comes.
    PdfFiles::writeAtomically(outputPath, [&](QIODevice& device) {
        bool first = true;
        eachPageText(document, [&](const QString& page) {
            const QByteArray bytes = (first ? QString() : QStringLiteral("\r\n")).toUtf8() + page.toUtf8();
            first = false;
            if (device.write(bytes) != bytes.size())
                throw PdfError(
                    QStringLiteral("Impossible d’écrire le fichier %1.").arg(PdfFiles::quoted(outputPath)));
        });
    });
    return outputPath;
}

QString PdfTextJobs::saveWordCompatible(const Document& document, const QString& outputPath) {
    const QString content = text(document);
    PdfFiles::writeBytes(outputPath, PdfWordPackage::build(content, QDateTime::currentDateTime()));
    return outputPath;
}
