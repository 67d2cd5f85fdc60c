// The printing plug-in: rasterises the pages of a PDF ("rasterize") and draws one page for the viewer
// ("renderPage"), each in a rasteriser process of its own (plivora-rasterizer), so that a PDF that
// crashes or hangs the renderer costs that job only. A job may carry an id: "progress" then tells up to
// which page its pages are written, and "cancel" stops it before its next page.
#include "printing_plugin.h"

#include "../plugin_json.h"
#include "rasterizer_process.h"

#include <QDir>
#include <QFile>

#include <QThreadPool>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace {

struct Job {
    std::atomic<int> written{0};
    std::atomic<int> pageCount{0};
    std::atomic<bool> cancelled{false};
};

// The running jobs by id; the workers and the UI thread both reach it.
struct Jobs {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<Job>> byId;

    std::shared_ptr<Job> find(const std::string& id) {
        std::lock_guard lock(mutex);
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }
};

Jobs& jobs() {
    static Jobs* all = new Jobs; // never destroyed: workers may outlive static destruction
    return *all;
}

// The threads that wait for the rasteriser processes (the work itself is in those processes).
QThreadPool& waiters() {
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(8);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// Registers a job under its id (none without one); false when that id is running.
bool registerJob(const std::string& jobId, const std::shared_ptr<Job>& job) {
    if (jobId.empty())
        return true;
    std::lock_guard lock(jobs().mutex);
    if (jobs().byId.count(jobId))
        return false;
    jobs().byId[jobId] = job;
    return true;
}

void forgetJob(const std::string& jobId) {
    if (jobId.empty())
        return;
    std::lock_guard lock(jobs().mutex);
    jobs().byId.erase(jobId);
}

QString pagePath(const QString& directory, const QString& prefix, int digits, int number) {
    return QDir(directory).filePath(prefix + QString::number(number).rightJustified(qMax(digits, 1), '0') +
                                    QStringLiteral(".png"));
}

// A process that ended in the middle of a page may leave that page's temporary file behind.
void removeUnfinishedPages(const QString& directory, const QString& prefix) {
    QDir dir(directory);
    const QStringList unfinished =
        dir.entryList({prefix + QStringLiteral("*.png.*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : unfinished)
        dir.remove(name);
}

void rasterize(const QJsonObject& args, PlivoraMethodReplyRef reply) {
    const QString pdf = args.value("pdf").toString();
    const QString directory = args.value("directory").toString();
    const double dpi = args.value("dpi").toDouble(0);
    const int digits = args.value("digits").toInt(1);
    const QString prefix = args.value("prefix").toString();
    // The pages before the first one are kept as they are on disk (a rendering that resumes).
    const int firstPage = args.value("firstPage").toInt(1);
    const std::string jobId = args.value("job").toString().toStdString();
    if (pdf.isEmpty() || directory.isEmpty() || !(dpi > 0) || digits < 1 || firstPage < 1) {
        PlivoraMethodReplyError(
            reply, "invalid_arguments",
            "rasterize needs pdf, directory, a positive dpi, digits of at least 1 and a first page from 1");
        return;
    }
    auto job = std::make_shared<Job>();
    if (!registerJob(jobId, job)) {
        PlivoraMethodReplyError(reply, "invalid_arguments", "a job with this id is running");
        return;
    }
    // The pages are drawn in a process of their own; this thread follows it and answers from here (the
    // engine delivers the answer on the UI thread).
    waiters().start([reply, pdf, dpi, directory, prefix, digits, firstPage, job, jobId] {
        const QJsonObject work{{"mode", "pages"},        {"pdf", pdf},       {"dpi", dpi},
                               {"directory", directory}, {"prefix", prefix}, {"digits", digits},
                               {"firstPage", firstPage}};
        const plivora::RasterizerRun run = plivora::runRasterizer(
            work,
            [&job](const QJsonObject& line) {
                if (line.contains(QLatin1String("pageCount")))
                    job->pageCount = line.value(QLatin1String("pageCount")).toInt();
                if (line.contains(QLatin1String("written")) &&
                    line.value(QLatin1String("written")).isDouble())
                    job->written = line.value(QLatin1String("written")).toInt();
            },
            job->cancelled);
        forgetJob(jobId);
        QJsonObject answer;
        if (run.ended && run.error.isEmpty()) {
            answer = run.result;
        } else {
            // The process ended before its result: the pages it said written are kept, in order, as after
            // a page that fails (those of this run: from the first page on).
            removeUnfinishedPages(directory, prefix);
            QStringList written;
            for (int number = firstPage; number <= job->written; ++number)
                written << pagePath(directory, prefix, digits, number);
            answer = QJsonObject{{"written", QJsonArray::fromStringList(written)},
                                 {"pageCount", job->pageCount.load()},
                                 {"error", run.error}};
        }
        answer.insert("cancelled", job->cancelled.load());
        PlivoraMethodReplySuccess(reply, plivora::plugins::toJson(answer).c_str());
    });
}

// Draws one page for the viewer, `width` pixels wide, into an uncompressed image file.
void renderPage(const QJsonObject& args, PlivoraMethodReplyRef reply) {
    const QString pdf = args.value("pdf").toString();
    const QString output = args.value("output").toString();
    const int page = args.value("page").toInt(-1);
    const int width = args.value("width").toInt(0);
    const std::string jobId = args.value("job").toString().toStdString();
    if (pdf.isEmpty() || output.isEmpty() || page < 0 || width <= 0) {
        PlivoraMethodReplyError(reply, "invalid_arguments",
                                "renderPage needs pdf, output, a page from 0 and a positive width");
        return;
    }
    auto job = std::make_shared<Job>();
    if (!registerJob(jobId, job)) {
        PlivoraMethodReplyError(reply, "invalid_arguments", "a job with this id is running");
        return;
    }
    waiters().start([reply, pdf, output, page, width, job, jobId] {
        const QJsonObject work{
            {"mode", "page"}, {"pdf", pdf}, {"page", page}, {"width", width}, {"output", output}};
        plivora::RasterizerLimits limits;
        limits.killOnCancel = true;
        const plivora::RasterizerRun run = plivora::runRasterizer(work, {}, job->cancelled, limits);
        forgetJob(jobId);
        if (!run.ended || !run.error.isEmpty())
            QFile::remove(output);
        const QJsonObject answer{{"width", run.result.value("width").toInt()},
                                 {"height", run.result.value("height").toInt()},
                                 {"cancelled", job->cancelled.load()},
                                 {"error", run.error}};
        PlivoraMethodReplySuccess(reply, plivora::plugins::toJson(answer).c_str());
    });
}

void handleMessage(void*, const char* method, const char* argumentsJson, PlivoraMethodReplyRef reply) {
    const QByteArray name(method);
    const QJsonObject args = plivora::plugins::argumentsObject(argumentsJson);
    if (name == "rasterize") {
        rasterize(args, reply);
        return;
    }
    if (name == "renderPage") {
        renderPage(args, reply);
        return;
    }
    if (name == "progress" || name == "cancel") {
        const std::shared_ptr<Job> job = jobs().find(args.value("job").toString().toStdString());
        if (job && name == "cancel")
            job->cancelled = true;
        // An unknown job has ended (or never ran): its answer is on its way or was given.
        const QJsonObject answer{{"running", job != nullptr},
                                 {"written", job ? job->written.load() : 0},
                                 {"pageCount", job ? job->pageCount.load() : 0}};
        PlivoraMethodReplySuccess(reply, plivora::plugins::toJson(answer).c_str());
        return;
    }
    PlivoraMethodReplyError(reply, "not_implemented", "Unknown method of plivora/printing");
}

} // namespace

void PlivoraPrintingPluginRegister(PlivoraPluginRegistrarRef registrar) {
    if (registrar)
        PlivoraRegistrarSetMethodHandler(registrar, "plivora/printing", &handleMessage, nullptr);
}
