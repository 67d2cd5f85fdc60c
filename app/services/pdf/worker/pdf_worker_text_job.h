#pragma once

#include <QJsonObject>

#include <optional>

// The jobs that the worker does without the engine's qpdf part: the page count and the text
// operations (text, saveText, saveWordCompatible, recognise) on a file that the text module vouches for as it
// stands (PdfTextJobs::vouchedFor). Any other job, or such a job on a file that needs the engine's
// checks and repairs, goes to the jobs module.
class PdfWorkerTextJob {
public:
    // Runs the job and returns the worker's exit code when it is one of those; nullopt, having said
    // nothing, when it is not.
    static std::optional<int> run(const QJsonObject& job);
};
