/*
 * Finds the pages of a document that carry too little text and fills them in by optical
 * recognition on several threads. The existing text of the pages is read first, and the poor ones
 * are queued in a shared job. Each thread opens the document for itself, takes the next queue
 * slot, draws and recognises that page, and stores the result under the job's mutex. Meanwhile the
 * calling thread waits, reports progress and collects any failure; it merges the results only
 * after every thread of the job has ended.
 */
#include "pdf_recognition.h"

#include "pdf_grey_pages.h"
#include "pdf_ocr_module.h"
#include "pdf_text_module.h"

#include <QLoggingCategory>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcPdf)

namespace {

// The recognition's own threads, kept between jobs for a while (QThreadPool's 30 s), with their
// Tesseracts: a thread that ends frees its models. Never destroyed: the threads may still be
// waiting when the process exits.
QThreadPool& pool() {
    static QThreadPool* const threads = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(PdfRecognition::maxThreads);
        created->setObjectName(QStringLiteral("plivora-recognition"));
        return created;
    }();
    return *threads;
}

// The matrix may turn or flip the axes, so all four corners are mapped and their extremes taken.
// With 0.24 0 0 -0.24 0 792, pixels 100 to 150 across and 100 to 200 down give x 24 to 36 and y
// 744 to 768.
PdfRecognition::Box pdfBox(const QRect& pixels, const double* m) {
    // The four corners of the pixel box (its right and bottom edges are past its last pixel).
    const double xs[2] = {double(pixels.left()), double(pixels.right() + 1)};
    const double ys[2] = {double(pixels.top()), double(pixels.bottom() + 1)};
    PdfRecognition::Box box{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (const double x : xs) {
        for (const double y : ys) {
            const double px = m[0] * x + m[2] * y + m[4], py = m[1] * x + m[3] * y + m[5];
            box.x0 = std::min(box.x0, px);
            box.y0 = std::min(box.y0, py);
            box.x1 = std::max(box.x1, px);
            box.y1 = std::max(box.y1, py);
        }
    }
    return box;
}

// What the threads of one job share; each thread holds it until it ends.
struct Work {
    QString path;
    QString folder;
    int dpi = 300;
    std::vector<int> pages; // to recognise
    const std::atomic<bool>* cancel = nullptr;

    // Guards the fields below while threads run; those above are set before the first thread
    // starts and only read afterwards.
    std::mutex mutex;
    std::condition_variable changed; // a page done, a thread ended
    // A slot in `pages` and `results`, not a page number: for pages 2, 5 and 9, slot 1 is page 5.
    int next = 0;
    int done = 0;
    int running = 0;
    bool stop = false;
    std::exception_ptr failure;
    std::vector<std::optional<PdfRecognition::Page>> results;
};

// One thread's part: pages taken in turn until none is left, the work stops or is cancelled.
void recogniseSome(const std::shared_ptr<Work>& work) {
    try {
        // Opened inside the try, so a document that fails to open is reported like a page that
        // fails.
        PdfGreyPages document(work->path);
        for (;;) {
            int slot;
            {
                std::lock_guard lock(work->mutex);
                // Checked between pages only: a page already being recognised is finished and
                // stored even after a stop or a cancel.
                if (work->stop || work->next >= int(work->pages.size()) ||
                    (work->cancel && work->cancel->load()))
                    break;
                slot = work->next++;
            }
            PdfRecognition::Page page;
            page.index = work->pages[size_t(slot)];
            page.recognised = true;
            document.draw(page.index, work->dpi, [&](const PdfGreyRenderer::Page& drawn) {
                const PdfOcrRecogniser::Image image{drawn.pixels, drawn.width, drawn.height, drawn.stride,
                                                    work->dpi};
                const PdfOcrRecogniser::Result recognised = PdfOcrModule::recognise(work->folder, image);
                if (recognised.initialisationSeconds > 0)
                    qCDebug(lcPdf) << "recognition: models loaded in" << recognised.initialisationSeconds
                                   << "s";
                page.text = recognised.text;
                page.words.reserve(recognised.words.size());
                for (const PdfOcrRecogniser::Word& word : recognised.words)
                    page.words.append(PdfRecognition::Word{word.text, pdfBox(word.box, drawn.pixelToPdf),
                                                           word.confidence, word.lineStart,
                                                           word.paragraphStart});
                page.mediaBox = PdfRecognition::Box{drawn.mediaBox[0], drawn.mediaBox[1], drawn.mediaBox[2],
                                                    drawn.mediaBox[3]};
            });
            // Drawing and recognition ran without the lock; it is held just to store the page and
            // wake the caller.
            std::lock_guard lock(work->mutex);
            work->results[size_t(slot)] = std::move(page);
            ++work->done;
            work->changed.notify_all();
        }
    } catch (...) {
        std::lock_guard lock(work->mutex);
        // Only the first failure is kept, and the stop flag keeps the other threads from taking
        // new pages.
        if (!work->failure)
            work->failure = std::current_exception();
        work->stop = true;
    }
    // Reached after success and failure alike, with the document already closed. The caller waits
    // for this count to reach zero, so a path that skipped it would leave it waiting forever.
    std::lock_guard lock(work->mutex);
    --work->running;
    work->changed.notify_all();
}

} // namespace

