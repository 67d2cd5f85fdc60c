// The document screen's benchmarks (bench/document/run), on scans: one full-page JPEG per page.
//
//     document_bench inputs DIR PAGES...   writes DIR/scan-PAGES.pdf for each count
//     document_bench open API_URL PDF      a remote-only document on the account service: from the
//                                          screen's opening until every page image is on its list
//     document_bench view PDF              a local document: opened, scrolled to its last page
//     document_bench idle PDF SECONDS      the same screen left alone
//     document_bench import API_URL PDF    PDF imported into a new account as the home screen imports
//                                          it, until its upload is done, then checked on the service
//
// "open" prints "SECONDS CPU_SECONDS PEAK_KB PAGES"; "view" and "idle" print "STALL_MS PEAK_KB SECONDS",
// STALL_MS being the longest gap between two ticks of a 5 ms timer on the UI thread; "import" prints
// "SECONDS CPU_SECONDS PEAK_KB STALL_MS SENT", the CPU time and the peak memory being those of the
// process tree (the PDF worker and the rasteriser with this process), SENT the documents that the
// service then lists whole. The pages are drawn as the program draws them: by the printing plug-in's
// rasteriser process.
#include "screens/document_page.h"
#include "screens/document_page_list.h"

#include "rasterizer_process.h"
#include "services/api_service.h"
#include "services/document_import.h"
#include "services/document_store.h"
#include "services/platform.h"
#include "services/store/credential_store.h"
#include "services/store/preferences_store.h"

#include <toolkit/app_root.h>
#include <toolkit/navigator.h>
#include <toolkit/scroll_column.h>

#include <QApplication>
#include <QBuffer>
#include <QCoroFuture>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/resource.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A page of a scan at 150 dpi: paper with a little noise, lines of "text", a stamp.
QByteArray scanJpeg(int seed) {
    // The size has to agree with the /Width 1240 and /Height 1754 that writeScanPdf puts in the
    // image's dictionary, and the colour format with its /DeviceRGB.
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(QColor(246, 244, 238));
    QPainter p(&page);
    // The generator is seeded from the argument, so a given seed draws the same noise and the same
    // words on every run, and measurements taken on different days compare.
    QRandomGenerator random(quint32(seed + 1));
    for (int i = 0; i < 6000; ++i) {
        // bounded(40) gives 0 to 39, so a speck's grey lies between 200 and 239: a little darker
        // than the paper, with the blue 8 lower to keep its warm tint.
        const int shade = 200 + int(random.bounded(40));
        p.setPen(QColor(shade, shade, shade - 8));
        p.drawPoint(int(random.bounded(1240)), int(random.bounded(1754)));
    }
    p.setPen(QPen(QColor(40, 40, 48), 3));
    for (int line = 0; line < 48; ++line) {
        int x = 120;
        const int y = 200 + line * 30;
        // A word is 30 to 139 pixels long and is followed by a gap of 18. One that starts just
        // before 1100 is cut at the margin: from x = 1090, a word of 100 ends at 1120 and not at
        // 1190.
        while (x < 1100) {
            const int word = 30 + int(random.bounded(110));
            p.drawLine(x, y, qMin(x + word, 1120), y);
            x += word + 18;
        }
    }
    p.setPen(QPen(QColor(30, 60, 160), 6));
    p.drawEllipse(QPoint(900 + seed % 5 * 20, 1600), 110, 70);
    // Painting is ended by hand because the image is read by save below, while the painter would
    // otherwise stay active on it until the function returns.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "JPG", 75);
    return bytes;
}

