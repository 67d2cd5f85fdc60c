// plivora-pdf-worker: runs the one PDF job written on its standard input and tells its progress and
// its result on its standard output (see PdfWorkerJob). PdfToolsService starts one per job and ends
// it when the job is cancelled or passes its time limit; the worker ends itself when its memory
// passes the job's limit.
#include "pdf_worker_job.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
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
                _exit(PdfWorkerJob::memoryExitCode);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();
#else
    (void)limit;
#endif
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly))
        return PdfWorkerJob::badJobExitCode;
    QJsonParseError error{};
    const QJsonDocument job = QJsonDocument::fromJson(input.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !job.isObject())
        return PdfWorkerJob::badJobExitCode;
    watchMemory(job.object().value(QLatin1String("memoryLimit")).toInteger());
    return PdfWorkerJob::run(job.object());
}
