/*
 * Reads scanned PDFs one at a time and records each outcome in the store. A run merges the given
 * entries into the shared state, then makes passes: each picks candidates on a worker thread,
 * recognises them in turn, saves, and only then updates the known entries and tells the caller. A
 * run started meanwhile leaves its library in the state for the active one. Closing the service is
 * checked after each wait on it, so a late result is dropped.
 */
#include "services/library/library_recognition.h"

#include "services/document_store.h"
#include "services/ocr_service.h"
#include "services/off_thread.h"

#include <QFileInfo>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

Q_LOGGING_CATEGORY(lcRecognition, "plivora.recognition", QtCriticalMsg)

namespace {

// True for an empty text too, as there is no character to fail the test.
bool blank(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); });
}

// Marks the run ended however it ends.
struct Running {
    // A reference into the shared state: the guard is declared after the pointer that owns the
    // state, so it is destroyed first.
    bool& flag;
    ~Running() { flag = false; }
};

} // namespace

LibraryRecognition::LibraryRecognition(std::shared_ptr<DocumentStore> store, std::shared_ptr<OcrService> ocr)
    : m_store(std::move(store)), m_ocr(std::move(ocr)) {}

bool LibraryRecognition::wanted(const ScannedDocument& document, const RecognisedText* entry) {
    if (!blank(document.ocrText()))
        return false;
    return !entry || (!entry->finished && entry->failures < kMaxFailures);
}

QCoro::Task<> LibraryRecognition::run(QList<ScannedDocument> library, QHash<QString, RecognisedText> known,
                                      Stored stored) {
    // Local copies keep the state and services alive across the waits, even if the object is
    // destroyed meanwhile.
    const std::shared_ptr<State> state = m_state;
    const std::shared_ptr<DocumentStore> store = m_store;
    const std::shared_ptr<OcrService> ocr = m_ocr;
    // What this run stored after the store's entries were read stays known.
    for (auto it = state->known.constBegin(); it != state->known.constEnd(); ++it)
        if (!known.contains(it.key()))
            known.insert(it.key(), *it);
    state->known = std::move(known);
    if (state->running) {
        // Overwrites a library already waiting: if B and then C arrive while A is read, only C
        // gets the next pass.
        state->pending = std::move(library);
        co_return;
    }
    if (ocr->isClosed())
        co_return;
    state->running = true;
    const Running running{state->running};
    for (;;) {
        // The task made first, then awaited: no temporary of the call lives across the wait.
        QCoro::Task<> task = pass(state, store, ocr, std::move(library), stored);
        co_await task;
        if (!state->pending || ocr->isClosed())
            break;
        library = std::move(*state->pending);
        state->pending.reset();
    }
    state->pending.reset();
}

QCoro::Task<> LibraryRecognition::pass(std::shared_ptr<State> state, std::shared_ptr<DocumentStore> store,
                                       std::shared_ptr<OcrService> ocr, QList<ScannedDocument> library,
                                       Stored stored) {
    struct Candidate {
        QString id;
        QString pdfPath;
    };
    // The documents to read, picked off the UI thread: a large library costs a test of a file each.
    auto pick = [library = std::move(library), known = state->known, failed = state->failedNow] {
        QList<Candidate> candidates;
        QSet<QString> seen;
        for (const ScannedDocument& document : library) {
            const auto entry = known.constFind(document.id());
            if (failed.contains(document.id()) ||
                !wanted(document, entry == known.constEnd() ? nullptr : &*entry))
                continue;
            if (document.pdfPath().isEmpty() || !QFileInfo(document.pdfPath()).isFile())
                continue;
            // Tested after the file check, so a duplicate id is still picked when its first record
            // has no PDF on disk.
            if (seen.contains(document.id()))
                continue;
            seen.insert(document.id());
            candidates.append({document.id(), document.pdfPath()});
        }
        return candidates;
    };
    QList<Candidate> candidates;
    try {
        candidates = co_await onWorker(std::move(pick));
    } catch (const std::exception& error) {
        qCDebug(lcRecognition) << "picking the documents to read failed:" << error.what();
        co_return;
    }
    for (const Candidate& candidate : candidates) {
        if (ocr->isClosed())
            co_return;
        // Looked up again here, as a run called during an earlier wait may have brought newer
        // entries.
        RecognisedText entry = state->known.value(candidate.id);
        if (entry.finished || state->failedNow.contains(candidate.id))
            continue;
        try {
            QCoro::Task<QString> task = ocr->recognise(candidate.pdfPath);
            QString text = co_await task;
            entry.text = std::move(text);
            entry.finished = true;
        } catch (const std::exception& error) {
            // Closed meanwhile: nothing of this attempt is kept.
            if (ocr->isClosed())
                co_return;
            qCDebug(lcRecognition) << "reading a document failed:" << error.what();
            ++entry.failures;
            // Keeps later passes of this object from trying again; the raised failure count is
            // saved below and limits attempts across objects.
            state->failedNow.insert(candidate.id);
        }
        if (ocr->isClosed())
            co_return;
        try {
            QCoro::Task<> task = store->saveRecognisedText(candidate.id, entry);
            co_await task;
        } catch (const std::exception& error) {
            // The store cannot be written: the rest waits for a later run.
            qCDebug(lcRecognition) << "storing a read text failed:" << error.what();
            co_return;
        }
        // Reached only after a successful save, so a text that could not be stored is not taken as
        // known and can be read again in a later run.
        state->known.insert(candidate.id, entry);
        if (stored)
            stored(candidate.id, entry);
    }
}
