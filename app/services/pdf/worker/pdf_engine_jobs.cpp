// The jobs module (plivora_pdf_jobs): every verb of the worker on the whole engine (qpdf), loaded by
// the worker for any job that the text operations alone cannot do (PdfWorkerTextJob), so that a
// worker that only reads text never loads qpdf.
#include "pdf_engine_jobs.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_job_protocol.h"
#include "pdf_engine.h"
#include "pdf_files.h"
#include "pdf_source.h"
#include "pdf_worker_job.h"

#include <QJsonArray>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

QJsonValue perform(const QString& verb, const QJsonObject& job) {
    using P = PdfJobProtocol;
    const QStringList inputs = P::inputs(job);
    const QString input = inputs.value(0);
    const QString output = job.value(P::outputKey).toString();
    const QString password = job.value(P::passwordKey).toString();
    if (verb == P::merge)
        return PdfEngine::merge(inputs, output);
    if (verb == P::split)
        return QJsonArray::fromStringList(PdfEngine::split(input, output));
    if (verb == P::protect)
        return PdfEngine::protect(input, output, password);
    if (verb == P::removePassword)
        return PdfEngine::removePassword(input, output, password);
    if (verb == P::pageCount)
        return PdfEngine::pageCount(input);
    if (verb == P::text)
        return PdfEngine::text(input);
    if (verb == P::textLayer)
        return PdfEngine::text(input, false);
    if (verb == P::saveText)
        return PdfEngine::saveText(input, output);
    if (verb == P::saveWordCompatible)
        return PdfEngine::saveWordCompatible(input, output);
    if (verb == P::recognise)
        return PdfWorkerJob::pagesResult(PdfEngine::recognisedPages(input));
    if (verb == P::saveSearchable)
        return PdfEngine::saveSearchable(input, output);
    if (verb == P::watermark)
        return PdfEngine::watermark(input, output, job.value(P::textKey).toString());
    if (verb == P::signatures)
        return PdfEngine::signatures(input, output, P::placements(job), P::png(job));
    // Jobs that only the tests of the worker ask for: a worker that dies, hangs, grows or reports.
    if (verb == QLatin1String("test-abort"))
        std::abort();
    if (verb == QLatin1String("test-write-abort")) {
        // Like a library that fails in a destructor once the output is written.
        PdfFiles::writeBytes(output, "%PDF-1.4\n");
        std::abort();
    }
    if (verb == QLatin1String("test-text-hang")) {
        // A text extraction that hangs once its first page is out (as Poppler can on some files).
        PdfEngine::Progress hang;
        hang.pages = [](int, int) {
            for (;;)
                QThread::sleep(1);
        };
        PdfEngine::setProgress(hang);
        return PdfEngine::text(input);
    }
    if (verb == QLatin1String("test-hang")) {
        if (!input.isEmpty())
            PdfEngine::pageCount(input); // opened first: its pages count for the time limit
        for (;;)
            QThread::sleep(1);
    }
    if (verb == QLatin1String("test-allocate")) {
        std::vector<char*> blocks;
        for (int i = 0; i < job.value(QLatin1String("megabytes")).toInt(); ++i) {
            blocks.push_back(new char[1 << 20]);
            std::memset(blocks.back(), 1, 1 << 20);
        }
        for (char* block : blocks)
            delete[] block;
        return 0;
    }
    throw PdfError(QStringLiteral("Opération PDF inconnue."));
}

} // namespace

int plivoraPdfRunEngineJob(const QJsonObject* job) {
    using P = PdfJobProtocol;
    const QString verb = P::verb(*job);
    // The time limit grows with the pages that the inputs' walked trees hold (not what their /Count
    // claims), told as each is opened (by several threads at once: a merge opens its inputs side
    // by side).
    long long walked = 0;
    std::mutex walkedMutex;
    PdfSource::setOpenedHook([&walked, &walkedMutex](long long pages) {
        const std::lock_guard<std::mutex> lock(walkedMutex);
        walked = std::min(P::maxCountedPages, walked + std::clamp<long long>(pages, 0, P::maxCountedPages));
        PdfWorkerJob::say(P::pagesLine(walked));
    });
    // The worker ends after its job: the job's documents are left to the system at the exit.
    PdfSource::setKeptUntilExit(true);

    PdfEngine::Progress progress;
    progress.pages = [](int done, int total) { PdfWorkerJob::say(P::progressLine(done, total)); };
    // A split writes a file per page; its pages are its progress.
    if (verb != P::split)
        progress.writing = [](int percent) { PdfWorkerJob::say(P::writingLine(percent)); };
    PdfEngine::setProgress(progress);
    PdfWorkerJob::sayRecognition();

    int code = P::badJobExitCode;
    try {
        code = PdfWorkerJob::run(*job, perform);
    } catch (...) {
        // Nothing crosses the module's boundary; run has said what went wrong.
    }
    PdfEngine::setProgress({});
    PdfSource::setOpenedHook({});
    return code;
}
