#pragma once

#include <QByteArray>
#include <QJsonObject>

// One job of the PDF worker: the job object read from the standard input, its work done with the
// PDF engine, and every line it says written to the standard output (the lines of PdfJobProtocol;
// progress lines go out together, at most 50 ms after they are said).
class PdfWorkerJob {
public:
    // Runs the job and returns the process's exit code (PdfJobProtocol's).
    static int run(const QJsonObject& job);
    static void say(const QJsonObject& line);
};
