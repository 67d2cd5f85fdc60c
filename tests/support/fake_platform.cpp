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

QCoro::Task<QStringList> FakePlatform::rasterizePdf(QString pdfPath, double dpi, QString directory,
                                                    QString prefix, int digits) {
    rasterizeCalls.append({pdfPath, dpi, directory, prefix, digits});
    if (failRasterize)
        throw std::runtime_error("rendering failed");
    const plivora::RasterizeResult result = co_await QtConcurrent::run(
        [=] { return plivora::rasterizePdf(pdfPath, dpi, directory, prefix, digits); });
    co_return result.written;
}

QCoro::Task<bool> FakePlatform::openUrl(QUrl url) {
    openedUrls.append(url);
    co_return openUrlResult;
}

QCoro::Task<> FakePlatform::shareFiles(QStringList paths, QString text) {
    shares.append({paths, text});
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
