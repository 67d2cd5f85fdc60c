/*
 * Runs text recognitions one at a time and joins their page texts. Each call keeps its own
 * reference to the shared state, waits its turn in the queue, then hands the PDF to the tools.
 * Closing sets a flag that a call tests on entry, after its wait and after the work, so it ends
 * with PdfCancelledError instead of a result.
 */
#include "services/ocr_service.h"

#include "services/store/operation_queue.h"

#include <QStringList>

struct OcrService::State {
    explicit State(PdfJobLimits limits) : tools(limits) {}
    PdfToolsService tools;
    OperationQueue queue;
    bool closed = false;
    bool running = false;
    int started = 0;
};

OcrService::OcrService(PdfJobLimits limits) : m_state(std::make_shared<State>(limits)) {}

OcrService::~OcrService() {
    close();
}

void OcrService::close() {
    // Set before the cancel, so that a call which the cancel resumes already finds the service
    // closed.
    m_state->closed = true;
    m_state->tools.cancel();
}

bool OcrService::isClosed() const {
    return m_state->closed;
}

bool OcrService::isRecognising() const {
    return m_state->running;
}

int OcrService::startedCount() const {
    return m_state->started;
}

QCoro::Task<QString> OcrService::recognise(QString pdfPath) const {
    // The state, not `this`: the service may be gone by the time a queued call gets its turn.
    const std::shared_ptr<State> state = m_state;
    if (state->closed)
        throw PdfCancelledError();
    // `turn` lives until the coroutine ends, on a throw too.
    const auto turn = co_await state->queue.next();
    if (state->closed)
        throw PdfCancelledError();
    state->running = true;
    ++state->started;
    QList<PdfPageText> pages;
    try {
        QCoro::Task<QList<PdfPageText>> task = state->tools.recognisePages(pdfPath);
        pages = co_await task;
    } catch (...) {
        state->running = false;
        throw;
    }
    state->running = false;
    if (state->closed)
        throw PdfCancelledError();
    QStringList texts;
    texts.reserve(pages.size());
    for (const PdfPageText& page : pages)
        texts.append(page.text);
    const QString text = texts.join(QStringLiteral("\r\n"));
    // Two blank pages join to "\r\n", which trims to nothing and gives an empty string; other text
    // is returned untrimmed.
    co_return text.trimmed().isEmpty() ? QString() : text;
}
