#include "pdf_text_extractor.h"

#include "poppler_shared_state.h"

#include <QFile>
#include <QList>
#include <QThread>

#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Poppler's settings (font and encoding tables) are process-wide and counted by their users: this
// module holds them for the life of the process, with its diagnostics silenced.
void startPoppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        static GlobalParamsIniter* const params =
            new GlobalParamsIniter([](ErrorCategory, Goffset, const char*) {});
        (void)params;
    });
}

std::unique_ptr<PDFDoc> openDocument(const QString& path, const QByteArray& bytes) {
    if (!bytes.isEmpty())
        return std::make_unique<PDFDoc>(new MemStream(bytes.constData(), 0, bytes.size(), Object(objNull)));
#ifdef _WIN32
    std::wstring name = path.toStdWString();
    return std::make_unique<PDFDoc>(name.data(), int(name.size()));
#else
    return std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).toStdString()));
#endif
}

void appendCodePoint(QString& text, Unicode c) {
    if (c == 0 || c > 0x10FFFF)
        return;
    if (c >= 0xD800 && c <= 0xDFFF)
        text += QChar(QChar::ReplacementCharacter);
    else if (c < 0x10000)
        text += QChar(char16_t(c));
    else
        text += QChar::fromUcs4(char32_t(c));
}

// A page's words in reading order (words in lines, lines in blocks, blocks in flows, as a reader
// selects them): a space where the text has one, a line feed at the end of each line. The text is
// taken from the page's words directly. The whole page is read, whatever its rotation or crop box;
// only what lies outside the visible page is left out.
QString textOf(PDFDoc& document, TextOutputDev& device, int index) {
    document.displayPageSlice(&device, index + 1, 72, 72, 0, false, false, false, -1, -1, -1, -1);
    QString text;
    bool first = true;
    for (const TextFlow* flow = device.getFlows(); flow; flow = flow->getNext())
        for (const TextBlock* block = flow->getBlocks(); block; block = block->getNext())
            for (const TextLine* line = block->getLines(); line; line = line->getNext()) {
                if (!first)
                    text += QLatin1Char('\n');
                first = false;
                for (const TextWord* word = line->getWords(); word; word = word->getNext()) {
                    const int length = word->getLength();
                    for (int i = 0; i < length; ++i)
                        appendCodePoint(text, *word->getChar(i));
                    if (word->getNext() && word->hasSpaceAfter())
                        text += QLatin1Char(' ');
                }
            }
    return text;
}

// Poppler's shared state, made by reading the text of the blank page as any page's text is read here.
void createPopplerSharedState() {
    PopplerSharedState::create([](const QByteArray& pdf) {
        std::unique_ptr<PDFDoc> blank = openDocument(QString(), pdf);
        TextOutputDev device(nullptr, false, 0, false, false);
        if (blank->isOk() && device.isOk())
            textOf(*blank, device, 0); // a drawing state, as for any page text
    });
}

} // namespace