// Draws eight different scans once and deals them out in turn, so page 8 shows scan 0 again: a
// long document costs little drawing time. qpdf reports its own failures by exception, so the
// result only tells whether the file exists and is not empty.
bool writeScanPdf(const QString& path, int pages) {
    QList<QByteArray> jpegs;
    for (int i = 0; i < 8; ++i)
        jpegs << scanJpeg(i);
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (int i = 0; i < pages; ++i) {
        const QByteArray& jpeg = jpegs[i % jpegs.size()];
        // Each page gets a stream object of its own even when its JPEG has been used before, so
        // the size of the file grows with the page count as that of a real scan does.
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&pdf, jpeg.toStdString());
        // /DCTDecode declares the data to be JPEG, which lets the bytes go into the PDF as they
        // are, without being decoded or compressed again.
        image.replaceDict(
            QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width 1240 /Height 1754 "
                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode >>"));
        // An image fills a unit square in PDF, and the matrix stretches it over the whole page of
        // 595 by 842 points. At 72 points to the inch, 595 / 72 * 150 is about 1240, the pixel
        // width at 150 dpi.
        QPDFObjectHandle content = QPDFObjectHandle::newStream(&pdf, "q 595 0 0 842 0 0 cm /Im0 Do Q\n");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image);
        resources.replaceKey("/XObject", xobjects);
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] >>");
        page.replaceKey("/Contents", content);
        page.replaceKey("/Resources", resources);
        // The page is made an indirect object so that the page tree can refer to it; false appends
        // it at the end, which keeps the pages in the order of the loop.
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFWriter writer(pdf, path.toLocal8Bit().constData());
    // Keeps qpdf from recompressing the streams, so the pages hold the very JPEG data made above.
    writer.setStreamDataMode(qpdf_s_preserve);
    writer.write();
    return QFileInfo(path).size() > 0;
}

// The program's platform for what this screen needs: the printing plug-in's rasteriser process.
class BenchPlatform : public Platform {
public:
    // Runs the rasteriser on a pool thread and awaits its future, which leaves the UI thread free
    // to handle events meanwhile. The paths come from the "written" list of the final result; a
    // result without it gives an empty list.
    QCoro::Task<QStringList> rasterizePdf(QString pdf, double dpi, QString directory, QString prefix,
                                          int digits, RenderProgress* progress, int firstPage) override {
        // Set by the signal's handler and read during the run on another thread, hence atomic. It
        // is shared because the connection may outlive this coroutine and still write to it after
        // the run.
        auto stop = std::make_shared<std::atomic<bool>>(false);
        // The caller's object may be deleted while a report is still queued; the guarded pointer
        // then reads as null and the report is dropped.
        const QPointer<RenderProgress> follower(progress);
        if (progress)
            QObject::connect(progress, &RenderProgress::stopRequested, progress, [stop] { *stop = true; });
        const QJsonObject job{{"mode", "pages"},        {"pdf", pdf},       {"dpi", dpi},
                              {"directory", directory}, {"prefix", prefix}, {"digits", digits},
                              {"firstPage", firstPage}};
        // The page total and the progress come on separate lines, so the total is kept here
        // between calls; it is 0 until a line has given it. Being shared, it is the same counter
        // in every copy of the callback.
        auto count = std::make_shared<std::atomic<int>>(0);
        const auto report = [follower, count](const QJsonObject& line) {
            if (line.value("pageCount").isDouble())
                *count = line.value("pageCount").toInt();
            // In these lines "written" is a number, the pages done so far; in the final result the
            // same key holds the list of paths. Lines without the number carry no progress to pass
            // on.
            if (!line.value("written").isDouble())
                return;
            const int written = line.value("written").toInt();
            const int pages = *count;
            // Hands the report over to the application's thread, where the follower can be tested
            // and called. Both numbers are taken beforehand, so a queued report keeps the values
            // of its own line.
            QMetaObject::invokeMethod(qApp, [follower, written, pages] {
                if (follower)
                    follower->report(written, pages);
            });
        };
        // The closure holds its own copies, the shared flag included, so the reference *stop given
        // to the rasteriser stays valid as long as the call runs.
        const QFuture<plivora::RasterizerRun> running =
            QtConcurrent::run([job, report, stop] { return plivora::runRasterizer(job, report, *stop); });
        const plivora::RasterizerRun run = co_await running;
        co_return run.result.value("written").toVariant().toStringList();
    }
    // Draws one page into one file, by the same route as rasterizePdf but with no line callback,
    // as there are no steps to report. The caller gets the run's error text, not the image.
    QCoro::Task<QString> renderPage(QString pdf, int page, int width, QString imagePath,
                                    RenderProgress* control) override {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        if (control)
            QObject::connect(control, &RenderProgress::stopRequested, control, [stop] { *stop = true; });
        const QJsonObject job{
            {"mode", "page"}, {"pdf", pdf}, {"page", page}, {"width", width}, {"output", imagePath}};
        plivora::RasterizerLimits limits;
        // Set for the single page alone; rasterizePdf runs with the default limits.
        limits.killOnCancel = true;
        const QFuture<plivora::RasterizerRun> running =
            QtConcurrent::run([job, stop, limits] { return plivora::runRasterizer(job, {}, *stop, limits); });
        const plivora::RasterizerRun run = co_await running;
        co_return run.error;
    }
    // From here on the calls answer at once with an empty or negative result: no benchmark needs
    // them, and none may open another program or wait for a user.
    QCoro::Task<FileOpenResult> openFile(QString, QString) override { co_return FileOpenResult{}; }
    QCoro::Task<bool> openUrl(QUrl) override { co_return false; }
    QCoro::Task<> shareFiles(QStringList, QString) override { co_return; }
    QCoro::Task<> shareText(QString) override { co_return; }
    QCoro::Task<QStringList> pickFiles(QString, QString, bool) override { co_return {}; }
    void setClipboardText(const QString&) override {}
    QString versionText() const override { return QStringLiteral("1.0.0"); }
};

