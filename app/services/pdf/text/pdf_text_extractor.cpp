#include "pdf_text_extractor.h"

#include <QThread>

#include <poppler-qt6.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

void silencePoppler() {
    static std::once_flag once;
    std::call_once(
        once, [] { Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant()); });
}

// A page's words in reading order: a space where the text has one, a line feed at the end of each
// line. The whole page is read, whatever its rotation or crop box; only what lies outside the
// visible page is left out.
QString textOf(const Poppler::Page& page) {
    const std::vector<std::unique_ptr<Poppler::TextBox>> words = page.textList();
    QString text;
    for (size_t i = 0; i < words.size(); ++i) {
        const Poppler::TextBox& word = *words[i];
        text += word.text();
        if (word.nextWord()) {
            if (word.hasSpaceAfter())
                text += QLatin1Char(' ');
        } else if (i + 1 < words.size()) {
            text += QLatin1Char('\n');
        }
    }
    return text;
}

// Poppler keeps a process-wide colour profile that the first drawing state of the process creates,
// without a lock: two threads drawing their first page at once may both create it and free one twice.
// Reading the text of one blank page on one thread first creates it before any parallel work.
void createPopplerSharedState() {
    static std::once_flag once;
    std::call_once(once, [] {
        QByteArray pdf = "%PDF-1.4\n";
        QList<int> offsets;
        const char* objects[] = {"<< /Type /Catalog /Pages 2 0 R >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 1 1] >>"};
        for (int i = 0; i < 3; ++i) {
            offsets << int(pdf.size());
            pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const int xref = int(pdf.size());
        pdf += "xref\n0 4\n0000000000 65535 f \n";
        for (int offset : offsets)
            pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
        pdf += "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
        if (std::unique_ptr<Poppler::Document> blank = Poppler::Document::loadFromData(pdf))
            if (std::unique_ptr<Poppler::Page> page = blank->page(0))
                page->text(QRectF()); // a drawing state, as for any page text
    });
}

} // namespace

PdfTextExtractor::Status PdfTextExtractor::pageTexts(const QString& path, const QByteArray& bytes,
                                                     int pageLimit, PageSink sink, void* context) {
    silencePoppler();
    Status status = Ok;
    auto load = [&]() -> std::unique_ptr<Poppler::Document> {
        std::unique_ptr<Poppler::Document> document(bytes.isEmpty() ? Poppler::Document::load(path)
                                                                    : Poppler::Document::loadFromData(bytes));
        if (!document)
            status = Damaged;
        else if (document->isLocked())
            status = Locked;
        return status == Ok ? std::move(document) : nullptr;
    };
    std::unique_ptr<Poppler::Document> first = load();
    if (status != Ok)
        return status;
    // The page count the caller found by walking the page tree bounds the one the document claims.
    const int pages = std::clamp(first->numPages(), 0, std::max(pageLimit, 0));
    createPopplerSharedState();

    const int cores = std::max(QThread::idealThreadCount(), 1);
    const int workers = pages < 16 ? 1 : std::clamp(std::min(cores, pages / 8), 1, 8);
    if (workers == 1) {
        for (int i = 0; i < pages; ++i) {
            std::unique_ptr<Poppler::Page> page = first->page(i);
            const QString text = page ? textOf(*page) : QString();
            if (!sink(context, &text))
                return Stopped;
        }
        return Ok;
    }

    // Pages are taken in turn by the workers, each with its own document; a page's text waits in
    // its slot until the calling thread has handed over every page before it. A worker takes a
    // page only when its slot is free: at most `window` texts are held at once.
    const int window = 2 * workers;
    struct Slot {
        bool ready = false;
        QString text;
    };
    std::vector<Slot> waiting(static_cast<size_t>(window));
    std::mutex mutex;
    std::condition_variable changed;
    int next = 0, delivered = 0;
    Status failure = Ok;
    bool stop = false;

    auto extract = [&](Poppler::Document* document) {
        Status local = Ok;
        try {
            for (;;) {
                int index;
                {
                    std::unique_lock lock(mutex);
                    changed.wait(lock, [&] { return stop || next >= pages || next < delivered + window; });
                    if (stop || next >= pages)
                        return;
                    index = next++;
                }
                std::unique_ptr<Poppler::Page> page = document->page(index);
                QString text = page ? textOf(*page) : QString();
                std::lock_guard lock(mutex);
                Slot& slot = waiting[size_t(index % window)];
                slot.text = std::move(text);
                slot.ready = true;
                changed.notify_all();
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
        changed.notify_all();
    };

    std::vector<std::unique_ptr<Poppler::Document>> documents;
    documents.push_back(std::move(first));
    std::vector<std::thread> threads;
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
    };
    try {
        for (int i = 0; i < workers; ++i) {
            if (i > 0) {
                documents.push_back(load());
                if (status != Ok) {
                    finish();
                    return status;
                }
            }
            threads.emplace_back(extract, documents.back().get());
        }
    } catch (const std::bad_alloc&) {
        if (threads.empty())
            return OutOfMemory;
    } catch (const std::system_error&) {
        // A thread that cannot be started: the ones that run do the work.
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
                changed.wait(lock, [&] { return slot.ready || failure != Ok; });
                if (!slot.ready) {
                    result = failure;
                    break;
                }
                text = std::move(slot.text);
                slot = Slot();
                ++delivered;
            }
            changed.notify_all();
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
