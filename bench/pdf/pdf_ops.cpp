// pdf_ops: the PDF tools from the command line, for benchmarks and acceptance checks. It calls
// PdfToolsService and nothing else; on an error it prints the service's message and exits 1.
#include "services/pdf_tools_service.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

// Printed on an unknown command, a wrong number of arguments or a bad placement, each time with
// exit code 2. The conditions in perform must follow these argument lists.
const char* const usage = "usage: pdf_ops merge OUT IN...\n"
                          "       pdf_ops split DIR IN\n"
                          "       pdf_ops protect IN OUT PASSWORD\n"
                          "       pdf_ops unprotect IN OUT PASSWORD\n"
                          "       pdf_ops count IN\n"
                          "       pdf_ops text IN\n"
                          "       pdf_ops txt IN OUT\n"
                          "       pdf_ops docx IN OUT\n"
                          "       pdf_ops recognise IN\n"
                          "       pdf_ops searchable IN OUT\n"
                          "       pdf_ops watermark IN OUT TEXT\n"
                          "       pdf_ops sign IN OUT PNG PAGE:POSITION...\n";

// Writes UTF-8 whatever the locale, and by length, so a null character in extracted text does not
// cut the output.
void print(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Reads the PNG and the placements of `sign` (before any wait: no file object lives across one).
bool signatureArguments(const QStringList& args, QByteArray* png, QList<PdfSignaturePlacement>* placements) {
    // args[3] needs at least four arguments, which perform checks before it calls this.
    QFile file(args[3]);
    if (!file.open(QIODevice::ReadOnly)) {
        print(stderr, QStringLiteral("Impossible de lire l’image %1.\n").arg(args[3]));
        return false;
    }
    *png = file.readAll();
    for (const QString& placement : args.mid(4)) {
        const qsizetype colon = placement.indexOf(':');
        bool ok = false;
        const int page = placement.left(colon).toInt(&ok);
        // The colon needs its own test: without one, left(-1) returns the whole string, so a plain
        // "3" would convert as page 3. The range of the page and the wording of the position are
        // not checked here.
        if (colon < 0 || !ok) {
            print(stderr, QString::fromUtf8(usage));
            return false;
        }
        // "3:abc" becomes page 3 with the position "abc"; a position may itself contain colons, as
        // only the first one splits.
        placements->append(PdfSignaturePlacement(page, placement.mid(colon + 1)));
    }
    return true;
}

// Results are kept in plain locals declared up front: no temporaries live across a wait.
QCoro::Task<int> perform(QStringList args) {
    const PdfToolsService service;
    // value(0) gives an empty string when there are no arguments, which matches no command and
    // ends at the usage text.
    const QString command = args.value(0);
    // Counts the command itself, so IN and OUT make n == 3.
    const qsizetype n = args.size();
    QString output;
    QStringList files;
    QByteArray png;
    QList<PdfSignaturePlacement> placements;
    int count = 0;
    QList<PdfPageText> pages;
    if (command == QLatin1String("merge") && n >= 3) {
        // The output comes first on the command line, because the inputs are the open-ended rest;
        // the service takes them the other way round.
        output = co_await service.mergePdfs(args.mid(2), args[1]);
    } else if (command == QLatin1String("split") && n == 3) {
        // Here too the command line has the target first, DIR then IN, and the call swaps them.
        files = co_await service.splitPdf(args[2], args[1]);
        output = files.join('\n');
    } else if (command == QLatin1String("protect") && n == 4) {
        output = co_await service.protectPdf(args[1], args[2], args[3]);
    } else if (command == QLatin1String("unprotect") && n == 4) {
        output = co_await service.removePassword(args[1], args[2], args[3]);
    } else if (command == QLatin1String("count") && n == 2) {
        count = co_await service.getPageCount(args[1]);
        output = QString::number(count);
    } else if (command == QLatin1String("text") && n == 2) {
        output = co_await service.extractText(args[1]);
        // Extracted text goes out exactly as returned, without the newline the other results get
        // at the end.
        print(stdout, output);
        co_return 0;
    } else if (command == QLatin1String("txt") && n == 3) {
        output = co_await service.saveText(args[1], args[2]);
    } else if (command == QLatin1String("recognise") && n == 2) {
        pages = co_await service.recognisePages(args[1]);
        // A page prints as its number counted from 1, with "* " before it if it was recognised,
        // then its text. The text is the last arg(), so a "%1" inside it is not taken for a
        // placeholder.
        for (const PdfPageText& page : pages)
            output += QStringLiteral("%1%2\n%3\n")
                          .arg(page.recognised ? QStringLiteral("* ") : QString())
                          .arg(page.index + 1)
                          .arg(page.text);
        print(stdout, output);
        co_return 0;
    } else if (command == QLatin1String("searchable") && n == 3) {
        output = co_await service.makeSearchable(args[1], args[2]);
    } else if (command == QLatin1String("docx") && n == 3) {
        output = co_await service.saveWordCompatible(args[1], args[2]);
    } else if (command == QLatin1String("watermark") && n == 4) {
        output = co_await service.addWatermark(args[1], args[2], args[3]);
    } else if (command == QLatin1String("sign") && n >= 4) {
        // A bad image or placement has already printed its own message, so only the code is
        // returned.
        if (!signatureArguments(args, &png, &placements))
            co_return 2;
        output = co_await service.addVisualSignatures(args[1], args[2], placements, png);
    } else {
        print(stderr, QString::fromUtf8(usage));
        co_return 2;
    }
    // Reached by the commands whose result is a path, a list of paths or a count.
    print(stdout, output + '\n');
    co_return 0;
}

// The outermost coroutine: nothing awaits it, so an exception has to be caught here to become a
// message and exit code 1. It takes args by value because its frame outlives the caller's lambda.
QCoro::Task<> drive(QStringList args) {
    int code = 1;
    try {
        code = co_await perform(args);
    } catch (const std::exception& e) {
        print(stderr, QString::fromUtf8(e.what()) + '\n');
        code = 1;
    }
    // Results may still sit in the stdio buffer, so they are pushed out before the loop is told to
    // end.
    std::fflush(stdout);
    QCoreApplication::exit(code);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // Started from the event loop, not directly: exit() has no effect before exec() runs, so a
    // command that finished without waiting would leave the program hanging. The returned task is
    // dropped, and the coroutine carries on by itself.
    QTimer::singleShot(0, &app, [args] { drive(args); });
    return app.exec();
}