PdfTextExtractor::Status PdfTextExtractor::pageTexts(const QString& path, const QByteArray& bytes,
                                                     int pageLimit, PageSink sink, void* context) {
    startPoppler();
    // Each thread reads the file with a document of its own.
    auto open = [&](Status* status) -> std::unique_ptr<PDFDoc> {
        std::unique_ptr<PDFDoc> document = openDocument(path, bytes);
        if (document->isOk())
            return document;
        *status = document->getErrorCode() == errEncrypted ? Locked : Damaged;
        return nullptr;
    };
    Status status = Ok;
    std::unique_ptr<PDFDoc> first = open(&status);
    if (!first)
        return status;
    // The page count the caller found by walking the page tree bounds the one the document claims.
    const int pages = std::clamp(first->getNumPages(), 0, std::max(pageLimit, 0));
    createPopplerSharedState();

    const int cores = std::max(QThread::idealThreadCount(), 1);
    const int workers = pages < 16 ? 1 : std::clamp(std::min(cores, pages / 8), 1, 8);
    if (workers == 1) {
        TextOutputDev device(nullptr, false, 0, false, false);
        if (!device.isOk())
            return OutOfMemory;
        for (int i = 0; i < pages; ++i) {
            const QString text = textOf(*first, device, i);
            if (!sink(context, &text))
                return Stopped;
        }
        return Ok;
    }

    // Pages are taken in turn by the workers; a page's text waits in its slot until the calling
    // thread has handed over every page before it. A worker takes a page only when its slot is
    // free: at most `window` texts are held at once. The first worker reads with the document
    // opened above, the others open theirs at once, side by side.
    const int window = 2 * workers;
    struct Slot {
        bool ready = false;
        QString text;
    };
    std::vector<Slot> waiting(static_cast<size_t>(window));
    std::mutex mutex;
    std::condition_variable pageReady; // the page that the calling thread waits for, or a failure
    std::condition_variable slotFree;  // a slot became free, or the work stops
    int next = 0, delivered = 0;
    Status failure = Ok;
    bool stop = false;

    auto extract = [&](std::unique_ptr<PDFDoc> document) {
        Status local = Ok;
        try {
            if (!document) {
                // A worker that cannot open the file (that the first one opened) leaves the pages
                // to the others, as one that cannot start.
                Status ignored = Ok;
                document = open(&ignored);
                if (!document)
                    return;
            }
            TextOutputDev device(nullptr, false, 0, false, false);
            if (!device.isOk())
                local = OutOfMemory;
            while (local == Ok) {
                int index;
                {
                    std::unique_lock lock(mutex);
                    slotFree.wait(lock, [&] { return stop || next >= pages || next < delivered + window; });
                    if (stop || next >= pages)
                        return;
                    index = next++;
                }
                QString text = textOf(*document, device, index);
                std::lock_guard lock(mutex);
                Slot& slot = waiting[size_t(index % window)];
                slot.text = std::move(text);
                slot.ready = true;
                if (index == delivered)
                    pageReady.notify_one();
            }
        } catch (const std::bad_alloc&) {
            local = OutOfMemory;
        } catch (...) {
            local = Damaged;
        }
        std::lock_guard lock(mutex);
        if (failure == Ok)
            failure = local;
        stop = true;
        pageReady.notify_one();
        slotFree.notify_all();
    };

    std::vector<std::thread> threads;
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        slotFree.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    };
    try {
        threads.reserve(size_t(workers));
        for (int i = 0; i < workers; ++i)
            threads.emplace_back(extract, i == 0 ? std::move(first) : nullptr);
    } catch (const std::bad_alloc&) {
        // A thread that cannot be started: the ones that run do the work.
        if (threads.empty())
            return OutOfMemory;
    } catch (const std::system_error&) {
        if (threads.empty())
            return OutOfMemory;
    }

    Status result = Ok;
    try {
        for (int index = 0; index < pages; ++index) {
            QString text;
            {
                std::unique_lock lock(mutex);
                Slot& slot = waiting[size_t(index % window)];
                pageReady.wait(lock, [&] { return slot.ready || failure != Ok; });
                if (!slot.ready) {
                    result = failure;
                    break;
                }
                text = std::move(slot.text);
                slot = Slot();
                ++delivered;
            }
            slotFree.notify_one();
            if (!sink(context, &text)) {
                result = Stopped;
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        result = OutOfMemory;
    } catch (...) {
        result = Damaged;
    }
    finish();
    return result;
}

void plivoraPdfTextPrepare() {
    try {
        startPoppler();
        createPopplerSharedState();
    } catch (...) {
        // The extraction itself reports what fails.
    }
}

int plivoraPdfPageTextsInOrder(const QString* path, const QByteArray* bytes, int pageLimit,
                               PdfTextExtractor::PageSink sink, void* context) {
    try {
        return PdfTextExtractor::pageTexts(*path, *bytes, pageLimit, sink, context);
    } catch (const std::bad_alloc&) {
        return PdfTextExtractor::OutOfMemory;
    } catch (...) {
        return PdfTextExtractor::Damaged;
    }
}