// Lets plain code wait for a coroutine: a nested event loop turns until the task is done, so
// timers and the screen go on working during the wait. The outer optional tells whether the task
// gave a value; when T is itself an optional, callers have two levels to test.
template <typename T> std::optional<T> run(QCoro::Task<T> task) {
    std::optional<T> result;
    QEventLoop loop;
    // The closure is kept in a variable because the coroutine reads its captures through it after
    // each suspension. The references hold too, since this function stays in loop.exec until the
    // driver has called quit.
    auto driver = [&]() -> QCoro::Task<> {
        try {
            result = co_await std::move(task);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "failed: %s\n", error.what());
        }
        loop.quit();
    };
    auto started = driver();
    // A task that finished without suspending has set the result already. Its quit came before any
    // exec and has no effect on a later one, so entering the loop then would wait for nothing.
    if (!result)
        loop.exec();
    return result;
}

// Checks the condition between rounds of event handling. processEvents comes back early when the
// queue is empty, and the limit is looked at only between rounds, so a slow handler can overrun
// it. A condition that is always false makes this a pause of limitMs with the UI alive.
bool waitFor(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// On Linux ru_maxrss is in kilobytes and is the highest value since the process began: it never
// falls, and it includes what was done before the measured part.
long peakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Adds user and system time, so 2 s and 500,000 µs count as 2.5. Children enter the sum once they
// have ended and been waited for. The total runs from the start of the process, so callers
// subtract an earlier reading.
double cpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
                 usage.ru_stime.tv_usec / 1e6;
    }
    return total;
}

// The longest gap between two ticks of a 5 ms timer on the UI thread.
struct Probe {
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    Probe() {
        // Qt's default coarse timer may shift its ticks to save wake-ups, which would blur gaps of
        // a few milliseconds.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            // The tick is delivered by the UI thread's event loop, so work that blocks the thread
            // delays it: a block of 40 ms shows as a gap of at least about 40 ms, against about 5
            // when idle. Times are in nanoseconds until longestMs.
            const qint64 now = clock.nsecsElapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
    }
    void start() {
        clock.start();
        // With last at 0, the first gap is counted from start itself, so a stall before the first
        // tick is seen as well.
        last = 0;
        longest = 0;
        timer.start();
    }
    double longestMs() const { return longest / 1e6; }
};

// Creates the account and then signs in with the same ApiService, which the caller goes on using.
// An absent answer, or one whose "ok" is not true, gives false. The arguments are taken by value
// so that they live in the coroutine across its suspensions.
QCoro::Task<bool> signUp(std::shared_ptr<ApiService> api, QString email) {
    const QString password = QStringLiteral("bench-password");
    const std::optional<QJsonObject> created =
        co_await api->registerAccount(QStringLiteral("Banc"), email, password, 2, 3, 5);
    if (!created || !created->value(QLatin1String("ok")).toBool())
        co_return false;
    const std::optional<QJsonObject> signedIn = co_await api->login(email, password, 2, 3, 5);
    co_return signedIn && signedIn->value(QLatin1String("ok")).toBool();
}

