#include "pdf_text_extractor.h"

#include <QFile>
#include <QThread>

#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

// MuPDF reports its errors with setjmp and longjmp (fz_try, fz_catch): the functions that call it
// hold no C++ object with a destructor, and nothing that can throw a C++ exception runs inside a
// fz_try. Everything else reads the structures that they return.
namespace {

using Status = PdfTextExtractor::Status;

// Each reader's cache (fonts, mostly). Text needs a page's fonts while the page is read and no
// image at all: a few megabytes keep every font of a book, and the memory does not grow with the
// pages.
constexpr size_t storeLimit = size_t(4) << 20;

constexpr int pagesBetweenClearing = 16;

void ignoreMessage(void*, const char*) {}

// MuPDF prints its warnings and errors on the standard error by default; the status tells what
// went wrong.
void silence(fz_context* ctx) {
    fz_set_warning_callback(ctx, ignoreMessage, nullptr);
    fz_set_error_callback(ctx, ignoreMessage, nullptr);
}

Status caughtStatus(fz_context* ctx) {
    return fz_caught(ctx) == FZ_ERROR_MEMORY ? PdfTextExtractor::OutOfMemory : PdfTextExtractor::Damaged;
}

// What the document holds parsed once open (its trailer, catalog and page tree) stays; what its
// pages bring (their objects, content dictionaries, resources) is dropped by dropPageObjects, so
// that a reader's memory does not grow with the pages it has read.
Status markKept(fz_context* ctx, pdf_document* document) {
    Status status = PdfTextExtractor::Ok;
    fz_var(status);
    fz_try(ctx) {
        pdf_mark_xref(ctx, document);
    }
    fz_catch(ctx) {
        status = caughtStatus(ctx);
    }
    return status;
}

void dropPageObjects(fz_context* ctx, pdf_document* document) {
    fz_try(ctx) {
        pdf_clear_xref_to_mark(ctx, document);
    }
    fz_catch(ctx) {
        // Kept until the next time, or until the document is closed.
    }
}

// The page tree as a table (each page's object number, and the reverse), walked once by the first
// reader and given to the others: MuPDF's own walk parses every page object (1.5 KB each, 7 MB for
// 5,000 pages), and each reader walking it at the same time made most of the extraction's memory.
struct PageTable {
    std::vector<int> forward;
    std::vector<pdf_rev_page_map> reverse;
};

// The page table is MuPDF's (pdf_load_page_tree) filled from another document's: its fields are
// those of this version.
#if FZ_VERSION_MAJOR == 1 && FZ_VERSION_MINOR == 21
constexpr bool tableShared = true;
#else
constexpr bool tableShared = false;
#endif

void installPageTable(fz_context* ctx, pdf_document* document, const PageTable& table) {
    const int n = int(table.forward.size());
    document->fwd_page_map = fz_malloc_array(ctx, n, int);
    document->rev_page_map = fz_malloc_array(ctx, n, pdf_rev_page_map);
    std::copy(table.forward.begin(), table.forward.end(), document->fwd_page_map);
    std::copy(table.reverse.begin(), table.reverse.end(), document->rev_page_map);
    document->map_page_count = n;
    document->page_map_nesting = 1;
}

// MuPDF's walk of the page tree into its table, or false when the tree is not one that it walks (a
// root that claims fewer pages than its leaves, a leaf that is not a page): the pages are then found
// by MuPDF's search of the tree, as without a table. Throws (fz_throw) only for exhausted memory.
bool loadPageTable(fz_context* ctx, pdf_document* document) {
    bool loaded = false;
    fz_var(loaded);
    fz_try(ctx) {
        pdf_load_page_tree(ctx, document);
        loaded = true;
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY || !tableShared)
            fz_rethrow(ctx);
        // What a walk that failed half-way left is not a table.
        if (document->page_map_nesting == 0) {
            fz_free(ctx, document->fwd_page_map);
            fz_free(ctx, document->rev_page_map);
            document->fwd_page_map = nullptr;
            document->rev_page_map = nullptr;
            document->map_page_count = 0;
        }
    }
    return loaded;
}

