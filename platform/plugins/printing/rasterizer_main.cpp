// plivora-rasterizer: the printing plug-in's drawing of PDF pages, in a process of its own so that a
// PDF that crashes, hangs or exhausts the renderer ends one job and never the program. The job is the
// first line of its standard input (JSON); a later line "cancel", or the end of the input (the plug-in
// went away), stops it before its next page. It tells what it does on its standard output, one JSON
// object a line:
//   {"pageCount": n}                 the pages of the PDF ("pages" jobs)
//   {"written": k}                   the pages up to k are written, in page order (a job with a
//                                    "firstPage" draws from that page on and keeps those before it)
//   {"result": {...}}                the end: {"written", "pageCount", "error"} or {"width", "height"}
//   {"error": text}                  a job that could not be read or done, a French sentence
// It ends itself when its memory passes the job's limit (exit code 3).
#include "pdf_page_drawing.h"
#include "pdf_rasterizer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

constexpr int kMemoryExitCode = 3;
constexpr int kBadJobExitCode = 2;

std::atomic<bool> g_stop{false};
std::mutex g_outMutex;

void say(const QJsonObject& line) {
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    std::lock_guard lock(g_outMutex);
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

// The peak resident memory of this process's own program, in bytes. On Linux the kernel's figure for
// the process (getrusage) also counts what its parent held when it was started (a fork's copy, before
// the program replaced it): there the program's own peak is read instead.
long long peakMemory() {
#ifdef Q_OS_LINUX
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        long long kilobytes = -1;
        while (kilobytes < 0 && std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) != 1)
                kilobytes = -1;
        std::fclose(status);
        if (kilobytes >= 0)
            return kilobytes * 1024;
    }
#endif
#ifdef Q_OS_UNIX
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0)
        return (long long)usage.ru_maxrss * 1024;
#endif
    return 0;
}

// Ends the process as soon as its peak resident memory reaches `limit` bytes.
void watchMemory(long long limit) {
#ifdef Q_OS_UNIX
    if (limit <= 0)
        return;
    std::thread([limit] {
        for (;;) {
            if (peakMemory() >= limit)
                _exit(kMemoryExitCode);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }).detach();
#else
    (void)limit;
#endif
}

// The rest of the input: "cancel", or its end, asks for a stop.
void watchInput() {
    std::thread([] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.rfind("cancel", 0) == 0)
                break;
        }
        g_stop = true;
    }).detach();
}

// For the tests of the process split only: PLIVORA_RASTERIZER_TEST_CRASH_AFTER=k makes the process
// crash once k pages are written, as a renderer crashing on a hostile page would.
int crashAfter() {
    bool ok = false;
    const int pages = qEnvironmentVariableIntValue("PLIVORA_RASTERIZER_TEST_CRASH_AFTER", &ok);
    return ok ? pages : -1;
}

[[noreturn]] void crash() {
#ifdef Q_OS_UNIX
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
#endif
    std::raise(SIGSEGV);
    std::abort();
}

int runPages(const QJsonObject& job) {
    const int crashAt = crashAfter();
    bool toldCount = false;
    const plivora::RasterizeResult result = plivora::rasterizePdf(
        job.value("pdf").toString(), job.value("dpi").toDouble(0), job.value("directory").toString(),
        job.value("prefix").toString(), job.value("digits").toInt(1),
        [&](int written, int pageCount) {
            if (!toldCount) {
                say({{"pageCount", pageCount}});
                toldCount = true;
            }
            say({{"written", written}});
            if (crashAt > 0 && written >= crashAt)
                crash();
            return !g_stop.load();
        },
        job.value("firstPage").toInt(1));
    say({{"result", QJsonObject{{"written", QJsonArray::fromStringList(result.written)},
                                {"pageCount", result.pageCount},
                                {"error", result.error}}}});
    return 0;
}

int runPage(const QJsonObject& job) {
    if (crashAfter() >= 0)
        crash();
    const plivora::PageDrawing drawn =
        plivora::drawPdfPage(job.value("pdf").toString(), job.value("page").toInt(-1),
                             job.value("width").toInt(0), job.value("output").toString());
    if (!drawn.error.isEmpty())
        say({{"error", drawn.error}});
    else
        say({{"result", QJsonObject{{"width", drawn.size.width()}, {"height", drawn.size.height()}}}});
    return 0;
}

} // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    // A page's images and PNG (MBs each) are mapped on their own and given back to the system as soon as
    // they are freed. Left to itself, the allocator raises this threshold to the largest block freed and
    // keeps such blocks in its per-thread heaps: every worker then holds a page's worth of memory it no
    // longer uses (twice the memory of the run on scans at 150 dpi). The rasteriser keeps the memory of
    // its drawings for the next ones itself, within a bound.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    QCoreApplication app(argc, argv);
    std::string first;
    if (!std::getline(std::cin, first))
        return kBadJobExitCode;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(first), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        say({{"error", QStringLiteral("Tâche de rendu illisible.")}});
        return kBadJobExitCode;
    }
    const QJsonObject job = document.object();
    watchMemory(job.value("memoryLimit").toInteger());
    watchInput();
    if (job.value("mode").toString() == QLatin1String("page"))
        return runPage(job);
    return runPages(job);
}
