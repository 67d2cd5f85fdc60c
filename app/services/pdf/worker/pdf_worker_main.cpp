// plivora-pdf-worker: runs the one PDF job written on its standard input and tells its progress and
// its result on its standard output (see PdfJobProtocol): a text job on a file that the text module
// vouches for by itself (PdfWorkerTextJob), any other with the jobs module (the whole engine).
// PdfToolsService starts one per job and ends it when the job is cancelled or passes its time limit; the
// worker ends itself when its memory passes the job's limit.
#include "pdf/pdf_error.h"
#include "pdf/pdf_job_protocol.h"
#include "pdf_module.h"
#include "pdf_worker_job.h"
#include "pdf_worker_text_job.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Ends the process as soon as its peak resident memory reaches `limit` bytes. A peak is what the
// system keeps, so a short burst between two looks is seen as well.
void watchMemory(long long limit) {
#ifdef Q_OS_UNIX
    if (limit <= 0)
        return;
    std::thread([limit] {
        for (;;) {
            rusage usage{};
            if (getrusage(RUSAGE_SELF, &usage) == 0 && (long long)usage.ru_maxrss * 1024 >= limit)
                _exit(PdfJobProtocol::memoryExitCode);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();
#else
    (void)limit;
#endif
}

// qpdf's writer holds each stream in a buffer of its own while it writes it (a scanned page's
// image: about 1 MB). With the allocator's defaults every such buffer is mapped fresh (or the heap
// grown) and given back to the system when freed, so that each stream costs page faults on every
// page of it: most of a scan merge's time. Freed memory up to 32 MB is kept for the next stream
// instead; the peak stays what the largest streams need.
void keepFreedMemory() {
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 32 << 20);
#endif
}

// Every temporary file of the job (QDir::temp() of ours, and the libraries' own) goes to the job's
// folder, which the service removes when the job ends.
void useTemporaryFolder(const QString& folder) {
    if (folder.isEmpty())
        return;
#ifdef Q_OS_WIN
    qputenv("TMP", folder.toLocal8Bit());
    qputenv("TEMP", folder.toLocal8Bit());
#else
    qputenv("TMPDIR", QFile::encodeName(folder));
#endif
}

// Ends the process once its job is done: every line is out (the last one, the result or the error,
// goes out with those held before it), and what the job leaves (its documents, the libraries'
// state, the modules) is the system's to take back. Running the destructors and unloading the
// modules instead took a millisecond or more of every job.
[[noreturn]] void endNow(int code) {
    std::fflush(stdout);
    std::_Exit(code);
}

} // namespace

int main(int argc, char** argv) {
    keepFreedMemory();
    QCoreApplication app(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return PdfJobProtocol::badJobExitCode;
    QJsonParseError error{};
    const QJsonDocument job = QJsonDocument::fromJson(input.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !job.isObject())
        return PdfJobProtocol::badJobExitCode;
    watchMemory(job.object().value(PdfJobProtocol::memoryLimitKey).toInteger());
    useTemporaryFolder(job.object().value(PdfJobProtocol::temporaryFolderKey).toString());
    const QJsonObject jobObject = job.object();
    if (const std::optional<int> code = PdfWorkerTextJob::run(jobObject))
        endNow(*code);
    // Every other job needs the whole engine, in the jobs module (qpdf), loaded only now.
    using Entry = int (*)(const QJsonObject*);
    if (const auto entry =
            reinterpret_cast<Entry>(PdfModule::resolve("plivora_pdf_jobs", "plivoraPdfRunEngineJob")))
        endNow(entry(&jobObject));
    return PdfWorkerJob::run(jobObject, [](const QString&, const QJsonObject&) -> QJsonValue {
        throw PdfError(
            QStringLiteral("Les outils PDF ne sont pas disponibles (module plivora_pdf_jobs introuvable)."));
    });
}
