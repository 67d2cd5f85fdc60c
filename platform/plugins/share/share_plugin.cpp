// The share plug-in. Without a system share sheet, sharing on this desktop means: the files' folder is
// opened in the file manager with the files selected (org.freedesktop.FileManager1.ShowItems), or simply
// opened when no file manager answers that call, and the paths (with the text) go on the clipboard, as
// file URLs for pasting into a file manager or a mail and as plain text. Sharing a text puts it on the
// clipboard.
#include "share_plugin.h"

#include "../plugin_json.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace {

// The clipboard takes ownership of the QMimeData. URLs are set only when there are some, so a
// shared text is offered as plain text alone.
void putOnClipboard(const QString& text, const QList<QUrl>& urls) {
    auto* data = new QMimeData;
    data->setText(text);
    if (!urls.isEmpty())
        data->setUrls(urls);
    QGuiApplication::clipboard()->setMimeData(data);
}

void replyRevealed(PlivoraMethodReplyRef reply, const QString& how) {
    PlivoraMethodReplySuccess(reply, plivora::plugins::toJson(QJsonObject{{"revealed", how}}).c_str());
}

// Both outcomes are successful replies; "none" tells the caller that no folder opened, though the
// paths are already on the clipboard.
void openFolder(PlivoraMethodReplyRef reply, const QString& folder) {
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    replyRevealed(reply, opened ? QStringLiteral("folder") : QStringLiteral("none"));
}

// Checks all the paths before it touches the clipboard or the desktop, so one bad path means that
// nothing is shared. Each way out answers the reply once.
void shareFiles(const QJsonObject& args, PlivoraMethodReplyRef reply) {
    QStringList paths;
    for (const QJsonValue& value : args.value("paths").toArray())
        paths << value.toString();
    if (paths.isEmpty()) {
        PlivoraMethodReplyError(reply, "invalid_arguments", "shareFiles needs at least one path");
        return;
    }
    QList<QUrl> urls;
    QStringList absolute;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // False for a folder as well as for a missing file.
        if (!info.isFile()) {
            PlivoraMethodReplyError(reply, "not_found",
                                    QStringLiteral("Fichier introuvable : %1").arg(path).toUtf8());
            return;
        }
        absolute << info.absoluteFilePath();
        urls << QUrl::fromLocalFile(info.absoluteFilePath());
    }
    const QString text = args.value("text").toString();
    // The text comes first, then one path a line: "Bonjour" with two files gives three lines.
    putOnClipboard(text.isEmpty() ? absolute.join('\n') : text + '\n' + absolute.join('\n'), urls);

    // The fallback opens one folder only, that of the first file, even when the files lie in
    // several.
    const QString folder = QFileInfo(absolute.first()).absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(reply, folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup identifier, so the second string must be sent
    // too for the call to match its signature.
    QStringList uris;
    for (const QUrl& url : urls)
        uris << url.toString(QUrl::FullyEncoded);
    call << uris << QString();
    // The call does not block: shareFiles returns first, and the reply is answered from the
    // lambda, at the latest when the 5 second timeout ends the call with an error. That is why
    // reply and folder are captured by value.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [reply, folder](QDBusPendingCallWatcher* w) {
                         // Deleted later rather than at once, because the watcher is still
                         // emitting the signal handled here.
                         w->deleteLater();
                         if (w->isError())
                             openFolder(reply, folder);
                         else
                             replyRevealed(reply, QStringLiteral("file-manager"));
                     });
}

void handleMessage(void*, const char* method, const char* argumentsJson, PlivoraMethodReplyRef reply) {
    const QJsonObject args = plivora::plugins::argumentsObject(argumentsJson);
    const QByteArray name(method);
    if (name == "shareFiles") {
        shareFiles(args, reply);
    } else if (name == "shareText") {
        putOnClipboard(args.value("text").toString(), {});
        PlivoraMethodReplySuccess(reply, "null");
    } else {
        PlivoraMethodReplyError(reply, "not_implemented", "Unknown method of plivora/share");
    }
}

} // namespace

// The handler needs no state of its own: it is registered with a null user pointer, which
// handleMessage ignores.
void PlivoraSharePluginRegister(PlivoraPluginRegistrarRef registrar) {
    if (registrar)
        PlivoraRegistrarSetMethodHandler(registrar, "plivora/share", &handleMessage, nullptr);
}
