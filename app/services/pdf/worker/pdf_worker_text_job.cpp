/*
 * Refuses a job or carries it out, in that order. The verb, the number of inputs and the vouching
 * are checked in turn, and a refusal returns before any line is written, so the caller can still
 * pass the job on whole. After that the page total is said, the progress callbacks are set, and
 * PdfWorkerJob::run turns the lambda's value or exception into the closing line.
 */
#include "pdf_worker_text_job.h"

#include "pdf/pdf_job_protocol.h"
#include "pdf_text_jobs.h"
#include "pdf_worker_job.h"

#include <algorithm>

std::optional<int> PdfWorkerTextJob::run(const QJsonObject& job) {
    using P = PdfJobProtocol;
    const QString verb = P::verb(job);
    if (verb != P::pageCount && verb != P::text && verb != P::textLayer && verb != P::saveText &&
        verb != P::saveWordCompatible && verb != P::recognise)
        return std::nullopt;
    const QStringList inputs = P::inputs(job);
    if (inputs.size() != 1)
        return std::nullopt;
    const std::optional<PdfTextJobs::Document> document = PdfTextJobs::vouchedFor(inputs.first());
    if (!document)
        return std::nullopt;

    // The time limit grows with the pages of the walked tree, as for a document that the engine opens.
    PdfWorkerJob::say(P::pagesLine(std::clamp<long long>(document->pages, 0, P::maxCountedPages)));
    PdfTextJobs::setProgress([](int done, int total) { PdfWorkerJob::say(P::progressLine(done, total)); });
    PdfWorkerJob::sayRecognition();
    const QString output = job.value(P::outputKey).toString();
    // The lambda is called before run returns, so it may hold the locals by reference.
    const int code = PdfWorkerJob::run(job, [&](const QString&, const QJsonObject&) -> QJsonValue {
        if (verb == P::pageCount)
            return int(std::min<long long>(document->pages, std::numeric_limits<int>::max()));
        if (verb == P::text || verb == P::textLayer)
            return PdfTextJobs::text(*document, verb == P::text);
        if (verb == P::recognise)
            return PdfWorkerJob::pagesResult(PdfTextJobs::recognisedPages(*document));
        if (verb == P::saveText)
            return PdfTextJobs::saveText(*document, output);
        // Only saveWordCompatible is left here: a verb added to the filter above without its own
        // branch would also land on this line.
        return PdfTextJobs::saveWordCompatible(*document, output);
    });
    PdfTextJobs::setProgress({});
    return code;
}
