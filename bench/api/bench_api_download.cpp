// download_render_100: ApiService::downloadServerDocument of a 100-page PDF served over loopback (the
// fetch, document.pdf written and synced, every page rendered to PNG at 72 dpi through the platform's
// rasteriser), against `pdftoppm -r 72 -png` on the same file. Best of three runs each.
#include "fake_platform.h"
#include "loopback_server.h"
#include "services/api_service.h"
#include "services/store/credential_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

// 100 A4 pages of text and shapes, like a scanned statement.
QByteArray makePdf(int pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("Roboto"));
    font.setPixelSize(11);
    painter.setFont(font);
    for (int page = 0; page < pages; ++page) {
        if (page)
            writer.newPage();
        painter.fillRect(QRectF(40, 40, 200, 30), QColor(17, 185, 129));
        for (int line = 0; line < 50; ++line)
            painter.drawText(QPointF(40, 100 + line * 13),
                             QStringLiteral("Page %1, ligne %2 : relevé des opérations du compte courant")
                                 .arg(page + 1)
                                 .arg(line + 1));
        painter.drawEllipse(QRectF(400, 700, 80, 80));
    }
    painter.end();
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    CredentialStore::setServiceName(QStringLiteral("Plivora-bench"));
    TestHome home;
    FakePlatform platform;
    LoopbackServer server;
    if (!server.start())
        return 1;
    const QByteArray pdf = makePdf(100);
    server.setHandler(
        [&pdf](const RecordedRequest&) { return ScriptedReply::raw(200, "application/pdf", pdf); });
    ApiService api(server.baseUrl());
    runTask(
        CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), QStringLiteral("bench-token")));

    double ours = 1e9;
    int pages = 0;
    const QJsonObject serverDocument{{QStringLiteral("client_id"), QStringLiteral("bench")}};
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        auto result = runTask(api.downloadServerDocument(serverDocument), std::chrono::minutes(5));
        const double seconds = clock.nsecsElapsed() / 1e9;
        if (!result.finished || result.threw() || !result.value->has_value()) {
            std::fprintf(stderr, "download failed: %s\n", qPrintable(result.errorMessage()));
            return 1;
        }
        pages = int((*result.value)->imagePaths().size());
        ours = std::min(ours, seconds);
    }
    if (pages != 100) {
        std::fprintf(stderr, "rendered %d pages, expected 100\n", pages);
        return 1;
    }

    const QString reference = home.path() + QStringLiteral("/reference");
    QDir().mkpath(reference);
    const QString pdfPath = reference + QStringLiteral("/document.pdf");
    QFile file(pdfPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size())
        return 1;
    file.close();
    double ref = 1e9;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer clock;
        clock.start();
        QProcess tool;
        tool.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), pdfPath,
                    reference + QStringLiteral("/page")});
        if (!tool.waitForFinished(300000) || tool.exitCode() != 0) {
            std::fprintf(stderr, "pdftoppm failed\n");
            return 1;
        }
        ref = std::min(ref, clock.nsecsElapsed() / 1e9);
    }
    std::printf("download_render_100: ours %.3f s, pdftoppm %.3f s, ratio %.2f\n", ours, ref, ours / ref);
    return 0;
}
