#include "fake_platform.h"

#include "pdf_page_drawing.h"
#include "pdf_rasterizer.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QPointer>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>
#include <stdexcept>

FakePlatform::FakePlatform() {
    Platform::install(this);
}

FakePlatform::~FakePlatform() {
    Platform::install(nullptr);
}

namespace {

// What crosses from the rendering thread to the progress follower on the UI thread.
struct Relay {
    QPointer<RenderProgress> progress;
    std::atomic<bool> stop{false};
};

// The paths written; the follower then hears the pages there and the page count, as from the program's
// platform (a run that resumes past the last page writes none, and only tells the count there).
QCoro::Task<QStringList> pagesOf(QFuture<plivora::RasterizeResult> rendering, std::shared_ptr<Relay> relay,
                                 int firstPage) {
    const plivora::RasterizeResult result = co_await rendering;
    if (relay->progress && result.pageCount > 0)
        relay->progress->report(firstPage - 1 + int(result.written.size()), result.pageCount);
    co_return result.written;
}

QCoro::Task<QStringList> failure() {
    throw std::runtime_error("rendering failed");
    co_return QStringList();
}

} // namespace

// Not a coroutine itself: the values are captured here and only the future crosses into a coroutine
// (the coroutine rule: docs/architecture.md, "Coroutines and GCC 12").
QCoro::Task<QStringList> FakePlatform::rasterizePdf(QString pdfPath, double dpi, QString directory,
                                                    QString prefix, int digits, RenderProgress* progress,
                                                    int firstPage) {
    RasterizeCall call;
    call.pdfPath = pdfPath;
    call.dpi = dpi;
    call.directory = directory;
    call.prefix = prefix;
    call.digits = digits;
    call.firstPage = firstPage;
    rasterizeCalls.append(call);
    if (failRasterize)
        return failure();
    auto relay = std::make_shared<Relay>();
    relay->progress = progress;
    if (progress) {
        relay->stop = progress->isStopped();
        QObject::connect(progress, &RenderProgress::stopRequested, progress, [relay] { relay->stop = true; });
        // A follower that goes away stops the run as well.
        QObject::connect(progress, &QObject::destroyed, [relay] { relay->stop = true; });
    }
    const int delay = rasterizePageDelayMs;
    const plivora::PageWritten onPage = [relay, delay](int written, int pageCount) {
        QMetaObject::invokeMethod(
            qApp,
            [relay, written, pageCount] {
                if (relay->progress)
                    relay->progress->report(written, pageCount);
            },
            Qt::QueuedConnection);
        if (delay > 0)
            QThread::msleep(delay);
        return !relay->stop.load();
    };
    return pagesOf(QtConcurrent::run([=] {
                       return plivora::rasterizePdf(pdfPath, dpi, directory, prefix, digits, onPage,
                                                    firstPage);
                   }),
                   relay, firstPage);
}

namespace {
QCoro::Task<QString> errorOf(QFuture<QString> drawing) {
    const QString error = co_await drawing;
    co_return error;
}
} // namespace

QCoro::Task<QString> FakePlatform::renderPage(QString pdfPath, int page, int width, QString imagePath,
                                              RenderProgress* control) {
    Q_UNUSED(control); // one page is quick here
    RenderPageCall call;
    call.pdfPath = pdfPath;
    call.page = page;
    call.width = width;
    renderPageCalls.append(call);
    return errorOf(
        QtConcurrent::run([=] { return plivora::drawPdfPage(pdfPath, page, width, imagePath).error; }));
}

QCoro::Task<FileOpenResult> FakePlatform::openFile(QString path, QString contentType) {
    OpenedFile file;
    file.path = path;
    file.contentType = contentType;
    openedFiles.append(file);
    if (failOpenFile)
        throw std::runtime_error("opener crashed");
    co_return openFileResult;
}

QCoro::Task<bool> FakePlatform::openUrl(QUrl url) {
    openedUrls.append(url);
    co_return openUrlResult;
}

QCoro::Task<> FakePlatform::shareFiles(QStringList paths, QString text) {
    Share share;
    share.paths = paths;
    share.text = text;
    shares.append(share);
    co_return;
}

QCoro::Task<> FakePlatform::shareText(QString text) {
    sharedTexts.append(text);
    co_return;
}

QCoro::Task<QStringList> FakePlatform::pickFiles(QString title, QString extension, bool multiple) {
    Q_UNUSED(title);
    Q_UNUSED(multiple);
    pickerExtensions.append(extension);
    co_return pickerResults.isEmpty() ? QStringList() : pickerResults.takeFirst();
}
