// ocr_ops: the text recognition of a PDF's pages without text, in this process (PdfRecognition), for
// the benchmarks. Writes each page's text to OUT, pages separated by a form feed, and on the standard
// error the pages recognised and the first page's model loading time. Exits 1 with the message on an
// error.
#include "pdf_recognition.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    PdfRecognition::Options options;
    if (args.size() >= 2 && args[0] == QLatin1String("--threads")) {
        options.threads = args[1].toInt();
        args = args.mid(2);
    }
    if (args.size() != 2) {
        std::fputs("usage: ocr_ops [--threads N] IN.pdf OUT.txt\n", stderr);
        return 2;
    }
    try {
        const PdfRecognition::Result result = PdfRecognition::recognise(args[0], options);
        QFile out(args[1]);
        if (!out.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(args[1]));
            return 1;
        }
        int recognised = 0, words = 0;
        for (const PdfRecognition::Page& page : result.pages) {
            if (page.index > 0)
                out.write("\f");
            out.write(page.text.toUtf8());
            recognised += page.recognised ? 1 : 0;
            words += int(page.words.size());
        }
        std::fprintf(stderr, "pages %lld, recognised %d, words %d\n",
                     static_cast<long long>(result.pages.size()), recognised, words);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