// Serves three cases: with a PDF and no images for the upload, with neither and remote set for the
// download, and with both for the local view.
ScannedDocument benchDocument(const QString& id, const QString& pdf, const QStringList& images, bool remote) {
    ScannedDocument::Fields f;
    f.id = id;
    f.name = QStringLiteral("Relevés numérisés");
    f.pdfPath = pdf;
    f.imagePaths = images;
    f.ocrText = QStringLiteral("Relevé de compte");
    f.createdAt = DateTime::now();
    f.remoteOnly = remote;
    return ScannedDocument(std::move(f));
}

int openRemote(tk::AppRoot& root, const QUrl& apiUrl, const QString& pdf) {
    auto api = std::make_shared<ApiService>(apiUrl, std::chrono::minutes(5));
    // The random number keeps a run from meeting the account that an earlier run left on the same
    // service.
    const QString email =
        QStringLiteral("banc-doc-%1@plivora.test").arg(QRandomGenerator::global()->generate());
    if (!run(signUp(api, email)).value_or(false)) {
        std::fprintf(stderr, "could not create the bench account\n");
        return 1;
    }
    const QString id = QStringLiteral("bench-scan-%1").arg(QRandomGenerator::global()->generate());
    const std::optional<std::optional<QJsonObject>> uploaded =
        run(api->uploadDocumentFiles(benchDocument(id, pdf, {}, false)));
    // Three things can fail: the task threw, the call gave no answer, or the answer is not "ok".
    // They are tested in this order because each needs the one before.
    if (!uploaded || !*uploaded || !(*uploaded)->value("ok").toBool()) {
        std::fprintf(stderr, "could not upload the bench document\n");
        return 1;
    }
    auto store = std::make_shared<DocumentStore>();
    store->setOwnerEmail(email);
    // The readings start here, after the sign-up and the upload, so that only the opening is
    // measured.
    const double cpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    // The id is that of the document just uploaded, but the PDF path and the image list are empty,
    // so the screen has to fetch the pages from the service.
    auto* page = new DocumentPage(benchDocument(id, QString(), {}, true), store, api);
    root.navigator()->push(page);
    // A page list with entries is not enough: the screen must have finished its work and the first
    // image must be decoded. The list can still be null while the screen loads, hence the test
    // before its use.
    const bool shown = waitFor(
        [page] {
            return !page->isBusy() && page->pageList() && page->pageList()->pageCount() > 0 &&
                   page->pageList()->isDecoded(0);
        },
        300000);
    const double seconds = clock.elapsed() / 1000.0;
    const int pages = page->pageList() ? page->pageList()->pageCount() : 0;
    if (!shown) {
        std::fprintf(stderr, "the pages did not come: %s\n", qPrintable(page->errorText().value_or("")));
        return 1;
    }
    std::printf("%.3f %.3f %ld %d\n", seconds, cpuSeconds() - cpu, peakKb(), pages);
    // The entry is filed under a service name that main builds from the process number, so another
    // run would not normally find it and replace it.
    run(CredentialStore::remove(QString::fromLatin1(ApiService::kTokenKey)));
    return 0;
}

// The document's page images, as its download writes them (in the rasteriser's process, so that they
// cost this process nothing).
QStringList renderedPages(const QString& pdf, const QString& directory) {
    // This flag stays false, so the run cannot be cancelled. The call is made directly and blocks
    // the thread, which is harmless here as view has not put its screen up yet. At 72 dpi a page
    // of 595 points comes out about 595 pixels wide.
    std::atomic<bool> never{false};
    const plivora::RasterizerRun done = plivora::runRasterizer(QJsonObject{{"mode", "pages"},
                                                                           {"pdf", pdf},
                                                                           {"dpi", 72},
                                                                           {"directory", directory},
                                                                           {"prefix", "page-"},
                                                                           {"digits", 3}},
                                                               {}, never);
    return done.result.value("written").toVariant().toStringList();
}

