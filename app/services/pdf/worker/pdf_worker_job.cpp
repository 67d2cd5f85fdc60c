#include "pdf_worker_job.h"

#include "pdf/pdf_error.h"
#include "pdf/pdf_job_protocol.h"
#include "pdf/pdf_password_error.h"
#include "pdf_engine.h"
#include "pdf_files.h"
#include "pdf_source.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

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
    if (verb == P::saveText)
        return PdfEngine::saveText(input, output);
    if (verb == P::saveWordCompatible)
        return PdfEngine::saveWordCompatible(input, output);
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

int PdfWorkerJob::run(const QJsonObject& job) {
    using P = PdfJobProtocol;
    const QString verb = P::verb(job);
    if (verb.isEmpty())
        return P::badJobExitCode;
    // The time limit grows with the pages that the inputs' walked trees hold (not what their /Count
    // claims), told as each is opened (by several threads at once: a merge opens its inputs side
    // by side).
    long long walked = 0;
    std::mutex walkedMutex;
    PdfSource::setOpenedHook([&walked, &walkedMutex](long long pages) {
        const std::lock_guard<std::mutex> lock(walkedMutex);
        walked = std::min(P::maxCountedPages, walked + std::clamp<long long>(pages, 0, P::maxCountedPages));
        say(P::pagesLine(walked));
    });
    // The worker ends after its job: the job's documents are left to the system at the exit.
    PdfSource::setKeptUntilExit(true);

    PdfEngine::Progress progress;
    progress.pages = [](int done, int total) { say(P::progressLine(done, total)); };
    // A split writes a file per page; its pages are its progress.
    if (verb != P::split)
        progress.writing = [](int percent) { say(P::writingLine(percent)); };
    PdfEngine::setProgress(progress);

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
    PdfEngine::setProgress({});
    PdfSource::setOpenedHook({});
    return 0;
}
