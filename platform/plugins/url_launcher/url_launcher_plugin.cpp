// The URL-launcher plug-in: opens web, mail and file addresses with the desktop's program for them.
#include "url_launcher_plugin.h"

#include "../plugin_json.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

bool launch(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    static const QStringList schemes{"http", "https", "mailto", "file"};
    if (!url.isValid() || !schemes.contains(url.scheme()))
        return false;
    return QDesktopServices::openUrl(url);
}

void handleMessage(void*, const char* method, const char* argumentsJson, PlivoraMethodReplyRef reply) {
    if (QByteArray(method) != "launch") {
        PlivoraMethodReplyError(reply, "not_implemented", "Unknown method of plivora/url_launcher");
        return;
    }
    const QJsonObject args = plivora::plugins::argumentsObject(argumentsJson);
    // A refused address and a failed opening both come back as a successful reply holding false;
    // the error reply is kept for unknown methods.
    PlivoraMethodReplySuccess(reply, launch(args.value("url").toString()) ? "true" : "false");
}

} // namespace

void PlivoraUrlLauncherPluginRegister(PlivoraPluginRegistrarRef registrar) {
    if (registrar)
        PlivoraRegistrarSetMethodHandler(registrar, "plivora/url_launcher", &handleMessage, nullptr);
}