// Both local modes share the preparation: page images made, screen opened, first page decoded. A
// positive idleSeconds then leaves the screen alone for that time, and zero, which "view" passes,
// scrolls it.
int view(tk::AppRoot& root, const QString& pdf, const QString& directory, double idleSeconds) {
    const QStringList images = renderedPages(pdf, directory);
    if (images.isEmpty()) {
        std::fprintf(stderr, "the pages could not be rendered\n");
        return 1;
    }
    auto api = std::make_shared<ApiService>(QUrl("http://127.0.0.1:9/api"), std::chrono::seconds(5));
    auto store = std::make_shared<DocumentStore>();
    auto* page = new DocumentPage(benchDocument("bench-local", pdf, images, false), store, api);
    root.navigator()->push(page);
    if (!waitFor([page] { return page->pageList() && page->pageList()->isDecoded(0); }, 30000)) {
        std::fprintf(stderr, "the first page was not shown\n");
        return 1;
    }
    // Half a second for the work left over from the opening, so that it does not count as a stall.
    // The peak memory still includes the opening, being that of the whole process.
    waitFor([] { return false; }, 500);
    Probe probe;
    QElapsedTimer clock;
    clock.start();
    probe.start();
    if (idleSeconds > 0) {
        waitFor([] { return false; }, int(idleSeconds * 1000));
    } else {
        // A steady scroll, one step a frame, through to the end, then a pause there.
        QScrollBar* bar = page->column()->verticalScrollBar();
        QTimer frames;
        frames.setInterval(16);
        // One step is 480 pixels every 16 ms, about 30,000 pixels a second. The bar clamps the
        // value to its maximum, so the last step lands exactly on the end and the wait below can
        // finish.
        QObject::connect(&frames, &QTimer::timeout, [bar] { bar->setValue(bar->value() + 480); });
        frames.start();
        // The maximum is read anew each time, so a column that changes height during the scroll is
        // still followed to its real end.
        waitFor([bar] { return bar->value() >= bar->maximum(); }, 600000);
        frames.stop();
        DocumentPageList* list = page->pageList();
        // Takes in the drawing of the last page, which may finish after the scroll has arrived.
        // The result is not tested: after ten seconds the figures are printed all the same.
        waitFor([list] { return list->isSharp(list->pageCount() - 1); }, 10000);
    }
    probe.timer.stop();
    std::printf("%.1f %ld %.3f\n", probe.longestMs(), peakKb(), clock.elapsed() / 1000.0);
    return 0;
}

// The resident memory of this process and of every process below it, summed, sampled on a thread of
// its own every 2 ms (reading /proc costs the UI thread nothing); its peak.
class TreeMemory {
public:
    TreeMemory() : m_thread([this] { sample(); }) {}
    // The thread must be joined before its object goes, or the program would be terminated. The
    // wait lasts at most one round of sampling and its pause.
    ~TreeMemory() {
        m_stop = true;
        m_thread.join();
    }
    long peakKb() const { return m_peakKb; }

private:
    // Linux lists children under the thread that started them, and the rasteriser is started from
    // pool threads, so each thread of the process is looked at. A process that has ended meanwhile
    // yields an empty list.
    static std::vector<long> childrenOf(long pid) {
        std::vector<long> children;
        const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
        for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            std::ifstream list(tasks.filePath(task + QStringLiteral("/children")).toStdString());
            long child = 0;
            while (list >> child)
                children.push_back(child);
        }
        return children;
    }
    // The second field of statm is the resident size in pages: with pages of 4,096 bytes, 5,000 of
    // them make 20,000 KB. A process that ended between being listed and being read counts as 0.
    // Memory shared by several processes is counted in each.
    static long residentKb(long pid) {
        std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
        long size = 0;
        long resident = 0;
        if (!(statm >> size >> resident))
            return 0;
        return resident * (sysconf(_SC_PAGESIZE) / 1024);
    }
    void sample() {
        while (!m_stop) {
            long total = 0;
            // Walks the tree with a stack, from this process down; the order does not matter to a
            // sum.
            std::vector<long> pending{long(getpid())};
            while (!pending.empty()) {
                const long pid = pending.back();
                pending.pop_back();
                total += residentKb(pid);
                for (long child : childrenOf(pid))
                    pending.push_back(child);
            }
            // The peak is that of the sum at one moment, not a sum of separate peaks. Only this
            // thread writes the value, so reading it and then storing it loses no update.
            m_peakKb = std::max(m_peakKb.load(), total);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peakKb{0};
    // Declared last because members are built in this order: the thread starts sampling at once
    // and needs both atomics ready.
    std::thread m_thread;
};

// This is the largest single child among those that have ended and been waited for, not the
// children's total.
long childrenPeakKb() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss;
}

