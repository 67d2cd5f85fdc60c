#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// Follows one rasterisation of a PDF's pages: the platform reports every page written, and stop() ends
// the run before its next page (the pages written so far stay, as after a page that fails).
class RenderProgress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    void stop();
    bool isStopped() const { return m_stopped; }
    // Called by the platform as pages are written.
    void report(int written, int pageCount);
    int written() const { return m_written; }
    int pageCount() const { return m_pageCount; }
    // Why the run gave fewer pages than the PDF has (French text for the user), set by the service
    // that asked for it; empty when it gave them all or was stopped.
    void setFailure(QString failure) { m_failure = std::move(failure); }
    const QString& failure() const { return m_failure; }

signals:
    void pageWritten(int written, int pageCount);
    void stopRequested();

private:
    bool m_stopped = false;
    int m_written = 0;
    int m_pageCount = 0;
    QString m_failure;
};

// What the file opener did: opened, or the reason it could not (French text for the user).
struct FileOpenResult {
    bool opened = false;
    QString message;
};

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

    // Printing plug-in: renders the pages of `pdfPath` from `firstPage` (1-based) on at `dpi` to
    // directory/prefix + page number (1-based, at least `digits` digits, leading zeros) + ".png",
    // replacing earlier files; the files of the pages before `firstPage` are left as they are. Pages are
    // written in page order; the first page that fails to render or to be written ends the run. Returns
    // the paths written by this run, in order (an unreadable PDF gives none). `progress` (optional, not
    // owned, alive until the task ends) hears of every page written, as the number of pages there (those
    // kept before `firstPage` included), and can stop the run between two pages.
    virtual QCoro::Task<QStringList> rasterizePdf(QString pdfPath, double dpi, QString directory,
                                                  QString prefix, int digits,
                                                  RenderProgress* progress = nullptr, int firstPage = 1) = 0;

    // Printing plug-in: draws page `page` (from 0) of `pdfPath` `width` pixels wide (fewer when the image
    // would be very large) into the uncompressed image file `imagePath`, in a process of its own, so a
    // PDF that crashes or hangs the renderer costs that drawing only. Gives the failure's French text,
    // empty when drawn. `control` (optional, not owned) stops it: stop() ends the drawing at once.
    virtual QCoro::Task<QString> renderPage(QString pdfPath, int page, int width, QString imagePath,
                                            RenderProgress* control = nullptr);

    // URL-launcher plug-in: opens an http, https, mailto or file address with the system's
    // program for it. False when nothing could open it.
    virtual QCoro::Task<bool> openUrl(QUrl url) = 0;

    // Opens a local file with the system's default application for `contentType` ("application/pdf").
    virtual QCoro::Task<FileOpenResult> openFile(QString path, QString contentType) = 0;

    // Share plug-in: hands files (with an optional text) or a text to the desktop's share facility.
    virtual QCoro::Task<> shareFiles(QStringList paths, QString text) = 0;
    virtual QCoro::Task<> shareText(QString text) = 0;

    // Native file picker filtered on one extension (e.g. "pdf", "png"); empty when cancelled.
    virtual QCoro::Task<QStringList> pickFiles(QString title, QString extension, bool multiple) = 0;

    virtual void setClipboardText(const QString& text) = 0;

    // The running program's version text (the same value as the host's version resource).
    virtual QString versionText() const = 0;
};
