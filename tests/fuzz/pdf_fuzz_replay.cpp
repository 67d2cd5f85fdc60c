// pdf_fuzz_replay [--memory-mb N] [--verbose] PATH...: runs every PDF tool on each file (folders:
// their files), as the fuzzer does, without it. Under a memory limit (address space, set here with
// setrlimit) an operation must end with its error ("Mémoire insuffisante" when memory runs out)
// or its result. Exit 0 when every tool on every file ended either way.
#include "pdf_fuzz_driver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    bool verbose = false;
    QStringList files;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--verbose")) {
            verbose = true;
        } else if (args[i] == QLatin1String("--memory-mb") && i + 1 < args.size()) {
            const rlim_t bytes = rlim_t(args[++i].toLongLong()) << 20;
            const rlimit limit{bytes, bytes};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                std::perror("setrlimit");
                return 2;
            }
        } else if (QFileInfo(args[i]).isDir()) {
            const QDir dir(args[i]);
            for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
                files << dir.filePath(name);
        } else {
            files << args[i];
        }
    }
    if (files.isEmpty()) {
        std::fprintf(stderr, "usage: pdf_fuzz_replay [--memory-mb N] [--verbose] PATH...\n");
        return 2;
    }
    for (const QString& file : files) {
        QTemporaryDir work;
        if (!work.isValid())
            return 2;
        if (verbose)
            std::printf("== %s\n", QFileInfo(file).fileName().toUtf8().constData());
        PdfFuzzDriver::runAll(file, work.path(), verbose);
    }
    return 0;
}