// Gives 0 for a file that qpdf cannot read as for one without pages; importPdf turns both away
// before it creates an account.
int pdfPageCount(const QString& path) {
    try {
        QPDF pdf;
        pdf.processFile(path.toLocal8Bit().constData());
        return int(QPDFPageDocumentHelper(pdf).getAllPages().size());
    } catch (const std::exception&) {
        return 0;
    }
}

// Whether the service lists the document `id` whole: its PDF and `pages` page images.
bool listedWhole(const std::optional<QJsonObject>& list, const QString& id, int pages) {
    if (!list)
        return false;
    for (const QJsonValue& value : list->value("documents").toArray()) {
        const QJsonObject document = value.toObject();
        if (document.value("client_id").toString() != id)
            continue;
        const QJsonArray listed = document.value("pages").toArray();
        // all_of is true for an empty array, so the length is compared as well. With 3 pages
        // expected and 2 listed, both with images, the document is not whole.
        const bool images = std::all_of(listed.begin(), listed.end(),
                                        [](const QJsonValue& page) { return page["has_image"].toBool(); });
        std::fprintf(stderr, "listed: %d pages (%lld images), PDF %s\n", document.value("page_count").toInt(),
                     qlonglong(listed.size()), document.value("has_pdf").toBool() ? "sent" : "missing");
        return document.value("has_pdf").toBool() && document.value("page_count").toInt() == pages &&
               listed.size() == pages && images;
    }
    return false;
}