bool PdfRecognition::withoutText(const QString& text, int minCharacters) {
    int characters = 0;
    for (const QChar c : text) {
        // Returns as soon as the minimum is reached, without reading the rest of a long page. With
        // a minimum of 3, "a b" counts 2 characters and is still without text.
        if (!c.isSpace() && ++characters >= minCharacters)
            return false;
    }
    return true;
}

int PdfRecognition::threadsFor(int pages, int wanted) {
    const int chosen = wanted > 0 ? wanted : std::min(std::max(QThread::idealThreadCount(), 1), maxThreads);
    // No more threads than pages, and at least one: 4 wanted for 2 pages gives 2. A wanted number
    // is not limited by maxThreads here, which is why the pool may have to grow in recognise().
    return std::clamp(std::min(chosen, pages), 1, std::max(chosen, 1));
}

PdfRecognition::Result PdfRecognition::recognise(const QString& path, const Options& options,
                                                 const Progress& progress, const std::atomic<bool>* cancel) {
    Result result;
    PdfTextModule::pageTexts(options.shownPath.isEmpty() ? path : options.shownPath, path, QByteArray(),
                             options.pageLimit, [&](const QString& text) {
                                 Page page;
                                 // Pages are numbered as they arrive, so an index is also the
                                 // position in result.pages; the merge at the end relies on that.
                                 page.index = int(result.pages.size());
                                 page.text = text;
                                 result.pages.append(std::move(page));
                             });
    // Shared ownership, because a thread still has to release the mutex after the notification
    // that lets this function return.
    auto work = std::make_shared<Work>();
    for (const Page& page : result.pages) {
        if (withoutText(page.text, options.minCharacters))
            work->pages.push_back(page.index);
    }
    if (work->pages.empty())
        return result;
    work->path = path;
    work->folder = options.dataFolder.isEmpty() ? PdfOcrModule::dataFolder() : options.dataFolder;
    work->dpi = options.dpi;
    work->cancel = cancel;
    work->results.resize(work->pages.size());
    // Before any page is drawn: a missing module or language data is said at once.
    PdfOcrModule::check(work->folder);

    const int total = int(work->pages.size());
    if (progress)
        progress(0, total);
    const int threads = threadsFor(total, options.threads);
    QThreadPool& threadPool = pool();
    if (threadPool.maxThreadCount() < threads)
        threadPool.setMaxThreadCount(threads);
    // Set before any start and counting tasks still queued, so that the wait below cannot see zero
    // before they have run.
    work->running = threads;
    for (int i = 0; i < threads; ++i)
        threadPool.start([work] { recogniseSome(work); });

    std::exception_ptr progressFailure;
    {
        std::unique_lock lock(work->mutex);
        int reported = 0;
        for (;;) {
            work->changed.wait(lock, [&] { return work->done > reported || work->running == 0; });
            if (work->done > reported && progress && !progressFailure) {
                reported = work->done;
                // The callback runs unlocked, so a slow one does not hold up the threads, which
                // need the mutex to store pages.
                lock.unlock();
                try {
                    progress(reported, total);
                } catch (...) {
                    // Held back rather than thrown at once: the threads may still read the
                    // caller's cancel flag, so they must end first.
                    progressFailure = std::current_exception();
                }
                lock.lock();
                if (progressFailure)
                    work->stop = true;
                continue;
            }
            reported = work->done;
            if (work->running == 0)
                break;
        }
    }
    if (progressFailure)
        std::rethrow_exception(progressFailure);
    if (work->failure)
        std::rethrow_exception(work->failure);

    for (size_t slot = 0; slot < work->pages.size(); ++slot) {
        std::optional<Page>& page = work->results[slot];
        if (!page) {
            // Cancelled: the pages before this one are the result.
            result.cancelled = true;
            // Threads finish out of order, so later slots may be filled; they are dropped to leave
            // a run without gaps. If slot 1 of pages 0, 3 and 5 is empty, pages 0 to 2 remain.
            result.pages.resize(work->pages[slot]);
            break;
        }
        // Replaces the whole entry, including the few characters that the first reading had found.
        result.pages[page->index] = std::move(*page);
    }
    return result;
}
