#pragma once

#include "pdf/pdf_signature_placement.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>

// What PdfToolsService's runs (services/pdf_worker_run) and plivora-pdf-worker say to each other,
// written once for both. The job is one JSON object on the worker's standard input:
//   {"verb": v, "inputs": [path, ...], "output": path, "memoryLimit": bytes, "temporaryFolder": path, ...}
// with "password" (protect, removePassword), "text" (watermark), "placements" and "png" (signatures).
// The worker answers with JSON lines on its standard output, one object a line:
//   {"pages": N}                      the pages of the inputs' walked page trees opened so far (at most
//                                     maxCountedPages), again as each input is opened
//   {"progress": k, "total": n}       k of n pages walked (n 0 when not known)
//   {"writing": p}                    p percent of the output written
//   {"recognising": k, "total": n}    k of the n pages without text recognised so far (told with
//                                     k 0 once n is known: the time limit grows with n)
//   {"result": value}                 the operation's value (text, list of texts or number)
//   {"error": text, "password": bool} the operation's failure, a French sentence
// and exits with 0 once it has said its result or its error.
class PdfJobProtocol {
public:
    // The verbs.
    static constexpr QLatin1String merge{"merge"};
    static constexpr QLatin1String split{"split"};
    static constexpr QLatin1String protect{"protect"};
    static constexpr QLatin1String removePassword{"removePassword"};
    static constexpr QLatin1String pageCount{"pageCount"};
    static constexpr QLatin1String text{"text"};
    // The pages' own text only, never recognised (as "text" gives it for a PDF whose pages all have some).
    static constexpr QLatin1String textLayer{"textLayer"};
    static constexpr QLatin1String saveText{"saveText"};
    static constexpr QLatin1String saveWordCompatible{"saveWordCompatible"};
    static constexpr QLatin1String watermark{"watermark"};
    static constexpr QLatin1String signatures{"signatures"};
    // Each page's text, recognised where the page has no text of its own: a list of
    // {"index": i, "recognised": bool, "text": t}.
    static constexpr QLatin1String recognise{"recognise"};
    // A copy of the input with an invisible layer of the recognised text over each page without text.
    static constexpr QLatin1String saveSearchable{"saveSearchable"};

    // The keys of a job.
    static constexpr QLatin1String verbKey{"verb"};
    static constexpr QLatin1String inputsKey{"inputs"};
    static constexpr QLatin1String outputKey{"output"};
    static constexpr QLatin1String passwordKey{"password"};
    static constexpr QLatin1String textKey{"text"};
    static constexpr QLatin1String memoryLimitKey{"memoryLimit"};
    // A folder of the job's own, made and removed by the service: every temporary file of the job
    // (ours and the libraries') goes there, so that a worker killed at any point leaves none behind.
    static constexpr QLatin1String temporaryFolderKey{"temporaryFolder"};

    // The most pages that a "pages" line tells (the sum of the inputs' saturates there).
    static constexpr qint64 maxCountedPages = 1000000;

    // The exit code of a job that could not be read.
    static constexpr int badJobExitCode = 2;
    // The exit code of a worker that ended its job because its memory passed the job's limit.
    static constexpr int memoryExitCode = 3;

    // A job of `verb` on `inputs`, with its output when there is one.
    static QJsonObject job(QLatin1String verb, const QStringList& inputs, const QString& output = {});
    static QString verb(const QJsonObject& job);
    static QStringList inputs(const QJsonObject& job);
    // The placements and the PNG image of a signatures job.
    static void setSignatures(QJsonObject& job, const QList<PdfSignaturePlacement>& placements,
                              const QByteArray& png);
    static QList<PdfSignaturePlacement> placements(const QJsonObject& job);
    static QByteArray png(const QJsonObject& job);

    // One line of the worker's answer, as read.
    struct Line {
        enum class Kind { Pages, Progress, Writing, Recognising, Result, Error, Unknown };
        Kind kind = Kind::Unknown;
        qint64 number = 0; // the pages (Pages), the pages walked (Progress), the percent written
                           // (Writing) or the pages recognised (Recognising)
        int total = 0;     // the pages to walk (Progress; 0 when not known) or to recognise (Recognising)
        QJsonValue result;
        QString error;
        bool password = false; // the error is one of a missing or wrong password
    };
    static QJsonObject pagesLine(qint64 pages);
    static QJsonObject progressLine(qint64 done, qint64 total);
    static QJsonObject writingLine(int percent);
    static QJsonObject recognisingLine(qint64 done, qint64 total);
    static QJsonObject resultLine(const QJsonValue& value);
    static QJsonObject errorLine(const QString& message, bool password);
    static bool isProgressLine(const QJsonObject& line);
    static Line read(const QJsonObject& line);
};
