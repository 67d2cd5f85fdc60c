#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

// The one door from the application to the platform: the three plug-ins (reached through the UI
// engine's method channels), the file picker, the clipboard and the running version. The program
// installs the real one at start; tests install a fake that records what was asked.
class Platform {
public:
    virtual ~Platform() = default;

    // The process-wide instance (never null once the program or a test has installed one).
    static Platform& instance();
    // Installs `platform` (not owned) as the process-wide instance; nullptr uninstalls it.
    static void install(Platform* platform);

    // Printing plug-in: renders every page of `pdfPath` at `dpi` to
    // directory/prefix + page number (1-based, at least `digits` digits, leading zeros) + ".png",
    // replacing earlier files. Pages are written in page order; the first page that fails to render
    // or to be written ends the run. Returns the paths written, in order (an unreadable PDF gives none).
    virtual QCoro::Task<QStringList> rasterizePdf(QString pdfPath, double dpi, QString directory,
                                                  QString prefix, int digits) = 0;

    // URL-launcher plug-in: opens an http, https, mailto or file address with the system's
    // program for it. False when nothing could open it.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;

    // Share plug-in: hands files (with an optional text) or a text to the desktop's share facility.
    virtual QCoro::Task<> shareFiles(QStringList paths, QString text) = 0;
    virtual QCoro::Task<> shareText(QString text) = 0;

    // Native file picker filtered on one extension (e.g. "pdf", "png"); empty when cancelled.
    virtual QCoro::Task<QStringList> pickFiles(QString title, QString extension, bool multiple) = 0;

    virtual void setClipboardText(const QString& text) = 0;

    // The running program's version text (the same value as the host's version resource).
    virtual QString versionText() const = 0;
};