// The document in `bytes` when they are not empty, else the file `fileName` (in the encoding that
// MuPDF opens: UTF-8 on Windows, the local one elsewhere). `*pages` is its page count from the
// page tree's root, at most `pageLimit`. The page tree is made a table when the root claims no
// more pages than the caller found, so that each page is found at once (without it, a flat tree
// is scanned from its first page for every page): from `shared` when it holds one, else walked,
// and the page objects that the walk parsed dropped.
Status openDocument(fz_context* ctx, const char* fileName, const unsigned char* data, size_t size,
                    int pageLimit, const PageTable& shared, pdf_document** opened, int* pages,
                    bool* pageTable) {
    pdf_document* document = nullptr;
    fz_stream* stream = nullptr;
    Status status = PdfTextExtractor::Ok;
    int count = 0;
    bool table = false;
    fz_var(document);
    fz_var(stream);
    fz_var(status);
    fz_var(count);
    fz_var(table);
    fz_try(ctx) {
        if (data) {
            stream = fz_open_memory(ctx, data, size);
            document = pdf_open_document_with_stream(ctx, stream);
        } else {
            document = pdf_open_document(ctx, fileName);
        }
        if (pdf_needs_password(ctx, document)) {
            status = PdfTextExtractor::Locked;
        } else {
            count = std::clamp(pdf_count_pages(ctx, document), 0, std::max(pageLimit, 0));
            if (tableShared && !shared.forward.empty()) {
                installPageTable(ctx, document, shared);
                table = true;
            } else if (count > 1 && pdf_count_pages(ctx, document) <= pageLimit) {
                table = loadPageTable(ctx, document);
                pdf_clear_xref(ctx, document);
            }
            if (table)
                count = std::clamp(pdf_count_pages(ctx, document), 0, std::max(pageLimit, 0));
        }
    }
    fz_always(ctx) {
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        status = caughtStatus(ctx);
    }
    if (status == PdfTextExtractor::Ok)
        status = markKept(ctx, document);
    if (status != PdfTextExtractor::Ok) {
        if (table)
            pdf_drop_page_tree(ctx, document);
        pdf_drop_document(ctx, document);
        return status;
    }
    *opened = document;
    *pages = count;
    *pageTable = table;
    return status;
}

// The structured text of page `index` (0 when nothing of it can be read). A page that fails in
// the middle keeps what was read of it, as a reader shows it; only exhausted memory is an error.
// The images are neither kept nor decoded (the text device's defaults) and ligatures come out as
// their letters.
Status readPage(fz_context* ctx, pdf_document* document, int index, fz_stext_page** read, fz_rect* bounds) {
    fz_page* page = nullptr;
    fz_stext_page* text = nullptr;
    fz_device* device = nullptr;
    Status status = PdfTextExtractor::Ok;
    fz_var(page);
    fz_var(text);
    fz_var(device);
    fz_var(status);
    fz_try(ctx) {
        page = fz_load_page(ctx, &document->super, index);
        *bounds = fz_bound_page(ctx, page);
        text = fz_new_stext_page(ctx, *bounds);
        const fz_stext_options options{};
        device = fz_new_stext_device(ctx, text, &options);
        fz_run_page(ctx, page, device, fz_identity, nullptr);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, device);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) {
            fz_drop_stext_page(ctx, text);
            text = nullptr;
            status = PdfTextExtractor::OutOfMemory;
        }
    }
    *read = text;
    return status;
}

void appendCodePoint(QString& text, int c) {
    if (c <= 0 || c > 0x10FFFF)
        return;
    if (c >= 0xD800 && c <= 0xDFFF)
        text += QChar(QChar::ReplacementCharacter);
    else if (c < 0x10000)
        text += QChar(char16_t(c));
    else
        text += QChar::fromUcs4(char32_t(c));
}

bool outside(const fz_quad& q, const fz_rect& box) {
    const float x0 = std::min({q.ul.x, q.ur.x, q.ll.x, q.lr.x}),
                x1 = std::max({q.ul.x, q.ur.x, q.ll.x, q.lr.x});
    const float y0 = std::min({q.ul.y, q.ur.y, q.ll.y, q.lr.y}),
                y1 = std::max({q.ul.y, q.ur.y, q.ll.y, q.lr.y});
    return x1 <= box.x0 || x0 >= box.x1 || y1 <= box.y0 || y0 >= box.y1;
}

// A page's text: its lines in the order of its blocks, a line feed between two lines, one space
// where the line has any run of spaces (none at its ends). Only what lies outside the visible page
// (the crop box) is left out; a line with nothing left is no line.
QString textOf(const fz_stext_page& page, const fz_rect& visible) {
    QString text;
    bool firstLine = true;
    for (const fz_stext_block* block = page.first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT)
            continue;
        for (const fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            const qsizetype start = text.size();
            if (!firstLine)
                text += QLatin1Char('\n');
            bool any = false, space = false;
            for (const fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (outside(ch->quad, visible))
                    continue;
                if (ch->c == ' ' || ch->c == '\t' || ch->c == '\r' || ch->c == '\n') {
                    space = any;
                    continue;
                }
                if (space)
                    text += QLatin1Char(' ');
                space = false;
                const qsizetype before = text.size();
                appendCodePoint(text, ch->c);
                any = any || text.size() > before;
            }
            if (any)
                firstLine = false;
            else
                text.truncate(start);
        }
    }
    return text;
}

