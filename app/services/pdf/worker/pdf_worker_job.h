#pragma once

#include "pdf_recognition.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>

#include <functional>

// One job of the PDF worker: the job object read from the standard input, its work done by
// `perform`, and every line it says written to the standard output (the lines of PdfJobProtocol;
// progress lines go out together, at most 50 ms after they are said).
class PdfWorkerJob {
public:
    // The job's result (its verb and the job given); what it throws becomes the job's error line.
    using Perform = std::function<QJsonValue(const QString& verb, const QJsonObject& job)>;
    // Runs the job and returns the process's exit code (PdfJobProtocol's).
    static int run(const QJsonObject& job, const Perform& perform);
    static void say(const QJsonObject& line);
    // The result of a recognise job: [{"index": i, "recognised": bool, "text": t}, ...].
    static QJsonArray pagesResult(const QList<PdfRecognition::Page>& pages);
    // Says the recognition's progress lines (PdfJobProtocol::recognisingLine) from now on.
    static void sayRecognition();
};
