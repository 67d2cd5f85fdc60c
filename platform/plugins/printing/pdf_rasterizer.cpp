#include "pdf_rasterizer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QThread>

#include "png_encoding.h"
#include "raster_context.h"
#include "raster_document.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <sched.h>
#endif

Q_LOGGING_CATEGORY(lcRasterizer, "plivora.pdf", QtCriticalMsg)

namespace plivora {
namespace {

// The most pixels a page is drawn with (3 bytes each: 96 MB): an A4 page up to about 580 dpi, a
// 14,400-point page (the largest a PDF may have) up to 28 dpi. A larger page is drawn smaller.
constexpr qint64 kMaxPagePixels = qint64(32) << 20;
// The most pixels drawn at once by all workers together: two pages at the cap, so that eight workers
// each on a page at the cap never pass the rasteriser's memory limit (2 GB).
constexpr qint64 kMaxPixelsInFlight = 2 * kMaxPagePixels;
// What a drawing holds while it lasts, in bytes a pixel: its rows (3), its PNG while it is compressed
// (up to 3, as much as the rows do not compress) and the images decoded for it (up to 3, at the size
// they are drawn). The pages drawn at once hold at most kDrawingBytes together (a page always gets
// drawn): the whole run stays within 64 MB on scans at 150 dpi (two pages at once), where A4 pages at
// 72 dpi still draw eight at once.
constexpr qint64 kBytesPerPixel = 9;
constexpr qint64 kDrawingBytes = qint64(40) << 20;
constexpr qint64 kPixelsInFlight = qMin(kMaxPixelsInFlight, kDrawingBytes / kBytesPerPixel);
// The store of each worker's context (decoded images, fonts, colour spaces): fonts and small images stay
// from page to page; an image drawn once goes when a later one needs the room, and a scan's image never
// stays (a store of 4 MB a worker held each worker's last scans, 20 MB more on scans at 150 dpi).
constexpr size_t kStoreBytes = size_t(1) << 20;
// The rows of finished drawings are kept for the next ones, up to this much: a page drawn into memory
// already in use costs no fresh pages from the system (zeroed and mapped one by one, about a fifth of
// the CPU time of text pages at 72 dpi when every page took new ones).
constexpr size_t kSpareBytes = size_t(12) << 20;

// Encoded pages travel from the workers to the writer (the calling thread) through this queue. Workers
// never run more than `window` pages (one a worker) ahead of the writer, so at most one encoded page a
// worker waits there, however long the document.
struct Pipeline {
    std::mutex mutex;
    std::condition_variable pageReady;   // a worker finished a page (or gave up)
    std::condition_variable writerMoved; // the writer consumed a page, pixels were freed, or a stop
    std::map<int, QByteArray> encoded;   // page index -> PNG bytes; empty bytes mean "failed"
    int nextPage = 0;                    // next page index a worker may take
    int nextToWrite = 0;                 // next page index the writer waits for
    int window = 0;
    int pageCount = 0;
    int liveWorkers = 0;
    qint64 pixelsInFlight = 0;
    bool stop = false;
    // The first page (index) that failed: the pages after it are not drawn, those before it still are
    // (the run keeps them).
    int firstFailed = std::numeric_limits<int>::max();
    std::vector<PngRows> spare; // at most kSpareBytes together
    size_t spareBytes = 0;
};

PngRows takeSpare(Pipeline& p) {
    std::lock_guard lock(p.mutex);
    if (p.spare.empty())
        return {};
    PngRows rows = std::move(p.spare.back());
    p.spare.pop_back();
    p.spareBytes -= rows.capacity;
    return rows;
}

void giveBack(Pipeline& p, PngRows rows) {
    std::unique_lock lock(p.mutex);
    if (p.spareBytes + rows.capacity > kSpareBytes)
        return; // freed, outside the lock
    p.spareBytes += rows.capacity;
    p.spare.push_back(std::move(rows));
}

// The pixels of the drawing of page `index`, counted in the pipeline while it lasts. A drawing waits
// while others hold the budget, unless none does (a page always gets drawn); `granted` is false when
// the run stopped or a page before this one failed.
class PixelReservation {
public:
    PixelReservation(Pipeline& p, int index, qint64 pixels) : m_p(p), m_pixels(pixels) {
        std::unique_lock lock(m_p.mutex);
        const auto ended = [&] { return m_p.stop || index > m_p.firstFailed; };
        m_p.writerMoved.wait(lock, [&] {
            return ended() || m_p.pixelsInFlight == 0 || m_p.pixelsInFlight + m_pixels <= kPixelsInFlight;
        });
        granted = !ended();
        if (granted)
            m_p.pixelsInFlight += m_pixels;
    }
    ~PixelReservation() {
        if (!granted)
            return;
        std::lock_guard lock(m_p.mutex);
        m_p.pixelsInFlight -= m_pixels;
        m_p.writerMoved.notify_all();
    }
    PixelReservation(const PixelReservation&) = delete;
    PixelReservation& operator=(const PixelReservation&) = delete;
    bool granted = false;

private:
    Pipeline& m_p;
    qint64 m_pixels;
};

// The resolution a page of `points` is drawn at: `dpi`, or the largest below it whose image holds at
// most kMaxPagePixels, the page's shape kept. 0 when no image of at least 1 x 1 pixel can be made.
double fittingDpi(const QSizeF& points, double dpi) {
    const double w = points.width(), h = points.height();
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return 0;
    // The renderer makes each side the next whole pixel.
    const auto fits = [&](double d) {
        const double width = std::ceil(w * d / 72), height = std::ceil(h * d / 72);
        return width >= 1 && height >= 1 && width * height <= double(kMaxPagePixels);
    };
    if (fits(dpi))
        return dpi;
    // The widest image within the cap at the page's shape; its height rounded up may pass the cap by a
    // row, then a pixel less wide is tried.
    const double scale = std::sqrt(double(kMaxPagePixels) / (w * dpi / 72 * (h * dpi / 72)));
    for (double width = std::floor(w * dpi / 72 * scale); width >= 1; --width) {
        const double d = (width - 0.01) * 72 / w; // just under the whole width, never the next pixel
        if (fits(d))
            return d;
        if (std::ceil(h * d / 72) < 1)
            break;
    }
    return 0;
}

// One page drawn and encoded; empty bytes when it fails, whatever the failure (memory included):
// nothing is thrown out of a worker thread, where it would end the process. A page larger than
// kMaxPagePixels at `dpi` is drawn smaller (a 14,400-point page at 72 dpi would take 1 GB).
QByteArray renderPage(Pipeline& p, RasterDocument* doc, int index, double dpi) {
    try {
        if (!doc)
            return {};
        const QSizeF points = doc->loadPage(index);
        dpi = fittingDpi(points, dpi);
        if (!(dpi > 0)) {
            doc->dropPage();
            return {};
        }
        const double width = std::ceil(points.width() * dpi / 72),
                     height = std::ceil(points.height() * dpi / 72);
        const PixelReservation reservation(p, index, qint64(width * height));
        if (!reservation.granted) {
            doc->dropPage();
            return {};
        }
        PngRows rows = doc->drawPage(dpi, takeSpare(p));
        doc->dropPage();
        if (!rows.data || rows.width != int(width) || rows.height != int(height))
            return {};
        QByteArray png = encodePng(rows, dpi);
        giveBack(p, std::move(rows));
        return png;
    } catch (...) {
        return {};
    }
}

// A worker draws with a context of its own (`ctx`) and its own document: the first worker gets the one
// the run opened, the others open theirs.
void renderWorker(Pipeline& p, std::unique_ptr<RasterContext> ctx, std::unique_ptr<RasterDocument> doc,
                  const QString& path, double dpi) {
    if (!doc && ctx) {
        try {
            RasterDocument::Failure failure;
            doc = RasterDocument::open(ctx->get(), path, &failure);
        } catch (...) {
            doc.reset(); // its first page fails below, and ends the run
        }
    }
    for (;;) {
        int index;
        {
            std::unique_lock lock(p.mutex);
            p.writerMoved.wait(lock, [&] { return p.stop || p.nextPage < p.nextToWrite + p.window; });
            if (p.stop || p.nextPage >= p.pageCount || p.nextPage > p.firstFailed)
                break;
            index = p.nextPage++;
        }
        QByteArray png = renderPage(p, doc.get(), index, dpi);
        std::lock_guard lock(p.mutex);
        p.encoded[index] = std::move(png);
        p.pageReady.notify_all();
        if (p.encoded[index].isEmpty()) {
            // A failed page ends the run: nothing after it will be drawn; the pages before it that other
            // workers are drawing are finished and written.
            p.firstFailed = std::min(p.firstFailed, index);
            p.writerMoved.notify_all();
            break;
        }
    }
    // The document and the context go before the writer hears of the end: no drawing outlives the run.
    doc.reset();
    ctx.reset();
    std::lock_guard lock(p.mutex);
    --p.liveWorkers;
    p.pageReady.notify_all();
}

// The cores this process may run on (its affinity, where the system tells it).
int usableCores() {
#ifdef Q_OS_LINUX
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return qMax(1, CPU_COUNT(&set));
#endif
    return qMax(1, QThread::idealThreadCount());
}

// One worker for every two pages, as many as the cores and at most kMaxWorkers: a worker's own document
// costs a read of the file's cross-reference table and its own fonts, not worth it for a page or two, and
// more cores would shorten the run only a little.
constexpr int kMaxWorkers = 8;
int workerCount(int pageCount, int cores) {
    return qBound(1, (pageCount + 1) / 2, qMin(cores, kMaxWorkers));
}

} // namespace

RasterizeResult rasterizePdf(const QString& pdfPath, double dpi, const QString& directory,
                             const QString& prefix, int digits, const PageWritten& onPage, int firstPage) {
    RasterizeResult result;
    if (!(dpi > 0) || dpi > 2400) {
        result.error = QStringLiteral("Résolution invalide : %1 ppp.").arg(dpi);
        return result;
    }
    if (firstPage < 1) {
        result.error = QStringLiteral("Première page invalide : %1.").arg(firstPage);
        return result;
    }
    if (!QFile::exists(pdfPath) || !QFileInfo(pdfPath).isReadable()) {
        result.error = QStringLiteral("Impossible de lire le PDF « %1 ».").arg(pdfPath);
        return result;
    }
    // Each worker draws with a context of its own; the first one's opens the document to count the pages.
    std::unique_ptr<RasterContext> firstContext = RasterContext::create(kStoreBytes);
    if (!firstContext) {
        result.error = QStringLiteral("Le rendu des pages demandait trop de mémoire : il a été arrêté.");
        return result;
    }
    // Read from the file as the pages need it (never whole into memory); this document becomes the first
    // worker's.
    RasterDocument::Failure failure = RasterDocument::Failure::None;
    std::unique_ptr<RasterDocument> first = RasterDocument::open(firstContext->get(), pdfPath, &failure);
    if (failure == RasterDocument::Failure::Locked) {
        result.error = QStringLiteral("Le PDF « %1 » est protégé par un mot de passe.").arg(pdfPath);
        return result;
    }
    if (!first) {
        result.error = QStringLiteral("Le fichier « %1 » n’est pas un PDF lisible.").arg(pdfPath);
        return result;
    }
    result.pageCount = first->pageCount();
    if (!QDir().mkpath(directory)) {
        result.error = QStringLiteral("Impossible de créer le dossier « %1 ».").arg(directory);
        return result;
    }
    if (result.pageCount < firstPage)
        return result;

    Pipeline p;
    p.pageCount = result.pageCount;
    p.nextPage = p.nextToWrite = firstPage - 1;
    const int workers = workerCount(result.pageCount - (firstPage - 1), usableCores());
    p.window = workers;
    p.liveWorkers = workers;
    // Threads of the run's own, started here and joined before it returns, however it ends: whatever a
    // worker gets (its document, the pipeline) is set before it starts, and it never waits in a pool
    // that the caller's own work may fill. A thread that cannot start leaves the work to the others;
    // with none, the first page fails.
    struct Workers {
        Pipeline& p;
        std::vector<std::thread> threads;
        ~Workers() {
            {
                std::lock_guard lock(p.mutex);
                p.stop = true;
                p.writerMoved.notify_all();
            }
            for (std::thread& thread : threads)
                thread.join();
        }
    } running{p, {}};
    std::vector<std::thread>& threads = running.threads;
    threads.reserve(size_t(workers));
    for (int i = 0; i < workers; ++i) {
        try {
            // A context that cannot be made leaves its worker without a document: its first page fails.
            std::unique_ptr<RasterContext> ctx =
                i == 0 ? std::move(firstContext) : RasterContext::create(kStoreBytes);
            threads.emplace_back(renderWorker, std::ref(p), std::move(ctx),
                                 i == 0 ? std::move(first) : nullptr, std::cref(pdfPath), dpi);
        } catch (const std::exception&) { // std::system_error, or std::bad_alloc for its state
            std::lock_guard lock(p.mutex);
            p.liveWorkers -= workers - i;
            break;
        }
    }

    const QString dirPrefix = QDir(directory).filePath(prefix);
    for (int index = firstPage - 1; index < result.pageCount; ++index) {
        QByteArray png;
        {
            std::unique_lock lock(p.mutex);
            p.pageReady.wait(lock, [&] { return p.encoded.count(index) || p.liveWorkers == 0; });
            auto it = p.encoded.find(index);
            if (it == p.encoded.end() || it->second.isEmpty()) {
                result.error = QStringLiteral("La page %1 n’a pas pu être rendue.").arg(index + 1);
                break;
            }
            png = std::move(it->second);
            p.encoded.erase(it);
        }
        const QString path =
            dirPrefix + QString::number(index + 1).rightJustified(qMax(digits, 1), QLatin1Char('0')) + ".png";
        // Written through a temporary file so that a failed write never leaves a half page behind.
        QSaveFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
            result.error = QStringLiteral("La page %1 n’a pas pu être écrite dans « %2 » : %3")
                               .arg(index + 1)
                               .arg(path, out.errorString());
            break;
        }
        result.written << path;
        {
            std::lock_guard lock(p.mutex);
            p.nextToWrite = index + 1;
            p.writerMoved.notify_all();
        }
        if (onPage && !onPage(index + 1, result.pageCount)) {
            result.error = QStringLiteral("Rendu arrêté après la page %1.").arg(index + 1);
            break;
        }
    }

    if (!result.error.isEmpty())
        qCWarning(lcRasterizer) << "rasterize stopped:" << result.error;
    return result;
}

} // namespace plivora
