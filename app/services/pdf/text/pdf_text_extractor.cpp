#include "pdf_text_extractor.h"

#include <QThread>

#include <poppler-qt6.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <new>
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

PdfTextExtractor::Status PdfTextExtractor::pageTexts(const QByteArray& bytes, QStringList& texts,
                                                     Progress progress, void* context) {
    silencePoppler();
    Status status = Ok;
    auto load = [&]() -> std::unique_ptr<Poppler::Document> {
        std::unique_ptr<Poppler::Document> document(Poppler::Document::loadFromData(bytes));
        if (!document)
            status = Damaged;
        else if (document->isLocked())
            status = Locked;
        return status == Ok ? std::move(document) : nullptr;
    };
    std::vector<std::unique_ptr<Poppler::Document>> documents;
    documents.push_back(load());
    if (status != Ok)
        return status;
    const int pages = std::max(documents.front()->numPages(), 0);
    texts = QStringList(pages);

    // One document per thread (a document is not shared between threads); pages are taken in turn
    // and their texts land at their own index.
    const int workers = pages < 16 ? 1 : std::clamp(QThread::idealThreadCount(), 1, 8);
    for (int i = 1; i < workers; ++i) {
        documents.push_back(load());
        if (status != Ok)
            return status;
    }
    createPopplerSharedState();
    std::atomic<int> next{0};
    std::atomic<int> failure{Ok};
    std::mutex reporting;
    int done = 0;
    auto extract = [&](Poppler::Document* document) {
        try {
            for (int i = next++; i < pages && failure == Ok; i = next++) {
                std::unique_ptr<Poppler::Page> page = document->page(i);
                if (page)
                    texts[i] = textOf(*page);
                if (progress) {
                    const std::lock_guard<std::mutex> lock(reporting);
                    progress(context, ++done, pages);
                }
            }
        } catch (const std::bad_alloc&) {
            failure = OutOfMemory;
        } catch (...) {
            failure = Damaged;
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < workers; ++i)
        threads.emplace_back(extract, documents[size_t(i)].get());
    extract(documents.front().get());
    for (std::thread& thread : threads)
        thread.join();
    return Status(failure.load());
}

int plivoraPdfPageTexts(const QByteArray* bytes, QStringList* texts) {
    return plivoraPdfPageTextsWithProgress(bytes, texts, nullptr, nullptr);
}

int plivoraPdfPageTextsWithProgress(const QByteArray* bytes, QStringList* texts,
                                    PdfTextExtractor::Progress progress, void* context) {
    try {
        return PdfTextExtractor::pageTexts(*bytes, *texts, progress, context);
    } catch (const std::bad_alloc&) {
        return PdfTextExtractor::OutOfMemory;
    } catch (...) {
        return PdfTextExtractor::Damaged;
    }
}