// One thread's reader: a MuPDF context and a document of its own. The contexts share nothing (no
// cache, no lock): MuPDF takes its allocation lock around every allocation of contexts that share
// one, and six threads spent more time waiting for it than reading.
class Reader {
public:
    Reader() = default;
    ~Reader() { close(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Status open(const QByteArray& fileName, const QByteArray& bytes, int pageLimit, const PageTable& shared) {
        m_ctx = fz_new_context(nullptr, nullptr, storeLimit);
        if (!m_ctx)
            return PdfTextExtractor::OutOfMemory;
        silence(m_ctx);
        // Colour management is for drawing; text never converts a colour.
        fz_disable_icc(m_ctx);
        const auto* data =
            bytes.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(bytes.constData());
        return openDocument(m_ctx, fileName.constData(), data, size_t(bytes.size()), pageLimit, shared,
                            &m_document, &m_pages, &m_pageTable);
    }

    // The page table of this reader's document, for the others (empty without one).
    PageTable pageTable() const {
        PageTable table;
        if (!tableShared || !m_pageTable || m_document->map_page_count <= 0)
            return table;
        const int n = m_document->map_page_count;
        table.forward.assign(m_document->fwd_page_map, m_document->fwd_page_map + n);
        table.reverse.assign(m_document->rev_page_map, m_document->rev_page_map + n);
        return table;
    }

    int pages() const { return m_pages; }

    Status text(int index, QString* text) {
        fz_stext_page* page = nullptr;
        fz_rect bounds{};
        const Status status = readPage(m_ctx, m_document, index, &page, &bounds);
        if (status != PdfTextExtractor::Ok)
            return status;
        if (!page) {
            text->clear();
            return status;
        }
        // Dropped at once, whatever happens to the conversion: a reader holds one page at a time.
        try {
            *text = textOf(*page, bounds);
        } catch (...) {
            fz_drop_stext_page(m_ctx, page);
            throw;
        }
        fz_drop_stext_page(m_ctx, page);
        // Every few pages: each clearing looks at every object of the file.
        if (++m_read % pagesBetweenClearing == 0)
            dropPageObjects(m_ctx, m_document);
        return status;
    }

private:
    void close() {
        if (m_document) {
            if (m_pageTable)
                pdf_drop_page_tree(m_ctx, m_document);
            pdf_drop_document(m_ctx, m_document);
        }
        m_document = nullptr;
        fz_drop_context(m_ctx);
        m_ctx = nullptr;
    }

    fz_context* m_ctx = nullptr;
    pdf_document* m_document = nullptr;
    int m_pages = 0;
    int m_read = 0;
    bool m_pageTable = false;
};

QByteArray fileNameOf(const QString& path) {
#ifdef _WIN32
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

void noteWarning(void* warned, const char*) {
    *static_cast<bool*>(warned) = true;
}

// The deepest page tree walked (as deep as the engine's own check allows: 256 levels below the root).
constexpr int maxTreeDepth = 256;

// One node of the tree being walked: its kids and the next one to look at.
struct TreeFrame {
    pdf_obj* kids = nullptr;
    int next = 0;
};

// The pages of the document's page tree, walked from the root (its /Count is not read), or -1 when
// the tree or the file is anything but plain: the file repaired or warned about, a password needed,
// a kid that is not a reference to a dictionary of the right /Type, an object met twice, a tree
// deeper than maxTreeDepth. The caller then walks the tree with its own checks.
long long plainPageTreePages(fz_context* ctx, const unsigned char* data, size_t size) {
    fz_stream* stream = nullptr;
    pdf_document* document = nullptr;
    unsigned char* seen = nullptr; // by object number
    TreeFrame frames[maxTreeDepth + 1];
    long long pages = -1;
    bool warned = false;
    fz_var(stream);
    fz_var(document);
    fz_var(seen);
    fz_var(pages);
    fz_set_warning_callback(ctx, noteWarning, &warned);
    fz_try(ctx) {
        stream = fz_open_memory(ctx, data, size);
        document = pdf_open_document_with_stream(ctx, stream);
        pdf_obj* root =
            pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, document), PDF_NAME(Root)), PDF_NAME(Pages));
        const int objects = pdf_xref_len(ctx, document);
        pdf_obj* rootKids = pdf_dict_get(ctx, root, PDF_NAME(Kids));
        if (!pdf_needs_password(ctx, document) && !pdf_was_repaired(ctx, document) &&
            pdf_is_indirect(ctx, root) && pdf_to_num(ctx, root) > 0 && pdf_to_num(ctx, root) < objects &&
            pdf_is_array(ctx, rootKids) &&
            pdf_name_eq(ctx, pdf_dict_get(ctx, root, PDF_NAME(Type)), PDF_NAME(Pages))) {
            seen = static_cast<unsigned char*>(fz_calloc(ctx, size_t(objects), 1));
            seen[pdf_to_num(ctx, root)] = 1;
            int depth = 0;
            frames[0] = TreeFrame{rootKids, 0};
            long long found = 0;
            bool plain = true;
            while (plain && depth >= 0) {
                TreeFrame& frame = frames[depth];
                if (frame.next >= pdf_array_len(ctx, frame.kids)) {
                    --depth;
                    continue;
                }
                pdf_obj* kid = pdf_array_get(ctx, frame.kids, frame.next++);
                const int number = pdf_to_num(ctx, kid);
                if (!pdf_is_indirect(ctx, kid) || number <= 0 || number >= objects || seen[number] ||
                    !pdf_is_dict(ctx, kid)) {
                    plain = false;
                    break;
                }
                seen[number] = 1;
                pdf_obj* kids = pdf_dict_get(ctx, kid, PDF_NAME(Kids));
                pdf_obj* type = pdf_dict_get(ctx, kid, PDF_NAME(Type));
                if (pdf_is_array(ctx, kids)) {
                    if (!pdf_name_eq(ctx, type, PDF_NAME(Pages)) || depth + 1 > maxTreeDepth) {
                        plain = false;
                        break;
                    }
                    frames[++depth] = TreeFrame{kids, 0};
                } else if (pdf_name_eq(ctx, type, PDF_NAME(Page)) && !kids) {
                    ++found;
                } else {
                    plain = false;
                }
            }
            if (plain && !warned && !pdf_was_repaired(ctx, document))
                pages = found;
        }
    }
    fz_always(ctx) {
        fz_free(ctx, seen);
        pdf_drop_document(ctx, document);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        pages = -1;
    }
    return pages;
}

} // namespace

