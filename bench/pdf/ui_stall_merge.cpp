// ui_stall_merge: the longest gap between two ticks of a 5 ms timer on the UI thread while the PDF
// tools screen merges two PDFs (picked through a platform that answers with them), from the tap on
// the card until the screen is idle again.
//
//     ui_stall_merge A.pdf B.pdf    prints the longest gap in seconds
#include "pdf_tool_card.h"
#include "pdf_tools_page.h"
#include "services/platform.h"

#include <toolkit/app_root.h>
#include <toolkit/navigator.h>
#include <toolkit/page.h>
#include <toolkit/theme.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

class BenchPlatform : public Platform {
public:
    QStringList picked;
    QCoro::Task<QStringList> rasterizePdf(QString, double, QString, QString, int, RenderProgress*,
                                          int) override {
        co_return {};
    }
    QCoro::Task<bool> openUrl(QUrl) override { co_return true; }
    QCoro::Task<FileOpenResult> openFile(QString, QString) override { co_return FileOpenResult{true, {}}; }
    QCoro::Task<> shareFiles(QStringList, QString) override { co_return; }
    QCoro::Task<> shareText(QString) override { co_return; }
    QCoro::Task<QStringList> pickFiles(QString, QString, bool) override { co_return picked; }
    void setClipboardText(const QString&) override {}
    QString versionText() const override { return QStringLiteral("1.0.0"); }
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    // The outputs go to the documents folder of a throw-away home.
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: ui_stall_merge A.pdf B.pdf\n");
        return 2;
    }
    tk::Theme::apply(app);
    BenchPlatform platform;
    platform.picked = {QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])};
    Platform::install(&platform);

    tk::AppRoot root;
    root.resize(1280, 720);
    root.show();
    root.navigator()->push(new tk::Page(QStringLiteral("Accueil")));
    auto* page = new PdfToolsPage;
    root.navigator()->push(page);

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!page->isBusy())
            loop.quit();
    });
    clock.start();
    probe.start(5);
    page->_run(PdfToolsPage::Tool::Merge);
    poll.start(5);
    loop.exec();
    probe.stop();
    Platform::install(nullptr);
    // The merge must have written its file, or the figure says nothing.
    const QStringList written =
        QDir(PdfToolsPage::outputFolderPath()).entryList({QStringLiteral("PDF_fusionne_*.pdf")}, QDir::Files);
    if (written.size() != 1) {
        std::fprintf(stderr, "the merge wrote no file\n");
        return 1;
    }
    std::fprintf(stderr, "merged in %.3f s\n", double(clock.nsecsElapsed()) / 1e9);
    std::printf("%.4f\n", double(longest) / 1e9);
    return 0;
}
