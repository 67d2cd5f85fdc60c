#include "pdf_worker_job.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_job_protocol.h"
#include "pdf/pdf_password_error.h"
#include "pdf_text_jobs.h"

#include <QJsonDocument>

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// The standard output. Progress lines go out at most once every `holdFor`: one said sooner after
// the last is held, and those held go out together when the time has come. A split makes a line
// a page, thousands a second, and a write for each (with the reader woken for each) cost more than
// the page work. Every line still goes out, in order; any other line goes out at once, with those
// held before it. The state is never destroyed: the flusher thread may outlive `run`.
class Output {
public:
    static constexpr std::chrono::milliseconds holdFor{50};

    static Output& instance() {
        static Output* const output = new Output;
        return *output;
    }

    void send(const QByteArray& bytes, bool progress) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const bool wasEmpty = m_pending.isEmpty();
        m_pending += bytes;
        if (!progress) {
            writeOut();
            return;
        }
        if (!wasEmpty)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastProgress >= holdFor) {
            m_lastProgress = now;
            writeOut();
            return;
        }
        if (!m_flusher) {
            m_flusher = true;
            std::thread([this] { flushLoop(); }).detach();
        }
        m_wake.notify_one();
    }

private:
    void writeOut() {
        if (m_pending.isEmpty())
            return;
        std::fwrite(m_pending.constData(), 1, size_t(m_pending.size()), stdout);
        std::fflush(stdout);
        m_pending.clear();
    }

    [[noreturn]] void flushLoop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            const auto due = m_lastProgress + holdFor;
            if (m_pending.isEmpty()) {
                m_wake.wait(lock);
            } else if (std::chrono::steady_clock::now() >= due) {
                m_lastProgress = std::chrono::steady_clock::now();
                writeOut();
            } else {
                m_wake.wait_until(lock, due);
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    QByteArray m_pending;
    std::chrono::steady_clock::time_point m_lastProgress;
    bool m_flusher = false;
};

} // namespace

void PdfWorkerJob::say(const QJsonObject& line) {
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    Output::instance().send(bytes, PdfJobProtocol::isProgressLine(line));
}

int PdfWorkerJob::run(const QJsonObject& job, const Perform& perform) {
    using P = PdfJobProtocol;
    const QString verb = P::verb(job);
    if (verb.isEmpty())
        return P::badJobExitCode;
    try {
        say(P::resultLine(perform(verb, job)));
    } catch (const PdfPasswordError& error) {
        say(P::errorLine(error.message(), true));
    } catch (const PdfError& error) {
        say(P::errorLine(error.message(), false));
    } catch (const std::bad_alloc&) {
        say(P::errorLine(QStringLiteral("Mémoire insuffisante pour traiter ce PDF."), false));
    } catch (...) {
        say(P::errorLine(QStringLiteral("Le traitement du PDF a échoué."), false));
    }
    return 0;
}

QJsonArray PdfWorkerJob::pagesResult(const QList<PdfRecognition::Page>& pages) {
    QJsonArray result;
    for (const PdfRecognition::Page& page : pages)
        result.append(QJsonObject{{QLatin1String("index"), page.index},
                                  {QLatin1String("recognised"), page.recognised},
                                  {QLatin1String("text"), page.text}});
    return result;
}

void PdfWorkerJob::sayRecognition() {
    PdfTextJobs::setRecognitionProgress(
        [](int done, int total) { say(PdfJobProtocol::recognisingLine(done, total)); });
}