PdfTextExtractor::Status PdfTextExtractor::pageTexts(const QString& path, const QByteArray& bytes,
                                                     int pageLimit, PageSink sink, void* context) {
    const QByteArray fileName = fileNameOf(path);
    // Each thread reads the file with a document of its own.
    auto first = std::make_unique<Reader>();
    if (const Status status = first->open(fileName, bytes, pageLimit, PageTable()); status != Ok)
        return status;
#ifdef __GLIBC__
    // The page objects of the walk are freed: back to the system before the threads start.
    malloc_trim(0);
#endif
    // The page count the caller found by walking the page tree bounds the one the document claims.
    const int pages = first->pages();

    const int cores = std::max(QThread::idealThreadCount(), 1);
    const int workers = pages < 16 ? 1 : std::clamp(std::min(cores, pages / 8), 1, 8);
    if (workers == 1) {
        QString text;
        for (int i = 0; i < pages; ++i) {
            if (const Status status = first->text(i, &text); status != Ok)
                return status;
            if (!sink(context, &text))
                return Stopped;
        }
        return Ok;
    }

    // Pages are taken in turn by the workers; a page's text waits in its slot until the calling
    // thread has handed over every page before it. A worker takes a page only when its slot is
    // free: at most `window` texts are held at once. The first worker reads with the document
    // opened above, the others open theirs at once, side by side.
    const PageTable table = first->pageTable();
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

    auto extract = [&](std::unique_ptr<Reader> reader) {
        Status local = Ok;
        try {
            if (!reader) {
                // A worker that cannot open the file (that the first one opened) leaves the pages
                // to the others, as one that cannot start.
                reader = std::make_unique<Reader>();
                if (reader->open(fileName, bytes, pageLimit, table) != Ok || reader->pages() != pages)
                    return;
            }
            while (local == Ok) {
                int index;
                {
                    std::unique_lock lock(mutex);
                    slotFree.wait(lock, [&] { return stop || next >= pages || next < delivered + window; });
                    if (stop || next >= pages)
                        return;
                    index = next++;
                }
                QString text;
                local = reader->text(index, &text);
                if (local != Ok)
                    break;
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

long long plivoraPdfPlainPageTreePages(const QString* path) {
    fz_context* ctx = fz_new_context(nullptr, nullptr, storeLimit);
    if (!ctx)
        return -1;
    silence(ctx);
    fz_disable_icc(ctx);
    // Read through a mapping of the file: MuPDF's file stream reads a small buffer at each object's
    // offset, and those reads took most of the walk. Only the pages of the file that the walk
    // touches are read.
    QFile file(*path);
    const qint64 size = file.open(QIODevice::ReadOnly) ? file.size() : 0;
    const uchar* data = size > 0 ? file.map(0, size) : nullptr;
    const long long pages = data ? plainPageTreePages(ctx, data, size_t(size)) : -1;
    fz_drop_context(ctx);
    return pages;
}

void plivoraPdfTextPrepare() {
    // Loading the module is all the preparation: each extraction makes its own MuPDF contexts.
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
