#pragma once

#include <QByteArray>
#include <QJsonObject>

// One job of the PDF worker: the job object read from the standard input, its work done with the
// PDF engine, and every line it says written to the standard output (JSON, one object a line;
// progress lines go out together, at most 50 ms after they are said):
//   {"pages": N}                      the pages of the input(s), as far as they can be counted cheaply
//   {"progress": k, "total": n}       k of n pages walked (n 0 when not known)
//   {"writing": p}                    p percent of the output written
//   {"result": value}                 the operation's value (text, list of texts or number)
//   {"error": text, "password": bool} the operation's failure, a French sentence
class PdfWorkerJob {
public:
    // The exit code of a worker that ended its job because its memory passed the job's limit.
    static constexpr int memoryExitCode = 3;
    // The exit code of a job that could not be read.
    static constexpr int badJobExitCode = 2;

    // Runs the job and returns the process's exit code.
    static int run(const QJsonObject& job);
    static void say(const QJsonObject& line);
};
