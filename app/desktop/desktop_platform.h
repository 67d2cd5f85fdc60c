#pragma once
#include "services/platform.h"

#include <plivora_app.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <chrono>

// The platform of the desktop program: the plug-ins through the UI engine's method channels, Qt's file
// dialog and clipboard, and the version of the build. Installed by the entry point for the life of the
// root window.
class DesktopPlatform : public QObject, public Platform {
    Q_OBJECT
public:
    DesktopPlatform(const PlivoraAppContext& context, QWidget* window);
    ~DesktopPlatform() override;

    QCoro::Task<QStringList> rasterizePdf(QString pdfPath, double dpi, QString directory, QString prefix,
                                          int digits, RenderProgress* progress = nullptr,
                                          int firstPage = 1) override;
    QCoro::Task<QString> renderPage(QString pdfPath, int page, int width, QString imagePath,
                                    RenderProgress* control = nullptr) override;
    QCoro::Task<bool> openUrl(QUrl url) override;
    QCoro::Task<FileOpenResult> openFile(QString path, QString contentType) override;
    QCoro::Task<> shareFiles(QStringList paths, QString text) override;
    QCoro::Task<> shareText(QString text) override;
    QCoro::Task<QStringList> pickFiles(QString title, QString extension, bool multiple) override;
    void setClipboardText(const QString& text) override;
    QString versionText() const override;

private:
    struct Answer {
        bool ok = false;
        QJsonValue value; // the result, or the error object {code, message}
    };
    // Sends one message and waits for its answer, at most `limit` when one is given (the engine answers
    // every pending call when it goes away, so no wait outlives it).
    QCoro::Task<Answer> invoke(QString channel, QString method, QJsonObject arguments,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(0));

    PlivoraEngineRef m_engine = nullptr;
    decltype(PlivoraAppContext::invoke_method) m_invoke = nullptr;
    QPointer<QWidget> m_window;
};
