#include "fake_platform.h"

#include "pdf_rasterizer.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <stdexcept>

FakePlatform::FakePlatform() {
    Platform::install(this);
}

FakePlatform::~FakePlatform() {
    Platform::install(nullptr);
}

namespace {

QCoro::Task<QStringList> pagesOf(QFuture<plivora::RasterizeResult> rendering) {
    const plivora::RasterizeResult result = co_await rendering;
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
                                                    QString prefix, int digits) {
    RasterizeCall call;
    call.pdfPath = pdfPath;
    call.dpi = dpi;
    call.directory = directory;
    call.prefix = prefix;
    call.digits = digits;
    rasterizeCalls.append(call);
    if (failRasterize)
        return failure();
    return pagesOf(
        QtConcurrent::run([=] { return plivora::rasterizePdf(pdfPath, dpi, directory, prefix, digits); }));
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
