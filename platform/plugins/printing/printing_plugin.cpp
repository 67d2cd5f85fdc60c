// The printing plug-in: rasterises the pages of a PDF on the thread pool. A rasterisation may carry a
// job id: "progress" then tells how many of its pages are written, and "cancel" stops it before its
// next page.
#include "printing_plugin.h"

#include "../plugin_json.h"
#include "pdf_rasterizer.h"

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

void rasterize(const QJsonObject& args, PlivoraMethodReplyRef reply) {
    const QString pdf = args.value("pdf").toString();
    const QString directory = args.value("directory").toString();
    const double dpi = args.value("dpi").toDouble(0);
    const int digits = args.value("digits").toInt(1);
    const QString prefix = args.value("prefix").toString();
    const std::string jobId = args.value("job").toString().toStdString();
    if (pdf.isEmpty() || directory.isEmpty() || !(dpi > 0) || digits < 1) {
        PlivoraMethodReplyError(reply, "invalid_arguments",
                                "rasterize needs pdf, directory, a positive dpi and digits of at least 1");
        return;
    }
    auto job = std::make_shared<Job>();
    if (!jobId.empty()) {
        std::lock_guard lock(jobs().mutex);
        if (jobs().byId.count(jobId)) {
            PlivoraMethodReplyError(reply, "invalid_arguments", "a job with this id is running");
            return;
        }
        jobs().byId[jobId] = job;
    }
    // The reply is answered from the worker; the engine delivers it on the UI thread.
    QThreadPool::globalInstance()->start([reply, pdf, dpi, directory, prefix, digits, job, jobId] {
        const plivora::RasterizeResult result =
            plivora::rasterizePdf(pdf, dpi, directory, prefix, digits, [&job](int written, int pageCount) {
                job->pageCount = pageCount;
                job->written = written;
                return !job->cancelled.load();
            });
        if (!jobId.empty()) {
            std::lock_guard lock(jobs().mutex);
            jobs().byId.erase(jobId);
        }
        const QJsonObject answer{{"written", QJsonArray::fromStringList(result.written)},
                                 {"pageCount", result.pageCount},
                                 {"cancelled", job->cancelled.load()},
                                 {"error", result.error}};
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
