#pragma once

#include "services/platform.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// A platform for the tests: it records what the application asked for and answers from a script. Its
// rasterizePdf runs the real page rasteriser of the printing plug-in, off the calling thread.
class FakePlatform : public Platform {
public:
    struct RasterizeCall {
        QString pdfPath;
        double dpi = 0;
        QString directory;
        QString prefix;
        int digits = 0;
        int firstPage = 1;
    };
    struct Share {
        QStringList paths;
        QString text;
    };

    // Installs itself as the process-wide platform for its lifetime.
    FakePlatform();
    ~FakePlatform() override;

    QCoro::Task<QStringList> rasterizePdf(QString pdfPath, double dpi, QString directory, QString prefix,
                                          int digits, RenderProgress* progress = nullptr,
                                          int firstPage = 1) override;
    // Draws the page with the printing plug-in's real drawing, off the calling thread.
    QCoro::Task<QString> renderPage(QString pdfPath, int page, int width, QString imagePath,
                                    RenderProgress* control = nullptr) override;
    QCoro::Task<bool> openUrl(QUrl url) override;
    QCoro::Task<FileOpenResult> openFile(QString path, QString contentType) override;
    QCoro::Task<> shareFiles(QStringList paths, QString text) override;
    QCoro::Task<> shareText(QString text) override;
    QCoro::Task<QStringList> pickFiles(QString title, QString extension, bool multiple) override;
    void setClipboardText(const QString& text) override { clipboard = text; }
    QString versionText() const override { return version; }

    QList<RasterizeCall> rasterizeCalls;
    struct RenderPageCall {
        QString pdfPath;
        int page = 0;
        int width = 0;
    };
    QList<RenderPageCall> renderPageCalls;
    QList<QUrl> openedUrls;
    struct OpenedFile {
        QString path;
        QString contentType;
    };
    QList<OpenedFile> openedFiles;
    FileOpenResult openFileResult{true, QString()};
    bool failOpenFile = false; // openFile raises
    bool openUrlResult = true;
    QList<Share> shares;
    QStringList sharedTexts;
    QList<QStringList> pickerResults; // answers of pickFiles, in order (empty: cancelled)
    QStringList pickerExtensions;
    QString clipboard;
    QString version = QStringLiteral("1.0.0");
    // When set, rasterizePdf raises instead of rendering.
    bool failRasterize = false;
    // A pause after each page written (to catch a screen that leaves while pages are rendered).
    int rasterizePageDelayMs = 0;
};
