/*
 * Feeds one PDF to the PdfEngine operations in turn and decides what counts as a failure. Each
 * operation runs inside attempt(), which accepts a result or a PdfError and aborts the process on
 * any other exception. An operation that ends in a PdfError does not stop the next one. The
 * fuzzer's entry point stores its bytes in a temporary file, because the engine works on paths,
 * and hands that file to the same sequence.
 */
#include "pdf_fuzz_driver.h"

#include "pdf/pdf_error.h"
#include "pdf_engine.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

namespace {

// A 2 x 2 RGBA PNG for the signature.
QByteArray signaturePng() {
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAEUlEQVR4nGMQ0VjwH4QZYAwAPG"
                                  "wHbek1H9AAAAAASUVORK5CYII=");
}

// The work is passed as a function so that it runs inside the try block. Handlers are tried from
// top to bottom, so PdfError stands before the general ones that abort.
void attempt(const char* tool, bool verbose, const std::function<QString()>& work) {
    try {
        const QString result = work();
        if (verbose)
            std::printf("%s: ok %s\n", tool, result.left(80).toUtf8().constData());
    } catch (const PdfError& e) {
        if (verbose)
            std::printf("%s: error %s\n", tool, e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: unexpected exception: %s\n", tool, e.what());
        std::abort();
    } catch (...) {
        std::fprintf(stderr, "%s: unexpected exception\n", tool);
        std::abort();
    }
    // Printed lines are pushed out after each tool; if the next one crashes, the output still
    // shows how far the run came.
    std::fflush(stdout);
}

} // namespace

void PdfFuzzDriver::runAll(const QString& in, const QString& workFolder, bool verbose) {
    const QDir work(workFolder);
    auto out = [&](const char* name) { return work.filePath(QLatin1String(name)); };
    attempt("count", verbose, [&] { return QString::number(PdfEngine::pageCount(in)); });
    // What the worker counts for a merge's progress.
    attempt("pages", verbose, [&] { return QString::number(PdfEngine::claimedPages({in, in}, 1000000)); });
    attempt("text", verbose, [&] { return QString::number(PdfEngine::text(in).size()) + " characters"; });
    attempt("txt", verbose, [&] { return PdfEngine::saveText(in, out("out.txt")); });
    attempt("docx", verbose, [&] { return PdfEngine::saveWordCompatible(in, out("out.docx")); });
    // The input is merged with itself, so one file supplies both sources.
    attempt("merge", verbose, [&] { return PdfEngine::merge({in, in}, out("merged.pdf")); });
    attempt("split", verbose,
            [&] { return QString::number(PdfEngine::split(in, out("split")).size()) + " files"; });
    attempt("protect", verbose,
            [&] { return PdfEngine::protect(in, out("locked.pdf"), QStringLiteral("secret")); });
    // Reads the original input, not the locked.pdf made just above, so its outcome does not depend
    // on whether protect succeeded.
    attempt("unprotect", verbose,
            [&] { return PdfEngine::removePassword(in, out("unlocked.pdf"), QStringLiteral("secret")); });
    attempt("watermark", verbose,
            [&] { return PdfEngine::watermark(in, out("watermark.pdf"), QStringLiteral("Confidentiel")); });
    attempt("sign", verbose, [&] {
        return PdfEngine::signatures(in, out("signed.pdf"),
                                     {PdfSignaturePlacement(1, QStringLiteral("bas-droite")),
                                      PdfSignaturePlacement(2, QStringLiteral("haut-gauche"))},
                                     signaturePng());
    });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A fresh folder for each input, removed with its contents on return, keeps the output of one
    // run from reaching the next.
    QTemporaryDir work;
    if (!work.isValid())
        return 0;
    const QString input = work.filePath(QStringLiteral("input.pdf"));
    QFile file(input);
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    // Closing flushes the buffered bytes; the tools open the file again by its path and must find
    // it complete.
    file.close();
    PdfFuzzDriver::runAll(input, work.path(), false);
    return 0;
}
