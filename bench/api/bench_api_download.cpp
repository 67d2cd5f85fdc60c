// download_render_100, our side: one ApiService::downloadServerDocument of a 100-page PDF served
// over loopback (the fetch, document.pdf written and synced, every page rendered to PNG at 72 dpi
// through the platform's rasteriser), in this fresh process; prints `seconds S` (the download's
// wall time). `--write-pdf PATH` writes the 100-page PDF instead, for the reference run.
// bench/api/run runs both sides interleaved.
#include "fake_platform.h"
#include "loopback_server.h"
#include "services/api_service.h"
#include "services/store/credential_store.h"
#include "task_runner.h"
#include "test_home.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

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
    const QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("--write-pdf")) {
        QFile out(args[1]);
        const QByteArray pdf = makePdf(100);
        return out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size() ? 0 : 1;
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: bench_api_download PDF | --write-pdf PATH\n");
        return 2;
    }
    QFile in(args[0]);
    if (!in.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray pdf = in.readAll();

    CredentialStore::setServiceName(QStringLiteral("Plivora-bench"));
    TestHome home;
    FakePlatform platform;
    LoopbackServer server;
    if (!server.start())
        return 1;
    server.setHandler(
        [&pdf](const RecordedRequest&) { return ScriptedReply::raw(200, "application/pdf", pdf); });
    ApiService api(server.baseUrl());
    runTask(
        CredentialStore::write(QString::fromLatin1(ApiService::kTokenKey), QStringLiteral("bench-token")));

    const QJsonObject serverDocument{{QStringLiteral("client_id"), QStringLiteral("bench")}};
    QElapsedTimer clock;
    clock.start();
    auto result = runTask(api.downloadServerDocument(serverDocument), std::chrono::minutes(5));
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!result.finished || result.threw() || !result.value->has_value()) {
        std::fprintf(stderr, "download failed: %s\n", qPrintable(result.errorMessage()));
        return 1;
    }
    const int pages = int((*result.value)->imagePaths().size());
    if (pages != 100) {
        std::fprintf(stderr, "rendered %d pages, expected 100\n", pages);
        return 1;
    }
    std::printf("seconds %.6f\n", seconds);
    return 0;
}