int importPdf(tk::AppRoot& root, const QUrl& apiUrl, const QString& pdf) {
    const int pages = pdfPageCount(pdf);
    if (pages <= 0) {
        std::fprintf(stderr, "%s is not a readable PDF\n", qPrintable(pdf));
        return 1;
    }
    auto api = std::make_shared<ApiService>(apiUrl, std::chrono::minutes(5));
    const QString email =
        QStringLiteral("banc-import-%1@plivora.test").arg(QRandomGenerator::global()->generate());
    if (!run(signUp(api, email)).value_or(false)) {
        std::fprintf(stderr, "could not create the bench account\n");
        return 1;
    }
    auto store = std::make_shared<DocumentStore>();
    store->setOwnerEmail(email);
    // The home screen's progress line, set from the import's signal as there.
    auto* status = new QLabel(&root);
    // The window is 720 high, so a label from 680 to 704 sits at its foot. It is added after the
    // window was shown, and therefore needs its own show.
    status->move(20, 680);
    status->resize(600, 24);
    status->show();
    // The import is given the service and the store by reference; both are declared before it and
    // so outlive it.
    DocumentImport import(*api, *store);
    QObject::connect(&import, &DocumentImport::progressed, status,
                     [status](int file, int files, int page, int count) {
                         QString text = QStringLiteral("Import : %1 / %2").arg(file).arg(files);
                         // A count of 0 means that the number of pages is not known yet, and the
                         // page part is left out. Later the line reads, for instance, "Import : 1
                         // / 1 — page 3 / 40".
                         if (count > 0)
                             text += QStringLiteral(" — page %1 / %2").arg(page).arg(count);
                         status->setText(text);
                     });
    // Where the time goes, told on the error output: the page count known (the text is read from
    // there), the first page image and the last one written (the upload starts after it).
    QElapsedTimer clock;
    // -1 marks a phase that has not been reached; the output then shows it as -0.001 s.
    qint64 counted = -1;
    qint64 firstDrawn = -1;
    qint64 lastDrawn = -1;
    QObject::connect(&import, &DocumentImport::progressed, status, [&](int, int, int page, int count) {
        // The first two times are kept once set, as the signal may repeat; the last is overwritten
        // whenever the page equals the count, so the latest such signal stands.
        if (count > 0 && page == 0 && counted < 0)
            counted = clock.elapsed();
        if (page > 0 && firstDrawn < 0)
            firstDrawn = clock.elapsed();
        if (count > 0 && page == count)
            lastDrawn = clock.elapsed();
    });
    waitFor([] { return false; }, 300);

    TreeMemory memory;
    Probe probe;
    const double cpu = cpuSeconds();
    // The phase handlers above read this clock, so it has to be running before the import sends
    // its first signal.
    clock.start();
    probe.start();
    // The nested loop of run keeps the UI thread turning during the import, which is what lets the
    // probe tick and the label repaint.
    const std::optional<QList<DocumentImport::Outcome>> outcomes = run(import.run({pdf}));
    const double seconds = clock.elapsed() / 1000.0;
    probe.timer.stop();
    std::fprintf(stderr,
                 "phases: page count at %.3f s, first page image at %.3f s, last at %.3f s, upload done at "
                 "%.3f s\n",
                 counted / 1000.0, firstDrawn / 1000.0, lastDrawn / 1000.0, seconds);
    const double cpuUsed = cpuSeconds() - cpu;
    // Samples 2 ms apart can miss a short spike. The system's own peaks for this process and for
    // its largest child miss none, so the result is never below either of them.
    const long peak = std::max({memory.peakKb(), peakKb(), childrenPeakKb()});
    std::fprintf(stderr, "memory: tree peak %ld MB, this process %ld MB, largest child %ld MB\n",
                 memory.peakKb() / 1024, peakKb() / 1024, childrenPeakKb() / 1024);

    int sent = 0;
    for (const DocumentImport::Outcome& outcome : outcomes.value_or(QList<DocumentImport::Outcome>())) {
        if (!outcome.document) {
            std::fprintf(stderr, "not imported: %s\n",
                         qPrintable(outcome.cancelled ? QStringLiteral("cancelled") : outcome.error));
            continue;
        }
        // The local result is checked first: a document with missing page images is not counted,
        // and the service is not asked about it.
        if (outcome.document->imagePaths().size() != pages) {
            std::fprintf(stderr, "imported with %lld page images of %d\n",
                         qlonglong(outcome.document->imagePaths().size()), pages);
            continue;
        }
        const std::optional<std::optional<QJsonObject>> list = run(api->serverDocuments());
        if (list && listedWhole(*list, outcome.document->id(), pages))
            ++sent;
        else
            std::fprintf(stderr, "the service does not list the document whole\n");
    }
    std::printf("%.3f %.3f %ld %.1f %d\n", seconds, cpuUsed, peak, probe.longestMs(), sent);
    run(CredentialStore::remove(QString::fromLatin1(ApiService::kTokenKey)));
    // One file was given, so success means exactly one document found whole on the service.
    return sent == 1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which chooses its display plug-in when it is built. A value
    // set by the caller is kept, so the benchmark can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings and data go to a temporary directory, not the user's own. It is declared first, so
    // it is removed last, after the objects that keep files in it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toUtf8());
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: document_bench inputs DIR PAGES... | open API_URL PDF | view PDF | "
                             "idle PDF SECONDS | import API_URL PDF\n");
        return 2;
    }
    const QString mode = args[1];
    if (mode == "inputs") {
        QDir().mkpath(args[2]);
        for (int i = 3; i < args.size(); ++i) {
            const QString path = QDir(args[2]).filePath(QStringLiteral("scan-%1.pdf").arg(args[i]));
            // A file that is already there is kept, so a repeated call costs nothing; after a
            // change to the drawing, the old files have to be deleted by hand.
            if (!QFileInfo::exists(path) && !writeScanPdf(path, args[i].toInt()))
                return 1;
        }
        return 0;
    }
    // The platform is installed by address and lives in main's frame, so it is withdrawn again
    // before main returns.
    BenchPlatform platform;
    Platform::install(&platform);
    PreferencesStore preferences(home.path() + QStringLiteral("/preferences.json"));
    PreferencesStore::install(&preferences);
    // The process number keeps the entries apart from those of the installed program and of a
    // benchmark running at the same time.
    CredentialStore::setServiceName(
        QStringLiteral("Plivora-bench-%1").arg(QCoreApplication::applicationPid()));
    tk::AppRoot root;
    root.resize(1280, 720);
    root.show();
    root.navigator()->push(new tk::Page(QStringLiteral("Accueil")));
    // An unknown mode, or one with too few arguments, matches no branch below and leaves the usage
    // status 2.
    int status = 2;
    if (mode == "open" && args.size() >= 4)
        status = openRemote(root, QUrl(args[2]), args[3]);
    else if (mode == "import" && args.size() >= 4)
        status = importPdf(root, QUrl(args[2]), args[3]);
    else if (mode == "view")
        status = view(root, args[2], home.filePath("pages"), 0);
    else if (mode == "idle" && args.size() >= 4)
        status = view(root, args[2], home.filePath("pages"), args[3].toDouble());
    Platform::install(nullptr);
    return status;
}
