#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;

// One run of the PDF worker process for PdfToolsService: it writes the job to the worker's input,
// reads its lines, tells the progress, ends the worker at its time limit or when cancelled, and
// emits ended() once, whatever happened.
class PdfWorkerRun : public QObject {
    Q_OBJECT
public:
    enum class End { Result, Error, Cancelled, TimedOut, OutOfMemory, Crashed, NotStarted };

    struct Limits {
        std::chrono::milliseconds base;
        std::chrono::milliseconds perPage;
        qint64 inputBytes = 0; // what the inputs weigh: no count of pages above it is believed
        qint64 maxPages = 0;   // nor above this
        std::chrono::milliseconds perRecognisedPage{0};
    };
    // What a progress line tells: pages walked, percent written or pages recognised.
    enum class Phase { Pages, Writing, Recognising };

    PdfWorkerRun(QJsonObject job, Limits limits, QObject* parent = nullptr);
    ~PdfWorkerRun() override;

    // The worker program: in data/ beside the host, beside the running program, or in the build tree.
    static QString program();

    void start();
    void cancel();
    void setProgressHandler(std::function<void(int done, int total, Phase phase)> handler) {
        m_progress = std::move(handler);
    }

    End end() const { return m_end; }
    const QJsonValue& result() const { return m_result; }
    const QString& errorMessage() const { return m_error; }
    bool passwordError() const { return m_password; }
    // The pages done as last told (a split has written that many files).
    int pagesDone() const { return m_done; }
    std::chrono::milliseconds timeLimit() const { return m_limit; }

signals:
    void ended();

private:
    void readLines();
    void handle(const QJsonObject& line);
    void finish(End end);
    void restartDeadline();
    void updateLimit();

    QJsonObject m_job;
    Limits m_limits;
    QProcess* m_process;
    QTimer* m_deadline;
    std::chrono::milliseconds m_limit;
    std::chrono::steady_clock::time_point m_started;
    std::function<void(int, int, Phase)> m_progress;
    qint64 m_pages = 0;       // as last told, for the time limit
    qint64 m_recognising = 0; // the pages to recognise, as told
    QJsonValue m_result;
    QString m_error;
    bool m_password = false;
    bool m_hasResult = false;
    bool m_hasError = false;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_finished = false;
    int m_done = 0;
    End m_end = End::Crashed;
};
