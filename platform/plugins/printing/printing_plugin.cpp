// The printing plug-in: rasterises the pages of a PDF on the thread pool.
#include "printing_plugin.h"

#include "../plugin_json.h"
#include "pdf_rasterizer.h"

#include <QThreadPool>

namespace {

void handleMessage(void*, const char* method, const char* argumentsJson, PlivoraMethodReplyRef reply) {
    if (QByteArray(method) != "rasterize") {
        PlivoraMethodReplyError(reply, "not_implemented", "Unknown method of plivora/printing");
        return;
    }
    const QJsonObject args = plivora::plugins::argumentsObject(argumentsJson);
    const QString pdf = args.value("pdf").toString();
    const QString directory = args.value("directory").toString();
    const double dpi = args.value("dpi").toDouble(0);
    const int digits = args.value("digits").toInt(1);
    const QString prefix = args.value("prefix").toString();
    if (pdf.isEmpty() || directory.isEmpty() || !(dpi > 0) || digits < 1) {
        PlivoraMethodReplyError(reply, "invalid_arguments",
                                "rasterize needs pdf, directory, a positive dpi and digits of at least 1");
        return;
    }
    // The reply is answered from the worker; the engine delivers it on the UI thread.
    QThreadPool::globalInstance()->start([reply, pdf, dpi, directory, prefix, digits] {
        const plivora::RasterizeResult result = plivora::rasterizePdf(pdf, dpi, directory, prefix, digits);
        const QJsonObject answer{{"written", QJsonArray::fromStringList(result.written)},
                                 {"pageCount", result.pageCount},
                                 {"error", result.error}};
        PlivoraMethodReplySuccess(reply, plivora::plugins::toJson(answer).c_str());
    });
}

} // namespace

void PlivoraPrintingPluginRegister(PlivoraPluginRegistrarRef registrar) {
    if (registrar)
        PlivoraRegistrarSetMethodHandler(registrar, "plivora/printing", &handleMessage, nullptr);
}
