#include "pdf_text_jobs.h"

#include "pdf/pdf_error.h"
#include "pdf_files.h"
#include "pdf_ocr_module.h"
#include "pdf_text_module.h"
#include "pdf_word_package.h"

#include <QDateTime>
#include <QDir>
#include <QFileDevice>
#include <QLoggingCategory>
#include <QTemporaryFile>

#include <limits>

Q_DECLARE_LOGGING_CATEGORY(lcPdf)

namespace {

struct Hooks {
    std::function<void(int, int)> pages;
    std::function<void(int, int)> recognising;
};

Hooks& hooks() {
    static Hooks current;
    return current;
}

// Calls `onPage` with each page's text layer in order, as it is extracted, and tells the progress
// hook of every page handed over. Returns the pages without text (see PdfRecognition::withoutText).
int eachPageText(const PdfTextJobs::Document& document, const std::function<void(const QString&)>& onPage) {
    const int pages = int(std::min<long long>(document.pages, std::numeric_limits<int>::max()));
    const int minCharacters = PdfRecognition::Options().minCharacters;
    int done = 0;
    int withoutText = 0;
    PdfTextModule::pageTexts(document.path, document.readPath, document.bytes, pages,
                             [&](const QString& text) {
                                 if (PdfRecognition::withoutText(text, minCharacters))
                                     ++withoutText;
                                 onPage(text);
                                 ++done;
                                 if (hooks().pages)
                                     hooks().pages(done, pages);
                             });
    return withoutText;
}

// Whether pages without text can be recognised here: the recogniser and its language data found.
// Without them, the text operations keep what the text layer holds.
bool recogniserFound() {
    try {
        PdfOcrModule::check(PdfOcrModule::dataFolder());
        return true;
    } catch (const PdfError& error) {
        qCDebug(lcPdf) << "no text recognition:" << error.message();
        return false;
    }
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
    hooks().pages = std::move(pages);
}

void PdfTextJobs::setRecognitionProgress(std::function<void(int, int)> pages) {
    hooks().recognising = std::move(pages);
}

QList<PdfRecognition::Page> PdfTextJobs::recognisedPages(const Document& document) {
    // The recogniser reads a file: a copy repaired in memory is written to one first (in the job's
    // temporary folder).
    QTemporaryFile copy(QDir::temp().filePath(QStringLiteral("plivora-recognition-XXXXXX.pdf")));
    QString readPath = document.readPath;
    if (!document.bytes.isEmpty()) {
        if (!copy.open() || copy.write(document.bytes) != document.bytes.size() || !copy.flush())
            throw PdfError(PdfFiles::memoryMessage());
        readPath = copy.fileName();
    }
    PdfRecognition::Options options;
    options.pageLimit = int(std::min<long long>(document.pages, std::numeric_limits<int>::max()));
    options.shownPath = document.path;
    return PdfRecognition::recognise(readPath, options,
                                     [](int done, int total) {
                                         if (hooks().recognising)
                                             hooks().recognising(done, total);
                                     })
        .pages;
}

QString PdfTextJobs::text(const Document& document, bool recognise) {
    QString joined;
    bool first = true;
    auto add = [&](const QString& page) {
        if (!first)
            joined += QStringLiteral("\r\n");
        joined += page;
        first = false;
    };
    if (eachPageText(document, add) > 0 && recognise && recogniserFound()) {
        joined.clear();
        first = true;
        for (const PdfRecognition::Page& page : recognisedPages(document))
            add(page.text);
    }
    return joined;
}

QString PdfTextJobs::saveText(const Document& document, const QString& outputPath) {
    // Each page's text goes to the file as it comes.
    PdfFiles::writeAtomically(outputPath, [&](QIODevice& device) {
        bool first = true;
        auto add = [&](const QString& page) {
            const QByteArray bytes = (first ? QString() : QStringLiteral("\r\n")).toUtf8() + page.toUtf8();
            first = false;
            if (device.write(bytes) != bytes.size())
                throw PdfError(
                    QStringLiteral("Impossible d’écrire le fichier %1.").arg(PdfFiles::quoted(outputPath)));
        };
        // A document with a text layer on every page is written in one pass; one with scans is
        // written again from the start with their recognised text.
        auto* file = qobject_cast<QFileDevice*>(&device);
        if (eachPageText(document, add) > 0 && file && recogniserFound()) {
            const QList<PdfRecognition::Page> pages = recognisedPages(document);
            if (!file->seek(0) || !file->resize(0))
                throw PdfError(
                    QStringLiteral("Impossible d’écrire le fichier %1.").arg(PdfFiles::quoted(outputPath)));
            first = true;
            for (const PdfRecognition::Page& page : pages)
                add(page.text);
        }
    });
    return outputPath;
}

QString PdfTextJobs::saveWordCompatible(const Document& document, const QString& outputPath) {
    const QString content = text(document);
    PdfFiles::writeBytes(outputPath, PdfWordPackage::build(content, QDateTime::currentDateTime()));
    return outputPath;
}
